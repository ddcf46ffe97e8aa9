// The launcher's limit: a program that runs past it is killed and the run
// fails, rather than the tests waiting for ever. These start the build's
// own sleepers, and the program under test only to show that the deadline
// comes before the end: no end-to-end case of it, so that another build of
// the program (MINGEN_PROGRAM), rerun with -L end-to-end, needs them no second
// time.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "run.h"

namespace {

struct sleeping {
    const char *name;
    bool bare; // the static sleeper, in the bare root where there is no library
};

void PrintTo(const sleeping &s, std::ostream *os) { *os << s.name; }

class Sleeper : public Run, public testing::WithParamInterface<sleeping> {};

// The sleeper, which would end by itself long after its limit of 1 s, ends
// by the kill, with what it started.
TEST_P(Sleeper, IsKilledPastItsLimit)
{
    const std::string path = GetParam().bare ? static_sleeper() : sleeper();
    if (GetParam().bare) {
        if (const char *why = cannot(need::bare_root); *why != '\0')
            return unavailable(std::string("a build that can pose the case: ") + why);
        ASSERT_TRUE(is_static(path)) << path << " names a loader: it is not static";
        if (const std::string lack = lacking(need::bare_root); !lack.empty())
            return unavailable(lack);
    }
    const outcome o = start_argv({path}, 1);
    EXPECT_EQ(o.failure, "the program ran past its limit of 1 s and was killed");
    EXPECT_TRUE(o.killed) << "the program ended by itself, not by the kill";
    EXPECT_EQ(o.status, -1);
}

// A build that links no static program poses no static sleeper: it is
// listed disabled, where CTest lists the tests that did not run.
std::vector<sleeping> sleepers(bool posed)
{
    const sleeping all[] = {{"Dynamic", false}, {"Static", true}};
    std::vector<sleeping> v;
    std::copy_if(std::begin(all), std::end(all), std::back_inserter(v), [posed](const sleeping &s) {
        return (!s.bare || *cannot(need::bare_root) == '\0') == posed;
    });
    return v;
}

INSTANTIATE_TEST_SUITE_P(Launcher, Sleeper, testing::ValuesIn(sleepers(true)),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(DISABLED_Launcher, Sleeper, testing::ValuesIn(sleepers(false)),
                         testing::PrintToStringParamName());

class Launcher : public Run {};

// A limit of 0 kills even the program under test, which ends in a blink:
// the deadline is looked at before the program's end.
TEST_F(Launcher, KillsAtALimitOfZero)
{
    const outcome o = start({}, 0);
    EXPECT_EQ(o.failure, "the program ran past its limit of 0 s and was killed");
    EXPECT_EQ(o.status, -1);
}

} // namespace
