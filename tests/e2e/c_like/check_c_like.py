#!/usr/bin/env python3
"""Checks qarn's output on a model in the C-like modelling language.

  check_c_like.py MODEL OUTPUT [--unsat] [--optimum N] [--all]

Reads the model with a parser of its own (the language's precedence, not
C's) and evaluates it with the program's conventions: a constraint holds
when its value is not 0, x / 0 and x % 0 are 0, the power of the program's
pow (0 ** y is 0, x ** y is 0 for y < 0 and |x| >= 2), the predicates
all_diff, sub_interval (with k: [from1, to1 - k] empty or inside
[from2, to2]) and overlap, and a negation wraps (-INT_MIN is INT_MIN).
A value without a 32-bit form (a sum, difference, product, absolute
value, power, INT_MIN / -1, or one computed from such a value) makes the
assignment no solution under ==, !=, ! and the predicates and as a truth
value (a constraint, an operand of && or ||, a condition, an objective),
while under <, <=, >, >= it is compared exactly and the assignment is
undetermined: the program may take it as a solution or not. So is one
where a branch that ?: does not take meets such a value.

Then checks every printed solution, its "v" line (the values in
declaration order; the comment line before it, "c x=1, y=2, ", must name
the same values): each declared variable has a value of its domain, the
assignment is a solution (definite or undetermined), and an "o" line before
a solution is the objective's value there. The final answer is compared
with a brute-force search over all assignments when there are at most
BRUTE_LIMIT of them: s UNSATISFIABLE is right when no definite solution
exists, s SATISFIABLE needs a printed solution; after "s OPTIMUM FOUND" the
last solution printed (also with -D) has a value between the best of the
definite solutions and the best of the definite and undetermined ones (both
included; the first bound is open without a definite solution); with --all
(a -d run) the printed solutions, each once, include every definite
solution and no assignment that is none. Larger models need --unsat or
--optimum N instead (the optimum exactly, or checked against that range).
"""
import itertools
import re
import sys

BRUTE_LIMIT = 200000
INT_MIN, INT_MAX = -2**31, 2**31 - 1


class Ranges:
    """A domain too large to list (brute force never runs over it): the
    union of ranges, tested for membership and sized."""

    def __init__(self, pieces):
        self.pieces = pieces

    def __contains__(self, v):
        return any(v in p for p in self.pieces)

    def __len__(self):  # at least the number of values
        return sum(len(p) for p in self.pieces)


def wrap(v):
    return (v + 2**31) % 2**32 - 2**31


def tokens(text):
    token_pattern = re.compile(r"""
        (?P<skip>\s+|//[^\n]*|/\*.*?\*/)
      | (?P<num>0x[0-9A-Fa-f]+|0[0-9A-Fa-f]+|0|[1-9][0-9]*)
      | (?P<id>[A-Za-z_][A-Za-z0-9_]*)
      | (?P<op>\|\||&&|<=|>=|==|!=|[-+*/%<>!?:;,(){}])""", re.S | re.X)
    pos = 0
    while pos < len(text):
        m = token_pattern.match(text, pos)
        if not m:
            raise SyntaxError("model: bad text at %d" % pos)
        pos = m.end()
        if m.lastgroup == "num":
            t = m.group()
            yield ("num", int(t, 16) if t.startswith("0x") else
                   int(re.match("0[0-7]*", t).group(), 8) if t.startswith("0") else int(t))
        elif m.lastgroup != "skip":
            yield ("op" if m.lastgroup == "op" else "id", m.group())
    yield ("end", None)


