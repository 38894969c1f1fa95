#!/usr/bin/env python3
"""All-solutions runs of random C-like and XCSP models whose domains sit at
the 32-bit limits, checked by brute force.

  limits_all_solutions.py FORMAT QARN [COUNT] [--seed S] [--timeout SECONDS]
                                      (FORMAT: c_like or xcsp)

Each model has two or three variables whose domains are a few values and
short ranges, with holes, placed near -2^31, near 0 and near 2^31-1, and
one or two constraints comparing terms built with %, /, +, -, * from the
variables and constants near the same places (XCSP: mod, div, add, sub,
mul, eq, ne, lt, le, gt, ge). Every third model is x0 % x1 >= c (or > c)
for a small c over domains that make the modulo narrow in rounds: more
pairs of operand values than it evaluates one by one, negative dividends
and divisors -1, 0, 1 that it drops by bounds first, the rest pair by
pair in the same activation. The watches of the clause that forbids a
solution sit on the least values, which go in the first round: the case
where one solution was printed for ever.

Each model is solved with -s 1 -d (every other one also with -m) under a
time limit, so that a run printing one solution for ever fails instead of
hanging the test. Every printed solution must satisfy the model (the
format's checker, which also compares the printed set with its own brute
force), no solution may be printed twice, the run must end with its
summary, and the number printed must lie between the number of definite
solutions and that number plus the undetermined ones (an intermediate
value beyond 32 bits under a one-sided comparison). COUNT (default 150)
models; a few thousand make the long run. Prints the first failing model
and exits 1.
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "c_like"))
import check_c_like  # noqa: E402
import shared_operators  # noqa: E402

INT_MIN, INT_MAX = -2**31, 2**31 - 1
PLACES = ("low", "zero", "high")
ASSIGNMENTS = 1500
# The most pairs of operand values that the arithmetic propagators evaluate
# one by one at the start of a search.
PAIRS = 50


def near(rng, place, reach=4):
    """A value at most `reach` from the place."""
    if place == "low":
        return INT_MIN + rng.randint(0, reach)
    if place == "high":
        return INT_MAX - rng.randint(0, reach)
    return rng.randint(-reach, reach)


def as_pieces(values):
    """Sorted disjoint pieces (lo, hi) of a set of values."""
    pieces = []
    for v in sorted(values):
        if pieces and pieces[-1][1] + 1 == v:
            pieces[-1][1] = v
        else:
            pieces.append([v, v])
    return [tuple(p) for p in pieces]


def domain(rng, pieces_per_place):
    """Pieces at one to three places, with holes between them."""
    values = set()
    for place in rng.sample(PLACES, rng.randint(1, 3)):
        for _ in range(rng.randint(*pieces_per_place)):
            lo = near(rng, place, 8)
            hi = min(INT_MAX, lo + rng.choice((0, 1, 2, 3)))
            values.update(range(lo, hi + 1))
    return as_pieces(values)


def size(pieces):
    return sum(hi - lo + 1 for lo, hi in pieces)


def constant(rng):
    if rng.random() < 0.5:
        return rng.randint(-3, 3)
    return near(rng, rng.choice(PLACES), 3)


def term(rng, names, depth):
    """(op, operands...) over the variables: mostly mod and div."""
    if depth == 0 or rng.random() < 0.3:
        return ("var", rng.choice(names)) if rng.random() < 0.8 else ("const", constant(rng))
    op = rng.choice(("mod", "mod", "mod", "div", "div", "add", "sub", "mul"))
    return (op, term(rng, names, depth - 1), term(rng, names, depth - 1))


def constraint(rng, names):
    op = rng.choice(("ge", "ge", "le", "gt", "lt", "eq", "ne"))
    if rng.random() < 0.5:
        # Two variables under one operator against a constant: the
        # operator's narrowing reaches both shown variables at once.
        a, b = rng.sample(names, 2)
        left = (rng.choice(("mod", "mod", "mod", "div", "div", "add", "sub", "mul")),
                ("var", a), ("var", b))
        return (op, left, ("const", constant(rng)))
    # The right side is a variable or a constant: two compound sides over
    # wide auxiliary domains may narrow each other one value at a time.
    left = term(rng, names, 2)
    right = ("var", rng.choice(names)) if rng.random() < 0.4 else ("const", constant(rng))
    return (op, left, right)


C_OPS = {"mod": "%", "div": "/", "add": "+", "sub": "-", "mul": "*", "eq": "==", "ne": "!=",
         "lt": "<", "le": "<=", "gt": ">", "ge": ">="}


def c_text(t):
    if t[0] == "var":
        return t[1]
    if t[0] == "const":
        # The reader takes no literal 2^31, so -2^31 is written as a difference.
        v = t[1]
        return "(-2147483647 - 1)" if v == INT_MIN else "(%d)" % v if v < 0 else str(v)
    return "(%s %s %s)" % (c_text(t[1]), C_OPS[t[0]], c_text(t[2]))


def general_model(rng):
    """(variable names, their domains, constraints); every constraint
    names a variable. The first two domains are mostly larger than the
    propagators evaluate pair by pair, a third one is small, and there are
    at most ASSIGNMENTS assignments: an all-solutions run forbids each
    solution found with a clause, and thousands of them take seconds."""
    names = ["x%d" % i for i in range(rng.randint(2, 3))]
    while True:
        domains = {n: domain(rng, (2, 4) if k < 2 else (1, 1)) for k, n in enumerate(names)}
        count = 1
        for n in names:
            count *= size(domains[n])
        if count <= ASSIGNMENTS:
            break
    wanted = rng.randint(1, 2)
    constraints = []
    while len(constraints) < wanted:
        c = constraint(rng, names)
        if shared_operators.mentioned(c, set()):
            constraints.append(c)
    return names, domains, constraints


def rounds_model(rng):
    """x0 % x1 >= c or > c, c in 1..3: the dividend has a few values at
    each place (mostly), the divisor begins at -1, 0 or 1 and has a small
    value and values near 2^31-1; more than PAIRS pairs of values."""
    while True:
        dividend = set()
        for place in PLACES:
            if rng.random() < 0.85:
                first = near(rng, place)
                dividend.update(v for v in range(first, first + rng.randint(1, 4)) if v <= INT_MAX)
        if rng.random() < 0.5:
            dividend.add(rng.randint(5, 40))
        first = rng.randint(-1, 1)
        divisor = set(range(first, first + rng.randint(2, 4)))
        if rng.random() < 0.7:
            divisor.add(rng.randint(5, 40))
        divisor.update(near(rng, "high", 6) for _ in range(rng.randint(1, 3)))
        if len(dividend) * len(divisor) > PAIRS:
            break
    comparison = (rng.choice(("ge", "gt")), ("mod", ("var", "x0"), ("var", "x1")),
                  ("const", rng.randint(1, 3)))
    return ["x0", "x1"], {"x0": as_pieces(dividend), "x1": as_pieces(divisor)}, [comparison]


def model(rng, index):
    return rounds_model(rng) if index % 3 == 2 else general_model(rng)


def c_model(names, domains, constraints):
    lines = ["int {%s} %s;" % (", ".join(str(lo) if lo == hi else "%d:%d" % (lo, hi)
                                         for lo, hi in domains[n]), n) for n in names]
    lines += [c_text(c) + ";" for c in constraints]
    return "\n".join(lines) + "\n"


def xcsp_model(names, domains, constraints):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<instance>",
             '<presentation name="limits"/>', '<domains nbDomains="%d">' % len(names)]
    for n in names:
        pieces = domains[n]
        lines.append('<domain name="D%s" nbValues="%d">%s</domain>'
                     % (n, sum(hi - lo + 1 for lo, hi in pieces),
                        " ".join(str(lo) if lo == hi else "%d..%d" % (lo, hi)
                                 for lo, hi in pieces)))
    lines += ["</domains>", '<variables nbVariables="%d">' % len(names)]
    lines += ['<variable name="%s" domain="D%s"/>' % (n, n) for n in names]
    predicates, uses = [], []
    for k, c in enumerate(constraints):
        scope = [n for n in names if n in shared_operators.mentioned(c, set())]
        predicates.append('<predicate name="P%d"><parameters>%s</parameters><expression>'
                          '<functional>%s</functional></expression></predicate>'
                          % (k, " ".join("int " + n for n in scope),
                             shared_operators.xcsp_text(c)))
        uses.append('<constraint name="C%d" arity="%d" scope="%s" reference="P%d">'
                    '<parameters>%s</parameters></constraint>'
                    % (k, len(scope), " ".join(scope), k, " ".join(scope)))
    lines += ["</variables>", '<predicates nbPredicates="%d">' % len(predicates)]
    lines += predicates + ["</predicates>", '<constraints nbConstraints="%d">' % len(uses)]
    lines += uses + ["</constraints>", "</instance>"]
    return "\n".join(lines) + "\n"


def count_bounds(c_text_of_model):
    """(definite, definite + undetermined) solutions, by the C-like
    checker's brute force and meanings (the XCSP ones are the same)."""
    definite, undetermined, _, _ = check_c_like.brute_force(check_c_like.Model(c_text_of_model))
    return len(definite), len(definite) + len(undetermined)


