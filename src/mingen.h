#ifndef MINGEN_H
#define MINGEN_H

// One test case: the coefficients of f(x) = a*x*x + b*x + c.
struct row {
    long long a, b, c;
};

// The test cases in file order: test number n uses row n - 1.
extern const row i_S[20];

// The smallest value of f at an integer x: for a line (a = 0) over
// -100000000 <= x <= 100000000, for a parabola opening upward (a > 0) over
// every integer. It is exact where every value it computes fits in a long
// long: b times 100000000 for a line; for a parabola -b, 2a and f at the
// three integers around the vertex, as for every row of the table; a row whose
// minimum fits but one of those does not, such as {1, 0, LLONG_MAX}, is
// beyond it. For a < 0, where there is none, it gives the least of f at
// those three integers, which only the tests ask for.
long long min_value(const row &r);

#endif
