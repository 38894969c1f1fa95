#!/usr/bin/env python3
"""Solves random OPB instances whose coefficients and right-hand sides lie at
and near +-2^31 and checks every answer and every refusal.

  opb_limits.py QARN [COUNT] [--seed S]

Each instance has a few variables, one to three constraints (every
relation, negated literals, products, terms repeated with either sign) and
often an objective (which may hold products that never hold, x and ~x, and
repeated products). It is solved with -s 1, with and without -m:

- an answer must be brute force's (check_opb.py checks the status, the
  optimum and every printed solution);
- a refusal ("s UNSUPPORTED") must name a constraint or the objective with a
  message that is true (message_is_true): of a constraint's written terms,
  each counted as 0 or its coefficient, or of the objective's terms once
  products that never hold are dropped, ~x is written 1 - x and the terms
  over one product are merged.

Every tenth instance is one hard constraint over 20 to 48 variables whose
normal form spans nearly 2^32, so that only a tight subset of its literals
may be negated: built from a known choice that fits, or with every
magnitude but one a multiple of 7, so that none fits. The search for the
choice may give up on it; the instance is satisfiable by construction. A
refusal must then say that no choice was found, and only with more than
40 terms; one that says no choice exists is confirmed by an exact search
(split_exists).

COUNT (default 300) instances; a few thousand make the long run. Prints the
first failing instance and exits 1.
"""
import bisect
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
NOT_FOUND = TERMS_BEYOND + (", and no negation of its literals that keeps them within it was "
                            "found")
# Up to this many terms the search for negated literals is exact.
EXACT_TERMS = 40
MINIMISED_LEAST = ("its terms can sum to -2147483648, and minimising needs the negation of every "
                   "sum within the 32-bit range")


def number(rng):
    n = rng.choice(ANCHORS)
    if rng.random() < 0.3:
        n += rng.randint(-2, 2)
    return max(INT_MIN, min(INT_MAX, n))


def random_terms(rng, names, size):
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
    return terms


def random_sum(rng, names, size):
    return " ".join(random_terms(rng, names, size))


def random_objective(rng, names):
    """A random sum, sometimes with a product that never holds, x and ~x,
    or a product named twice in two orders, each at a random place."""
    terms = random_terms(rng, names, rng.randint(1, 3))
    extra = []
    if rng.random() < 0.3:
        x = rng.choice(names)
        extra.append("%+d %s ~%s" % (number(rng), x, x))
    if rng.random() < 0.3:
        x = rng.choice(names)
        extra += ["%+d %s" % (number(rng), x), "%+d ~%s" % (number(rng), x)]
    if rng.random() < 0.2:
        x, y = rng.sample(names, 2)
        extra += ["%+d %s %s" % (number(rng), x, y), "%+d %s %s" % (number(rng), y, x)]
    for term in extra:
        terms.insert(rng.randrange(len(terms) + 1), term)
    return " ".join(terms)


def random_instance(rng):
    names = ["x%d" % i for i in range(1, rng.randint(2, 5) + 1)]
    lines = []
    if rng.random() < 0.6:
        lines.append("%s: %s ;" % (rng.choice(("min", "max")), random_objective(rng, names)))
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


