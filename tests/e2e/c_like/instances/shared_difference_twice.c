// Two definitions of one result: 1 - a is never 5 - a (unsatisfiable).
int {0:1} a;
int {-10:10} r;
r == 1 - a;
r == 5 - a;
