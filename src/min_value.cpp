#include "mingen.h"

namespace {

constexpr long long range = 100000000;

long long f(const row &r, long long t) { return (r.a * t + r.b) * t + r.c; }

long long smaller(long long x, long long y) { return y < x ? y : x; }

} // namespace

long long min_value(const row &r)
{
    if (r.a == 0)
        return r.b > 0 ? r.c + r.b * -range : r.c + r.b * range;

    // Division truncates toward zero, so the real vertex -b/2a lies less
    // than 1 from x0 and both integers around it are among the three tried.
    const long long x0 = -r.b / (2 * r.a);
    return smaller(smaller(f(r, x0), f(r, x0 + 1)), f(r, x0 - 1));
}
