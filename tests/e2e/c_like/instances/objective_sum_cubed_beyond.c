// (a + b)^2 (a - b) has no 32-bit value anywhere: a + b lies wholly above 2^31.
int {2000000000, 2000000001} a;
int {1999999990, 1999999999} b;
maximize((a + b) * (a + b) * (a - b));
