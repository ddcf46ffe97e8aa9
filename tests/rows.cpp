// Which rows of the end-to-end table a test program runs: built into each
// with its own MINGEN_ON_MOUNTS, so that the table and its driver are
// compiled once for both. Declared in run.h, which it need not parse.

extern const bool mounted_rows;
const bool mounted_rows = MINGEN_ON_MOUNTS != 0;
