// 0 * x == 5: no term is left and the sum 0 is not 5.
int {0:1} x;
0 * x == 5;