class Model:
    def __init__(self, text):
        self.toks = list(tokens(text))
        self.i = 0
        self.vars, self.domains, self.constraints, self.objective = [], {}, [], None
        while self.peek() in ("int", "bool", "unsigned"):
            self.declaration()
        if self.peek() in ("minimize", "maximize"):
            sense = self.take()[1]
            self.expect("(")
            self.objective = (sense, self.expression())
            self.expect(")")
            self.expect(";")
        while self.toks[self.i][0] != "end":
            self.constraints.append(self.expression())
            self.expect(";")

    def peek(self):
        return self.toks[self.i][1]

    def take(self):
        self.i += 1
        return self.toks[self.i - 1]

    def expect(self, text):
        if self.take()[1] != text:
            raise SyntaxError("model: expected %s" % text)

    def integer(self):
        sign = -1 if self.peek() == "-" and self.take() else 1
        return sign * self.take()[1]

    def declaration(self):
        kind = self.take()[1]
        if kind == "bool":
            domain = range(0, 2)
        elif kind == "unsigned":
            if self.peek() == "int":
                self.take()
            domain = range(0, INT_MAX + 1)
        elif self.peek() == "{":
            self.take()
            pieces = []
            while self.peek() != "}":
                first = self.integer()
                parts = [first]
                while self.peek() == ":":
                    self.take()
                    parts.append(self.integer())
                if len(parts) == 1:
                    pieces.append(range(first, first + 1))
                elif len(parts) == 2:
                    pieces.append(range(parts[0], parts[1] + 1))
                else:
                    pieces.append(range(parts[0], parts[2] + 1, parts[1]))
                if self.peek() == ",":
                    self.take()
            self.take()
            if sum(len(p) for p in pieces) <= BRUTE_LIMIT:
                domain = sorted(set(itertools.chain(*pieces)))
            else:
                domain = Ranges(pieces)
        else:
            domain = range(INT_MIN, INT_MAX + 1)
        while True:
            name = self.take()[1]
            self.vars.append(name)
            self.domains[name] = domain
            if self.take()[1] == ";":
                break

    # Loosest first: ?: (left), ||, &&, prefix !, comparisons (no chains),
    # + -, * / %, prefix - +.
    def expression(self):
        # Left-associative: a ? b : c ? d : e is (a ? b : c) ? d : e; the
        # middle part is a whole expression, so a ":" after a complete
        # conditional belongs to an enclosing one.
        e = self.disjunction()
        while self.peek() == "?":
            self.take()
            then = self.expression()
            self.expect(":")
            e = ("?", e, then, self.disjunction())
            if self.peek() == ":":
                break
        return e

    def binary(self, operators, operand):
        e = operand()
        while self.peek() in operators:
            e = (self.take()[1], e, operand())
        return e

    def disjunction(self):
        return self.binary(("||",), self.conjunction)

    def conjunction(self):
        return self.binary(("&&",), self.negation)

    def negation(self):
        if self.peek() == "!":
            self.take()
            return ("!", self.negation())
        return self.comparison()

    def comparison(self):
        e = self.additive()
        if self.peek() in ("==", "!=", "<=", ">=", "<", ">"):
            e = (self.take()[1], e, self.additive())
        return e

    def additive(self):
        return self.binary(("+", "-"), self.multiplicative)

    def multiplicative(self):
        return self.binary(("*", "/", "%"), self.unary)

    def unary(self):
        if self.peek() in ("-", "+"):
            op = self.take()[1]
            e = self.unary()
            return ("neg", e) if op == "-" else e
        if self.peek() == "!":
            # As an operand, "!" still spans comparisons and arithmetic.
            self.take()
            return ("!", self.negation())
        kind, value = self.take()
        if value == "(":
            e = self.expression()
            self.expect(")")
            return e
        if kind == "num":
            return ("num", value)
        if self.peek() == "(":  # a call: abs, min, max, pow or a predicate
            self.expect("(")
            args = [self.expression()]
            while self.peek() == ",":
                self.take()
                args.append(self.expression())
            self.expect(")")
            return (value,) + tuple(args)
        return ("var", value)


def fits(v):
    return INT_MIN <= v <= INT_MAX


def trunc_div(a, b):
    """a / b truncated towards zero; x / 0 is 0."""
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


POWER_BITS = 4096


def power(b, e):
    """The program's power: 0 ** e is 0 (e = 0 included), 1 ** e is 1,
    (-1) ** e is 1 or -1 by the parity of e, b ** e is 0 for e < 0 and
    |b| >= 2; None where the value has more than POWER_BITS bits."""
    if b == 0 or b == 1:
        return b
    if b == -1:
        return -1 if e % 2 else 1
    if e < 0:
        return 0
    if abs(b).bit_length() * e > POWER_BITS:
        return None
    return b ** e


def sub_interval(f1, t1, f2, t2, k=0):
    """[f1, t1 - k] is empty or inside [f2, t2]."""
    return int(t1 - k < f1 or (f2 <= f1 and t1 - k <= t2))


def overlap(s1, l1, s2, l2):
    """[s1, s1 + l1) and [s2, s2 + l2) overlap."""
    return int(not (s1 + l1 <= s2 or s2 + l2 <= s1))


PREDICATES = {"all_diff": lambda *a: int(len(set(a)) == len(a)),
              "sub_interval": sub_interval, "overlap": overlap}
ARITHMETIC = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b,
              "/": trunc_div, "%": lambda a, b: a - b * trunc_div(a, b) if b else 0,
              "abs": abs, "min": lambda *a: min(a), "max": lambda *a: max(a), "pow": power}
