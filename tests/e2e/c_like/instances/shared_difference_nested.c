// Differences and sums that meet without a shared result variable: 22
// solutions.
int {-2:2} a;
int {0:3} b;
int {0:2} c;
int {-8:8} r;
((r - a) - (a - 4)) < ((a * b) * (a + r));
(b + (c - b)) == ((c + a) - (r - c));
