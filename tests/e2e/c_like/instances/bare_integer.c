// A bare integer constraint: a differs from 0.
int {0:3} a;
a;