COMPARISONS = {"==": lambda a, b: a == b, "!=": lambda a, b: a != b,
               "<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b,
               "<": lambda a, b: a < b, ">": lambda a, b: a > b}
YES, UNDETERMINED, NO = "yes", "undetermined", "no"


class Evaluation:
    """The values of one expression at one assignment. A value is a pair
    (v, wide): v is exact and wide tells that v, or a value it was computed
    from, lies outside 32 bits (a negation wraps instead: -INT_MIN is
    INT_MIN). A wide value under ==, != or !, in a predicate, or read as a
    truth value makes the assignment impossible (ArithmeticError); under <, <=, >, >=
    it is compared exactly and the answer is undetermined (the program may
    keep the exact value or find no solution), as it is where a branch
    that ?: does not take meets a wide value or cannot be evaluated."""

    def __init__(self, env):
        self.env, self.undetermined, self.unknown = env, False, False

    def verdict(self, e):
        """YES, UNDETERMINED or NO: e holds as a constraint."""
        try:
            holds = self.truth(e)
        except ArithmeticError:
            return NO
        if self.unknown:  # a power too large to compute: either answer
            return UNDETERMINED
        return NO if not holds else UNDETERMINED if self.undetermined else YES

    def truth(self, e):
        v, wide = self.value(e)
        if wide:
            raise ArithmeticError
        return v != 0

    def untaken(self, e):
        try:
            wide = self.value(e)[1]  # may set self.undetermined: read it after
            self.undetermined |= wide
        except ArithmeticError:
            self.undetermined = True

    def value(self, e):
        op = e[0]
        if op == "num":
            return e[1], False
        if op == "var":
            return self.env[e[1]], False
        if op == "?":
            chosen, other = (e[2], e[3]) if self.truth(e[1]) else (e[3], e[2])
            self.untaken(other)
            return self.value(chosen)
        if op in ("&&", "||", "!"):
            # Both operands are evaluated: a wide one makes the assignment
            # impossible even where the other decides.
            a = [self.truth(x) for x in e[1:]]
            return int(all(a) if op == "&&" else any(a) if op == "||" else not a[0]), False
        args = [self.value(x) for x in e[1:]]
        a = [v for v, _ in args]
        wide = any(w for _, w in args)
        if op == "neg":
            return (-a[0], True) if wide else (wrap(-a[0]), False)
        if op in COMPARISONS:
            if wide and op in ("==", "!="):
                raise ArithmeticError
            self.undetermined |= wide
            return int(COMPARISONS[op](*a)), False
        if op in PREDICATES:
            if wide:
                raise ArithmeticError
            return PREDICATES[op](*a), False
        v = ARITHMETIC[op](*a)
        if v is None:
            self.unknown = True
            return 0, True
        return v, wide or not fits(v)


def verdict(model, env):
    """YES, UNDETERMINED or NO: the assignment is a solution, and the
    objective's value there (None for NO or without an objective). The
    objective is held like ==: a wide value in it makes the assignment
    impossible."""
    verdicts = [Evaluation(env).verdict(c) for c in model.constraints]
    score = None
    if model.objective and NO not in verdicts:
        evaluation = Evaluation(env)
        try:
            score, wide = evaluation.value(model.objective[1])
        except ArithmeticError:
            wide = True
        if wide:
            verdicts.append(NO)
            score = None
        elif evaluation.undetermined:
            verdicts.append(UNDETERMINED)
    return (NO if NO in verdicts else UNDETERMINED if UNDETERMINED in verdicts else YES), score


def brute_force(model):
    """(definite solutions, undetermined ones, the best definite objective
    value, the best over both), or None when there are too many assignments."""
    count = 1
    for v in model.vars:
        count *= len(model.domains[v])
        if count > BRUTE_LIMIT:
            return None
    found = {YES: [], UNDETERMINED: [], NO: []}
    scores = {YES: [], UNDETERMINED: [], NO: []}
    for values in itertools.product(*(model.domains[v] for v in model.vars)):
        answer, score = verdict(model, dict(zip(model.vars, values)))
        found[answer].append(values)
        scores[answer].append(score)
    pick = min if model.objective and model.objective[0] == "minimize" else max
    best = pick(scores[YES]) if model.objective and scores[YES] else None
    loosest = pick(scores[YES] + scores[UNDETERMINED]) \
        if model.objective and found[YES] + found[UNDETERMINED] else None
    return found[YES], found[UNDETERMINED], best, loosest


