#ifndef MINGEN_H
#define MINGEN_H

// One test case: the coefficients of f(x) = a*x*x + b*x + c.
struct row {
    long long a, b, c;
};

// The test cases in file order: test number n uses row n - 1.
extern const row i_S[20];

// Smallest value of f at an integer x; a line is taken over
// -100000000 <= x <= 100000000.
long long min_value(const row &r);

#endif
