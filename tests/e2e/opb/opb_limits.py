#!/usr/bin/env python3
"""Solves random OPB instances whose coefficients and right-hand sides lie at
and near +-2^31 and checks every answer and every refusal.

  opb_limits.py QARN [COUNT] [--seed S]

Each instance has a few variables, one to three constraints (every
relation, negated literals, products, terms repeated with either sign) and
often an objective. It is solved with -s 1, with and without -m:

- an answer must be brute force's (check_opb.py checks the status, the
  optimum and every printed solution);
- a refusal ("s UNSUPPORTED") must name a constraint or the objective with a
  message that is true of its written terms, each term counted as 0 or its
  coefficient (message_is_true).

COUNT (default 300) instances; a few thousand make the long run. Prints the
first failing instance and exits 1.
"""
import contextlib
import io
import itertools
import os
import random
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_opb  # noqa: E402
import opb_differential  # noqa: E402

INT_MIN, INT_MAX = -2**31, 2**31 - 1
# At and near the limits, near their halves and thirds, and small.
ANCHORS = [INT_MIN, INT_MIN + 1, INT_MIN + 5, -2**30, -1431655765, -3, -1, 0, 1, 2, 5,
           1431655765, 2**30, INT_MAX - 5, INT_MAX - 1, INT_MAX]

TERMS_BEYOND = "its terms can sum beyond the 32-bit range"
NEGATED_BEYOND = TERMS_BEYOND + " however its literals are negated"
MINIMISED_LEAST = ("its terms can sum to -2147483648, and minimising needs the negation of every "
                   "sum within the 32-bit range")


def number(rng):
    n = rng.choice(ANCHORS)
    if rng.random() < 0.3:
        n += rng.randint(-2, 2)
    return max(INT_MIN, min(INT_MAX, n))


def random_sum(rng, names, size):
    terms = []
    for _ in range(size):
        literals = [("~" if rng.random() < 0.3 else "") + rng.choice(names)
                    for _ in range(rng.choice((1, 1, 1, 2)))]
        terms.append("%+d %s" % (number(rng), " ".join(literals)))
    if rng.random() < 0.3:  # a product again, with its coefficient or another
        copied = rng.choice(terms).split(" ", 1)[1]
        if rng.random() < 0.5:
            copied = ("~" + copied) if not copied.startswith("~") else copied[1:]
        terms.insert(rng.randrange(len(terms) + 1), "%+d %s" % (number(rng), copied))
    return " ".join(terms)


def random_instance(rng):
    names = ["x%d" % i for i in range(1, rng.randint(2, 5) + 1)]
    lines = []
    if rng.random() < 0.6:
        lines.append("%s: %s ;" % (rng.choice(("min", "max")),
                                   random_sum(rng, names, rng.randint(1, 3))))
    for _ in range(rng.randint(1, 3)):
        relation = rng.choice((">=", "<=", "=", "<", ">"))
        terms = random_sum(rng, names, rng.randint(1, 4))
        rhs = number(rng)
        if rng.random() < 0.5:  # near the value of the terms somewhere: often tight
            assignment = {n: rng.randint(0, 1) for n in names}
            rhs = check_opb.value(check_opb.parse_opb(terms + " >= 0 ;")[1][0][0], assignment)
            rhs = max(INT_MIN, min(INT_MAX, rhs + rng.randint(-1, 1)))
        lines.append("%s %s %d ;" % (terms, relation, rhs))
    return "\n".join(lines) + "\n"


def range_of(coefficients):
    return sum(c for c in coefficients if c < 0), sum(c for c in coefficients if c > 0)


def message_is_true(objective, constraints, where, message):
    """Whether a refusal's message is true of the written terms of the
    constraint (1-based) or objective it names."""
    if where == "objective":
        if objective is None:
            return False
        coefficients = [c for c, _ in objective[1]]
        lo, hi = range_of(coefficients)
        if message == TERMS_BEYOND:
            return lo < INT_MIN or hi > INT_MAX
        if message == MINIMISED_LEAST:
            reaches = any(sum(subset) == INT_MIN for r in range(len(coefficients) + 1)
                          for subset in itertools.combinations(coefficients, r))
            return objective[0] == "min" and reaches
        return False
    index = int(where.split()[1]) - 1
    if not 0 <= index < len(constraints):
        return False
    magnitudes = [abs(c) for c, _ in constraints[index][0]]
    if message == TERMS_BEYOND:
        lo, hi = range_of([c for c, _ in constraints[index][0]])
        return lo < INT_MIN or hi > INT_MAX
    if message == NEGATED_BEYOND:
        # Negating a literal moves its term to the other side of 0: every
        # choice of sides must leave the 32-bit range.
        for negated in itertools.product((False, True), repeat=len(magnitudes)):
            below = sum(m for m, n in zip(magnitudes, negated) if n)
            above = sum(m for m, n in zip(magnitudes, negated) if not n)
            if below <= 2**31 and above <= INT_MAX:
                return False
        return True
    return False