def main(argv):
    # Models nest as deep as the reader accepts.
    sys.setrecursionlimit(200000)
    model = Model(open(argv[0]).read())
    lines = open(argv[1]).read().split("\n")
    options = argv[2:]
    errors = []
    printed, scores, last_o = [], [], None
    for k, line in enumerate(lines):
        if line.startswith("o "):
            last_o = int(line[2:])
        if not line.startswith("v "):
            continue
        # The answer is the "v" line: the values in declaration order. The
        # comment line before it names them and must agree.
        number = len(printed) + 1
        try:
            values = [int(w) for w in line[2:].split()]
        except ValueError:
            errors.append("solution %d: the v line %r is not a list of integers" % (number, line))
            continue
        if len(values) != len(model.vars):
            errors.append("solution %d: %d values in the v line for the model's %d variables"
                          % (number, len(values), len(model.vars)))
            continue
        env = dict(zip(model.vars, values))
        comment = lines[k - 1] if k > 0 else ""
        named = "c " + "".join("%s=%d, " % (n, env[n]) for n in model.vars)
        if comment != named:
            errors.append("solution %d: the comment %r does not agree with the v line (%r)"
                          % (number, comment, named))
        for n in model.vars:
            if env[n] not in model.domains[n]:
                errors.append("%s=%d is outside its domain" % (n, env[n]))
        answer, score = verdict(model, env)
        if answer == NO:
            errors.append("solution %s violates a constraint" % line)
        elif model.objective and last_o is not None and score != last_o:
            errors.append("objective of %s is %d, printed %s" % (line, score, last_o))
        last_o = None
        printed.append(tuple(values))
        scores.append(score)
    status = [l for l in lines if l.startswith("s ")]
    final = status[-1] if status else None

    # may_unsat: no definite solution; may_sat: a definite or an
    # undetermined one. Without brute force, --unsat decides both.
    optimum = int(options[options.index("--optimum") + 1]) if "--optimum" in options else None
    may_unsat = "--unsat" in options
    may_sat = not may_unsat
    lowest = highest = optimum
    brute = brute_force(model)
    if brute is not None:
        definite, undetermined, best, loosest = brute
        may_unsat, may_sat = not definite, bool(definite or undetermined)
        if "--unsat" in options and definite:
            errors.append("--unsat given, but brute force finds %d solutions" % len(definite))
        if model.objective:
            # A claimed optimum lies between the best definite value and the
            # best value over definite and undetermined solutions.
            lowest, highest = (loosest, best) if model.objective[0] == "minimize" \
                else (best, loosest)
        if optimum is not None and not within(optimum, lowest, highest):
            errors.append("--optimum %d given, but brute force finds %s (%s with undetermined "
                          "solutions)" % (optimum, best, loosest))
        if optimum is not None:
            lowest = highest = optimum
        missing = set(definite) - set(printed)
        extra = set(printed) - set(definite) - set(undetermined)
        if "--all" in options and (missing or extra or len(set(printed)) != len(printed)):
            errors.append("the %d printed solutions are not the model's %d (%d more undetermined):"
                          " %d missing, %d not solutions" % (len(printed), len(definite),
                                                            len(undetermined), len(missing),
                                                            len(extra)))
    elif "--all" in options or (model.objective and optimum is None and may_sat):
        errors.append("model too large for brute force: give --unsat or --optimum")

    if final == "s UNSATISFIABLE" and printed:
        errors.append("s UNSATISFIABLE after %d solutions" % len(printed))
    elif final == "s UNSATISFIABLE" and may_unsat:
        pass
    elif not may_sat:
        errors.append("expected s UNSATISFIABLE, got %s" % final)
    elif "--all" in options:
        pass
    elif model.objective:
        # The best solution is the last one printed (once, with -D).
        claimed = scores[-1] if printed else None
        if final != "s OPTIMUM FOUND" or claimed is None or not within(claimed, lowest, highest):
            errors.append("expected the optimum %s, got %s with %s"
                          % (lowest if lowest == highest else "in [%s, %s]" % (lowest, highest),
                             final, claimed))
    elif final != "s SATISFIABLE" or not printed:
        errors.append("expected s SATISFIABLE with a solution, got %s" % final)
    for e in errors:
        print("check_c_like: " + e)
    return 1 if errors else 0


def within(v, lowest, highest):
    """lowest <= v <= highest, a bound None being open."""
    return (lowest is None or lowest <= v) and (highest is None or v <= highest)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
