// A remainder over holed domains with values at both 32-bit limits; exactly
// 5 solutions: (2, -2147483648), (2, 31), (2, 2147483646), (2, 2147483647)
// and (2147483647, -2147483648).
int {-2147483648:-2147483647, -1:2, 2147483647} x;
int {-2147483648, -2:1, 31, 2147483646:2147483647} y;
(x % y) >= 2;
