// The declared domain settles the condition: the branch without a 32-bit
// value is not taken, and the objective is 7.
int {3000000, 3000001} a;
minimize((a > 0) ? 7 : a * a * a * a);
