#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "mingen.h"

namespace {

__extension__ using wide = __int128; // holds every value of f over the tests

constexpr long long range = 100000000;

wide f(const row &r, wide x) { return r.a * x * x + r.b * x + r.c; }

// Brute force in wider arithmetic: a line at both ends of its range, an
// upward parabola over a window of integers around its real vertex.
wide oracle(const row &r)
{
    if (r.a == 0)
        return std::min(f(r, -range), f(r, range));
    // floor(-b / 2a) for a > 0, without trusting the division under test.
    const wide v = -r.b;
    const wide d = 2 * static_cast<wide>(r.a);
    const wide lo = v / d - (v % d < 0 ? 1 : 0);
    wide best = f(r, lo);
    for (wide x = lo - 50; x <= lo + 50; ++x)
        best = std::min(best, f(r, x));
    return best;
}

// The oracle's answer, once it is known to fit the result type.
long long expected(const row &r)
{
    const wide w = oracle(r);
    EXPECT_TRUE(w >= std::numeric_limits<long long>::min() &&
                w <= std::numeric_limits<long long>::max());
    return static_cast<long long>(w);
}

std::string str(const row &r)
{
    std::string s = std::to_string(r.a);
    for (long long v : {r.b, r.c})
        s += ", " + std::to_string(v);
    return s;
}

TEST(MinValue, WorkedValues)
{
    struct worked {
        row r;
        long long want;
    };
    const worked cases[] = {
        {{2, 3, 2}, 1}, // x0 = -3/4 truncates to 0; the minimum is at x0 - 1
        {{0, 0, 1}, 1},
        {{0, 1, 1}, 1 - range},  // at x = -100000000
        {{0, -1, 1}, 1 - range}, // at x = 100000000
        {{0, 5, 10}, 10 - 5 * range},
        {{1, -200000000, 1}, 1 - range * range}, // vertex on the range's end
        {{1, 200000000, 1}, 1 - range * range},
        {{10, -12, 152}, 150},
        {{5, 12, -141}, -148},
        {{5, -12, 141}, 134},
        {{1, 6, 9}, 0},
        {{2, 2, 0}, 0},
        {{4, 4, 1}, 1},
        {{3, -7, 0}, -4}, // x0 = 7/6 = 1
        // Downward parabolas take the same three candidates.
        {{-1, 0, 0}, -1}, // f(-1) = f(1) = -1
        {{-1, 3, 0}, 0},  // x0 = 3/2 = 1: f(0) = 0, f(1) = f(2) = 2
        {{-2, -5, 4}, 4}, // x0 = 5/-4 = -1: f(-2) = 6, f(-1) = 7, f(0) = 4
    };
    for (const worked &c : cases) {
        SCOPED_TRACE(str(c.r));
        EXPECT_EQ(min_value(c.r), c.want);
    }
}

TEST(MinValue, TableRowsMatchBruteForce)
{
    for (const row &r : i_S) {
        SCOPED_TRACE(str(r));
        ASSERT_GE(r.a, 0) << "the oracle scans upward parabolas only";
        EXPECT_EQ(min_value(r), expected(r));
    }
}

// Every sign and remainder of -b / 2a near zero, where truncation and
// flooring part ways.
TEST(MinValue, SmallCoefficientsMatchBruteForce)
{
    for (long long a = 0; a <= 6; ++a)
        for (long long b = -30; b <= 30; ++b)
            for (long long c = -3; c <= 3; ++c) {
                const row r{a, b, c};
                SCOPED_TRACE(str(r));
                ASSERT_EQ(min_value(r), expected(r));
            }
}

} // namespace