FORMATS = {  # name: (writer, options, suffix)
    "c_like": (c_model, ["-F", "c"], ".c"),
    "xcsp": (xcsp_model, [], ".xml"),
}


def run_one(qarn, fmt, path, twin, options, timeout):
    """The problems found with one run (an empty list when it is right),
    and whether it printed a solution."""
    _, format_options, _ = FORMATS[fmt]
    try:
        run = subprocess.run([qarn] + format_options + ["-s", "1"] + options + [path],
                             capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout or ""
        return ["no end within %g s (a hang); output begins:\n%s" % (timeout, out[:600])], False
    problems = []
    if run.returncode != 0 or run.stderr:
        problems.append("exit status %d, stderr %r" % (run.returncode, run.stderr))
    lines = run.stdout.splitlines()
    printed = [l for l in lines if l.startswith("v ")]
    if len(set(printed)) != len(printed):
        problems.append("a solution printed more than once")
    if not any(l.startswith("d ASSIGNMENTS") for l in lines):
        problems.append("the run ended without its summary")
    low, high = count_bounds(twin)
    if not low <= len(printed) <= high:
        problems.append("%d solutions printed, brute force: %d definite, %d with the "
                        "undetermined ones" % (len(printed), low, high))
    output = path + ".out"
    with open(output, "w") as f:
        f.write(run.stdout)
    status, report = shared_operators.check(fmt, path, output)
    if status != 0:
        problems.append("the checker rejects the output:\n" + report)
    if problems:
        problems.append("qarn's output:\n" + run.stdout[:3000])
    return problems, bool(printed)


def main(argv):
    seed, timeout = 51, 20.0
    for flag in ("--seed", "--timeout"):
        if flag in argv:
            at = argv.index(flag)
            value = argv[at + 1]
            argv = argv[:at] + argv[at + 2:]
            if flag == "--seed":
                seed = int(value)
            else:
                timeout = float(value)
    fmt, qarn = argv[0], os.path.abspath(argv[1])
    count = int(argv[2]) if len(argv) > 2 else 150
    write, _, suffix = FORMATS[fmt]
    rng = random.Random(seed)
    outcomes = {"with solutions": 0, "without": 0}
    with tempfile.TemporaryDirectory() as workdir:
        path = os.path.join(workdir, "model" + suffix)
        for i in range(count):
            drawn = model(rng, i)
            text = write(*drawn)
            # The brute-force count reads the C-like form of the same model.
            twin = c_model(*drawn)
            with open(path, "w") as f:
                f.write(text)
            for options in ([["-d"], ["-d", "-m"]] if i % 2 else [["-d"]]):
                problems, solved = run_one(qarn, fmt, path, twin, options, timeout)
                if problems:
                    print("model %d (seed %d), options %s:\n%s" % (i, seed, options, text))
                    print("\n".join(problems))
                    return 1
                outcomes["with solutions" if solved else "without"] += 1
    print("%d %s runs agree with brute force: %s" % (sum(outcomes.values()), fmt, outcomes))
    # The mix must give models with solutions and without.
    return 0 if all(outcomes.values()) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
