// One difference result with two minuends: x - a == y - a with x != y
// (unsatisfiable).
int {0:3} a, x, y;
int {-10:10} r;
r == x - a;
r == y - a;
x != y;
