// a + b has no 32-bit value at a = b = 2147483647: that assignment is no
// solution, so the greatest 32-bit objective is 2147483647.
int {0, 2147483647} a, b;
maximize(a + b);
a >= b;
