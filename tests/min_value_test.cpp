#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "mingen.h"

namespace {

constexpr long long range = 100000000;
constexpr long long hi = std::numeric_limits<long long>::max();
constexpr long long lo = std::numeric_limits<long long>::min();

// Exact 64-bit arithmetic that says when a value does not fit, instead of
// wrapping: an empty value stands for one out of range, and stays empty.
using exact = std::optional<long long>;

exact add(exact x, exact y)
{
    if (!x || !y || (*y > 0 && *x > hi - *y) || (*y < 0 && *x < lo - *y))
        return {};
    return *x + *y;
}

exact mul(exact x, exact y)
{
    if (!x || !y)
        return {};
    const long long p = *x;
    const long long q = *y;
    const bool fits =
        p == 0 || q == 0 ||
        (p > 0 ? (q > 0 ? p <= hi / q : q >= lo / p) : (q > 0 ? p >= lo / q : p >= hi / q));
    return fits ? exact(p * q) : exact();
}

// Evaluated term by term, not in the nested order the program uses.
exact f(const row &r, exact x) { return add(add(mul(mul(r.a, x), x), mul(r.b, x)), r.c); }

exact smaller(exact x, exact y) { return x && y ? exact(std::min(*x, *y)) : exact(); }

// Brute force: a line at both ends of its range, an upward parabola over a
// window of integers around its real vertex. Empty when any value it needs,
// the minimum or another candidate, does not fit in 64 bits.
exact oracle(const row &r)
{
    if (r.a == 0)
        return smaller(f(r, -range), f(r, range));
    // floor(-b / 2a) for a > 0, without trusting the division under test.
    const exact v = mul(r.b, -1);
    const exact d = mul(r.a, 2);
    if (!v || !d)
        return {};
    const long long q = *v / *d - (*v % *d < 0 ? 1 : 0);
    exact best = f(r, q);
    for (long long k = -50; k <= 50; ++k)
        best = smaller(best, f(r, add(q, k)));
    return best;
}

// The oracle's answer; the test fails when it has none.
long long expected(const row &r)
{
    const exact w = oracle(r);
    EXPECT_TRUE(w.has_value()) << "a candidate does not fit in 64 bits";
    return w.value_or(0);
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
        // Answers at the 64-bit limits, reached without passing them.
        {{0, 0, lo}, lo},
        {{0, 0, hi}, hi},
        {{0, 1, lo + range}, lo},
        {{0, -1, lo + range}, lo},
        {{1, 0, lo}, lo},
    };
    for (const worked &c : cases) {
        SCOPED_TRACE(str(c.r));
        EXPECT_EQ(min_value(c.r), c.want);
    }
}

// The oracle itself, where its arithmetic meets the 64-bit limits: exact up
// to them, and empty past them rather than wrapped.
TEST(Oracle, IsExactAtTheLimitsAndEmptyPastThem)
{
    struct limit {
        row r;
        exact want;
    };
    const limit cases[] = {
        {{0, 0, hi}, hi},
        {{0, 0, lo}, lo},
        {{0, 1, lo + range}, lo},       // f(-100000000) is lo itself
        {{0, 1, lo + range - 1}, {}},   // and here one below it
        {{0, -1, hi}, {}},              // the minimum fits, f(-100000000) does not
        {{1, 0, lo}, lo},               // the window's other values are lo + k*k
        {{1, 0, hi - 2500}, hi - 2500}, // f(50) is hi itself
        {{1, 0, hi - 2499}, {}},        // and here one above it
        {{hi / 2, 0, 0}, {}},           // a*x overflows at x = 50
        {{1, lo, 0}, {}},               // -b does not fit
        {{1, -2 * range, 1}, 1 - range * range},
    };
    for (const limit &c : cases) {
        SCOPED_TRACE(str(c.r));
        EXPECT_EQ(oracle(c.r), c.want);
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