def refusal_problems(text, stdout):
    objective, constraints, _ = check_opb.parse_opb(text)
    found = re.search(r"(?m)^c \S+: (objective|constraint \d+): (.*)$", stdout)
    if not found:
        return ["s UNSUPPORTED without a message naming a constraint or the objective"]
    if not message_is_true(objective, constraints, found.group(1), found.group(2)):
        return ["the refusal's message is not true: %s: %s" % (found.group(1), found.group(2))]
    return []


def check(qarn, text, options, workdir):
    """(problems, status lines): opb_differential's check of an answer, or
    the check of a refusal's message."""
    report = io.StringIO()  # check_opb's, printed with its problems only
    with contextlib.redirect_stdout(report):
        problems, run = opb_differential.check(qarn, text, options, workdir)
    status = [l for l in run.stdout.splitlines() if l.startswith("s ")]
    if status[-1:] == ["s UNSUPPORTED"] and run.returncode == 0 and not run.stderr:
        return refusal_problems(text, run.stdout), status
    return [report.getvalue() + p for p in problems], status


def refuses_untrue_messages():
    """message_is_true must refuse a message untrue of the terms."""
    true = [
        ("-2147483648 x1 +1 x2 >= 0 ;", "constraint 1", TERMS_BEYOND, False),
        ("-2147483648 x1 -1 x2 >= 0 ;", "constraint 1", TERMS_BEYOND, True),
        ("+2147483647 x1 +2147483647 x2 +2 x3 >= 5 ;", "constraint 1", NEGATED_BEYOND, True),
        ("max: +2147483647 x1 +1 x2 ;\n+1 x1 >= 0 ;", "objective", TERMS_BEYOND, True),
        ("min: -2147483648 x1 ;\n+1 x1 >= 0 ;", "objective", MINIMISED_LEAST, True),
        ("min: -2147483647 x1 -1 x2 ;\n+1 x1 >= 0 ;", "objective", MINIMISED_LEAST, True),
        ("max: -2147483648 x1 ;\n+1 x1 >= 0 ;", "objective", MINIMISED_LEAST, False),
        ("min: -2147483648 x1 ;\n+1 x1 >= 0 ;", "objective", TERMS_BEYOND, False),
        ("min: -2147483647 x1 -2 x2 ;\n+1 x1 >= 0 ;", "objective", MINIMISED_LEAST, False),
        # The constraints: their written terms fit.
        ("-2147483647 x1 -1 x2 >= -5 ;", "constraint 1", NEGATED_BEYOND, False),
        ("-2147483648 x1 <= -2147483648 ;", "constraint 1", NEGATED_BEYOND, False),
        ("+2147483647 x1 +2147483647 x2 >= 1 ;", "constraint 1", NEGATED_BEYOND, False),
        ("+1 x1 >= 0 ;", "constraint 2", NEGATED_BEYOND, False),
    ]
    for text, where, message, expected in true:
        objective, constraints, _ = check_opb.parse_opb(text)
        if message_is_true(objective, constraints, where, message) != expected:
            print("opb_limits: message_is_true(%r, %s, %r) is not %s" % (text, where, message,
                                                                        expected))
            return False
    return True


def main(argv):
    if not refuses_untrue_messages():
        return 1
    seed = 1
    if "--seed" in argv:
        at = argv.index("--seed")
        seed = int(argv[at + 1])
        argv = argv[:at] + argv[at + 2:]
    qarn = os.path.abspath(argv[0])
    count = int(argv[1]) if len(argv) > 1 else 300
    rng = random.Random(seed)
    answers = {}
    with tempfile.TemporaryDirectory() as workdir:
        for i in range(count):
            text = random_instance(rng)
            for options in ([], ["-m"]):
                problems, status = check(qarn, text, options, workdir)
                if problems:
                    print("instance %d, options %s:\n%s" % (i, options, text))
                    print("\n".join("opb_limits: " + p for p in problems))
                    return 1
            answers[status[-1]] = answers.get(status[-1], 0) + 1
    print("opb_limits: %d instances, every answer and refusal right: %s" % (count, answers))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
