// a + b has no 32-bit value at a = b = -2147483647: that assignment is no
// solution, so the least 32-bit objective is -2147483647.
int {-2147483647, 0} a, b;
minimize(a + b);
a >= b;