def parts(rng, total, count, multiple=1):
    """count random positive multiples of `multiple` that sum to total
    rounded down to one."""
    cuts = sorted(rng.sample(range(1, total // multiple), count - 1))
    return [(b - a) * multiple for a, b in zip([0] + cuts, cuts + [total // multiple])]


def hard_magnitudes(rng, count, fits):
    """count magnitudes below 2^31 summing to 2^32 - 3 .. 2^32 - 1, so that
    the negated terms must sum to within 2 of 2^31: split from a known
    choice (fits), or (not fits) summing to 2^32 - 1 with all but one a
    multiple of 7: 2^32 - 1 is 3 modulo 7, every sum of a subset is 0 or 3
    modulo 7, and 2^31 is 2."""
    while True:
        if fits:
            total = 2**32 - 1 - rng.randint(0, 2)
            below = rng.randint(total - INT_MAX, 2**31)
            negated = rng.randint(count // 3, count - count // 3)
            ms = parts(rng, below, negated) + parts(rng, total - below, count - negated)
        else:
            ms = parts(rng, 2**32 - 1, count, 7)
            ms[-1] += 2**32 - 1 - sum(ms)
        if max(ms) <= INT_MAX:
            rng.shuffle(ms)
            return ms


def hard_instance(rng):
    """One constraint over 20 to 48 variables whose normal form has the
    magnitudes of hard_magnitudes, each term written with either sign and
    either literal, sometimes with two more terms over y that cancel (or add
    up to a constant) once merged; every relation, with a right-hand side
    that a random assignment meets. An equation has at most 24 terms: it is
    a subset sum that the search solves in time exponential in their
    number (a second for 30, often more than a minute for 40)."""
    relation = rng.choice((">=", "<=", "="))
    count = rng.randint(20, 24 if relation == "=" else 48)
    names = ["x%d" % i for i in range(1, count + 1)]
    terms = [(m * rng.choice((1, -1)), [(n, rng.random() < 0.5)])
             for m, n in zip(hard_magnitudes(rng, count, rng.random() < 0.5), names)]
    if rng.random() < 0.3:
        c = rng.choice((INT_MAX, 2**30, 12345))
        pair = [(c, [("y", True)]), (-c, [("y", True)])] if rng.random() < 0.5 else \
            [(c, [("y", True)]), (c, [("y", False)])]
        for term in pair:
            terms.insert(rng.randrange(len(terms) + 1), term)
        names.append("y")
    while True:
        assignment = {n: rng.randint(0, 1) for n in names}
        rhs = check_opb.value(terms, assignment)
        rhs += {">=": -rng.randint(0, 2), "<=": rng.randint(0, 2), "=": 0}[relation]
        if INT_MIN <= rhs <= INT_MAX:
            break
    text = " ".join("%+d %s%s" % (c, "" if positive else "~", name)
                    for c, [(name, positive)] in terms)
    return "%s %s %d ;\n" % (text, relation, rhs)


def range_of(coefficients):
    return sum(c for c in coefficients if c < 0), sum(c for c in coefficients if c > 0)


def merged(terms):
    """(constant, coefficients) of the terms once products that never hold
    are dropped, ~x is written 1 - x and the terms over one product are
    merged (the zero ones dropped)."""
    constant, by_product = 0, {}
    for c, literals in terms:
        product = frozenset(literals)
        if len({name for name, _ in product}) < len(product):
            continue  # x and ~x: never holds
        if len(product) == 1 and not next(iter(product))[1]:
            constant += c
            c, product = -c, frozenset({(next(iter(product))[0], True)})
        by_product[product] = by_product.get(product, 0) + c
    return constant, [c for c in by_product.values() if c != 0]


def split_exists(magnitudes):
    """Whether the terms of these magnitudes can be split so that every sum
    stays within 32 bits: the negated ones, below 0, summing to at most
    2^31, the others to at most 2^31 - 1. Exact: every choice for up to 16
    terms; otherwise a modulus under which no sum of a subset reaches the
    wanted range, or every sum of a subset of each half of the terms
    (meeting in the middle) for up to 40 terms. None when it cannot tell."""
    total = sum(magnitudes)
    if total > 2**32 - 1 or any(m > 2**31 for m in magnitudes):
        return False
    least, most = total - INT_MAX, 2**31  # the sum of the negated ones
    if least <= 0:
        return True
    if len(magnitudes) <= 16:
        return any(least <= sum(subset) <= most for r in range(len(magnitudes) + 1)
                   for subset in itertools.combinations(magnitudes, r))
    for q in range(2, 65):
        if most - least + 1 >= q:
            continue
        reached = {0}
        for m in magnitudes:
            reached |= {(r + m) % q for r in reached}
        if not any(v % q in reached for v in range(least, most + 1)):
            return False
    if len(magnitudes) > 40:
        return None

    def subset_sums(ms):
        sums = [0]
        for m in ms:
            sums += [s + m for s in sums]
        return sorted(sums)
    half = len(magnitudes) // 2
    second = subset_sums(magnitudes[half:])
    for a in subset_sums(magnitudes[:half]):
        at = bisect.bisect_left(second, least - a)
        if at < len(second) and a + second[at] <= most:
            return True
    return False


def message_is_true(objective, constraints, where, message):
    """Whether a refusal's message is true of the constraint (1-based) or
    objective it names."""
    if where == "objective":
        if objective is None:
            return False
        constant, coefficients = merged(objective[1])
        lo, hi = range_of(coefficients)
        lo, hi = lo + constant, hi + constant
        if message == TERMS_BEYOND:
            return lo < INT_MIN or hi > INT_MAX
        if message == MINIMISED_LEAST:
            return objective[0] == "min" and lo == INT_MIN and hi <= INT_MAX
        return False
    index = int(where.split()[1]) - 1
    if not 0 <= index < len(constraints):
        return False
    terms = constraints[index][0]
    lo, hi = range_of([c for c, _ in terms])
    if message == TERMS_BEYOND:
        return lo < INT_MIN or hi > INT_MAX
    if message == NEGATED_BEYOND:
        # Negating a literal moves its term to the other side of 0: no choice
        # of sides may fit, for the written terms nor for the merged ones.
        return (split_exists([abs(c) for c, _ in terms]) is False and
                split_exists([abs(c) for c in merged(terms)[1]]) is False)
    if message == NOT_FOUND:
        # The search gives up only beyond EXACT_TERMS terms.
        return (lo < INT_MIN or hi > INT_MAX) and len(terms) > EXACT_TERMS
    return False


def refusal_problems(text, stdout):
    objective, constraints, _ = check_opb.parse_opb(text)
    found = re.search(r"(?m)^c \S+: (objective|constraint \d+): (.*)$", stdout)
    if not found:
        return ["s UNSUPPORTED without a message naming a constraint or the objective"]
    if not message_is_true(objective, constraints, found.group(1), found.group(2)):
        return ["the refusal's message is not true: %s: %s" % (found.group(1), found.group(2))]
    return []


def check_hard(qarn, text, options, workdir):
    """(problems, status lines) of a hard instance: satisfiable, too large
    for brute force; an answer is checked by check_opb.py, a refusal by
    its message."""
    run, instance, output = opb_differential.solve(qarn, text, options, workdir)
    status = [l for l in run.stdout.splitlines() if l.startswith("s ")]
    if run.returncode != 0 or run.stderr:
        return ["exit status %d, stderr %r" % (run.returncode, run.stderr)], status
    if status[-1:] == ["s UNSUPPORTED"]:
        return refusal_problems(text, run.stdout), status
    if status[-1:] != ["s SATISFIABLE"]:
        return ["status %s, expected s SATISFIABLE" % status], status
    report = io.StringIO()
    with contextlib.redirect_stdout(report):
        if check_opb.main([instance, output]) != 0:
            return [report.getvalue() + "check_opb rejects the output"], status
    return [], status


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


HARD_FITS_MERGED = (
    "+83164770 x1 +143442186 x2 +189014880 x3 +223514867 x4 +87296646 x5 +86166844 x6 "
    "+197413605 x7 +144518445 x8 +149858678 x9 +97856421 x10 +235122754 x11 +210707040 x12 "
    "+219063822 x13 +143814415 x14 +195233732 x15 +173561727 x16 +156477642 x17 "
    "+145244563 x18 +246582536 x19 +235947357 x20 +140205805 x21 +173298206 x22 "
    "+210878141 x23 +185467422 x24 +203983013 x25 +17131778 x26 +2147483647 y -2147483647 y "
    ">= 2147483647 ;")


def hard_text(magnitudes):
    return " ".join("+%d x%d" % (m, i) for i, m in enumerate(magnitudes, 1)) + " >= 2147483647 ;"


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
        # The objective's terms merged: a product that never holds, x and ~x.
        ("max: +2147483647 x1 +1 x1 ~x1 ;\n+1 x1 >= 0 ;", "objective", TERMS_BEYOND, False),
        ("max: +2147483647 x1 +1 ~x1 ;\n+1 x1 >= 0 ;", "objective", TERMS_BEYOND, False),
        ("max: +2147483647 x1 +1 x2 x1 +1 x1 x2 ;\n+1 x1 >= 0 ;", "objective", TERMS_BEYOND,
         True),
        ("min: -2147483648 x1 x2 ~x2 +1 x3 ;\n+1 x1 >= 0 ;", "objective", MINIMISED_LEAST, False),
        ("min: -2147483647 x1 -1 ~x1 -1 x2 ;\n+1 x1 >= 0 ;", "objective", MINIMISED_LEAST, True),
        # Hard splits: 26 terms that fit once the y terms cancel; 30 that
        # never do (multiples of 7); 44 that fit.
        (HARD_FITS_MERGED, "constraint 1", NEGATED_BEYOND, False),
        (HARD_FITS_MERGED, "constraint 1", NOT_FOUND, False),
        (hard_text(hard_magnitudes(random.Random(3), 30, False)), "constraint 1", NEGATED_BEYOND,
         True),
        (hard_text(hard_magnitudes(random.Random(3), 44, True)), "constraint 1", NOT_FOUND, True),
        (hard_text(hard_magnitudes(random.Random(3), 40, True)), "constraint 1", NOT_FOUND, False),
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
            hard = i % 10 == 9
            text = hard_instance(rng) if hard else random_instance(rng)
            for options in ([], ["-m"]):
                problems, status = (check_hard if hard else check)(qarn, text, options, workdir)
                if problems:
                    print("instance %d, options %s:\n%s" % (i, options, text))
                    print("\n".join("opb_limits: " + p for p in problems))
                    return 1
            key = ("hard " if hard else "") + status[-1]
            answers[key] = answers.get(key, 0) + 1
    print("opb_limits: %d instances, every answer and refusal right: %s" % (count, answers))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
