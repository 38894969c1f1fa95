#!/usr/bin/env python3
"""Optimises random C-like objectives whose values may leave 32 bits and
checks the optimum.

  objective_limits.py QARN [COUNT] [--seed S] [--nested]

An assignment where the objective, or a value it is computed from, has no
32-bit form is no solution; the optimum is over the others. Two kinds of
models, alternately:

- few values: two or three variables, each with a few values placed near
  -2^31, near 0 and near 2^31 - 1 (with holes), an objective of sums,
  differences, products, negations and abs in random written orders (so
  that an intermediate value may leave 32 bits where the whole would not),
  sometimes a constraint. check_c_like.py compares the answer with its
  brute force and checks every printed solution and objective value.
- wide ranges: variables over wide intervals near the limits, each used
  once in a chain of sums and differences with constants. Every node's
  values then form an interval, so the optimum is computed exactly. Such a
  run may improve its solution one step at a time for long: it gets
  WIDE_SECONDS; a run that ends must print the exact optimum, one that
  does not must have printed a first solution (with the run's objective
  value, no better than the optimum) before its time is up.

With --nested, every model is of a third kind, checked like the first:
two or three variables with values near 0, +-2^16 and +-2^31, and an
objective nesting sums, differences, products, powers, abs, negations, ?:,
min and max, whose intermediate ranges may lie wholly beyond 32 bits.

Each model is minimised or maximised, with -s 1 (every third one also with
-m). A few-values run gets FEW_SECONDS. COUNT (default 100) models; a few
thousand make the long run. Prints the first failing model and exits 1.
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_c_like  # noqa: E402

INT_MIN, INT_MAX = -2**31, 2**31 - 1
FEW_SECONDS = 20
WIDE_SECONDS = 2
STOPPED = [0, 0]  # wide runs stopped at their time, ended

# Values near the limits, near the square root of 2^31 and near 0.
ANCHORS = [INT_MIN, -2**30, -46341, -2, 0, 2, 46340, 2**30, INT_MAX - 2]


def values_near(rng, anchors, clusters, offset):
    """1 to clusters runs of one or two values, each starting within offset
    of an anchor."""
    values = set()
    for _ in range(rng.randint(1, clusters)):
        start = rng.choice(anchors) + rng.randint(-offset, offset)
        start = max(INT_MIN, min(INT_MAX, start))
        values.update(v for v in range(start, start + rng.randint(1, 2)) if v <= INT_MAX)
    return sorted(values)


def few_values(rng):
    return values_near(rng, ANCHORS, 3, 1)


def constant(rng):
    return rng.choice([rng.randint(0, 5), rng.choice([46341, 2**30, INT_MAX, 2**31 - 5])])


def tree(rng, names, depth):
    if depth == 0 or rng.random() < 0.25:
        return rng.choice(names) if rng.random() < 0.8 else str(constant(rng))
    op = rng.choice(["+", "-", "*", "+", "-", "neg", "abs"])
    if op == "neg":
        return "-(%s)" % tree(rng, names, depth - 1)
    if op == "abs":
        return "abs(%s)" % tree(rng, names, depth - 1)
    return "(%s %s %s)" % (tree(rng, names, depth - 1), op, tree(rng, names, depth - 1))


def declarations(domains):
    out = []
    for name, values in domains:
        out.append("int {%s} %s;" % (", ".join(str(v) for v in values), name))
    return out


def optimised_model(rng, values, tree_of, depths, constrained):
    """Two or three variables with values(rng) each, an objective
    tree_of(rng, names, depth) minimised or maximised, and with the chance
    constrained a comparison of two variables."""
    names = ["a", "b", "c"][:rng.randint(2, 3)]
    domains = [(n, values(rng)) for n in names]
    goal = rng.choice(["minimize", "maximize"])
    lines = declarations(domains) + ["%s(%s);" % (goal, tree_of(rng, names, rng.randint(*depths)))]
    if rng.random() < constrained:
        x, y = rng.sample(names, 2)
        lines.append("%s %s %s;" % (x, rng.choice(["<=", "!=", ">="]), y))
    return "\n".join(lines) + "\n"


def few_values_model(rng):
    return optimised_model(rng, few_values, tree, (1, 3), 0.4)


# Values near 0, near +-2^16 (whose squares just leave 32 bits) and near the
# limits.
NESTED_ANCHORS = [INT_MIN, -2**16, 0, 2**16, INT_MAX]


def nested_values(rng):
    return values_near(rng, NESTED_ANCHORS, 2, 2)


def nested_tree(rng, names, depth):
    if depth == 0 or rng.random() < 0.2:
        if rng.random() < 0.8:
            return rng.choice(names)
        return str(rng.choice([0, 1, 2, 3, 2**16, INT_MAX]))
    op = rng.choice(["+", "-", "*", "*", "neg", "abs", "pow", "?", "min", "max"])
    sub = lambda: nested_tree(rng, names, depth - 1)
    if op == "neg":
        return "-(%s)" % sub()
    if op == "abs":
        return "abs(%s)" % sub()
    if op == "pow":
        exponent = str(rng.randint(0, 3)) if rng.random() < 0.7 else sub()
        return "pow(%s, %s)" % (sub(), exponent)
    if op == "?":
        comparison = rng.choice(["<", "<=", "==", "!=", ">", ">="])
        return "((%s %s %s) ? %s : %s)" % (sub(), comparison, sub(), sub(), sub())
    if op in ("min", "max"):
        return "%s(%s, %s)" % (op, sub(), sub())
    return "(%s %s %s)" % (sub(), op, sub())


def nested_model(rng):
    return optimised_model(rng, nested_values, nested_tree, (2, 4), 0.3)


def wide_interval(rng):
    lo = rng.choice([INT_MIN, INT_MIN + rng.randint(0, 2**20), -2**30, -rng.randint(0, 2**20)])
    hi = rng.choice([INT_MAX, INT_MAX - rng.randint(0, 2**20), 2**30, rng.randint(0, 2**20)])
    return (lo, hi) if lo <= hi else (hi, lo)


def wide_model(rng):
    """(text, goal, the exact optimum or None when no assignment has a value,
    the variables' ranges, the objective's value at an assignment or None)."""
    names = ["a", "b", "c"][:rng.randint(2, 3)]
    ranges = {n: wide_interval(rng) for n in names}
    lines = ["int {%d:%d} %s;" % (lo, hi, n) for n, (lo, hi) in ranges.items()]
    operands = names[:]
    rng.shuffle(operands)
    if rng.random() < 0.5:
        operands.insert(rng.randint(0, len(operands)), str(constant(rng)))
    def values(operand):
        return ranges[operand] if operand in ranges else (int(operand), int(operand))

    text = operands[0]
    value = values(text)
    ops = [rng.choice("+-") for _ in operands[1:]]

    def evaluate(env):
        v = env[operands[0]] if operands[0] in env else int(operands[0])
        for op, operand in zip(ops, operands[1:]):
            w = env[operand] if operand in env else int(operand)
            v = v + w if op == "+" else v - w
            if not INT_MIN <= v <= INT_MAX:
                return None
        return v

    empty = False
    for op, operand in zip(ops, operands[1:]):
        lo, hi = values(operand)
        if op == "+":
            value = (value[0] + lo, value[1] + hi)
        else:
            value = (value[0] - hi, value[1] - lo)
        # The values with a 32-bit form; the others are no solution.
        value = (max(value[0], INT_MIN), min(value[1], INT_MAX))
        empty = empty or value[0] > value[1]  # no assignment has a value
        text = "(%s %s %s)" % (text, op, operand)
    goal = rng.choice(["minimize", "maximize"])
    lines.append("%s(%s);" % (goal, text))
    if empty:
        optimum = None
    else:
        optimum = value[0] if goal == "minimize" else value[1]
    return "\n".join(lines) + "\n", goal, optimum, ranges, evaluate


def run(qarn, path, flags, seconds):
    """(output, finished, a fault: a run that ended with a status other than
    0 or wrote to stderr, such as a sanitizer report; else None)."""
    try:
        done = subprocess.run([qarn, "-F", "c", "-s", "1"] + flags + [path],
                              capture_output=True, text=True, timeout=seconds)
        fault = None
        if done.returncode != 0 or done.stderr:
            fault = "exit status %d, stderr:\n%s" % (done.returncode, done.stderr)
        return done.stdout, True, fault
    except subprocess.TimeoutExpired as e:
        out = e.stdout or ""
        out = out.decode() if isinstance(out, bytes) else out
        return out[:out.rfind("\n") + 1], False, None  # a line cut by the stop is dropped


def names_of(text):
    return [line.split()[-1].rstrip(";") for line in text.split("\n") if line.startswith("int ")]


def check_wide(out, finished, names, goal, optimum, ranges, evaluate):
    """The problems of a wide-range run: every printed solution lies in the
    ranges, has an objective value and is printed with it, each improves on
    the one before and none beats the optimum; a run that ends has printed
    the optimum (or found none where no assignment has a value), one that
    does not has printed a first solution."""
    problems, printed, last_o = [], [], None
    better = (lambda a, b: a < b) if goal == "minimize" else (lambda a, b: a > b)
    for line in out.split("\n"):
        if line.startswith("o "):
            last_o = int(line[2:])
        if not line.startswith("v "):
            continue
        env = dict(zip(names, (int(w) for w in line[2:].split())))
        value = evaluate(env)
        if any(not ranges[n][0] <= env[n] <= ranges[n][1] for n in names):
            problems.append("%s lies outside the domains" % line)
        elif value is None:
            problems.append("%s: the objective has no 32-bit value there" % line)
        elif value != last_o:
            problems.append("%s: objective %d, printed %s" % (line, value, last_o))
        elif printed and not better(value, printed[-1]):
            problems.append("%s: %d does not improve on %d" % (line, value, printed[-1]))
        elif optimum is not None and better(value, optimum):
            problems.append("%s: %d beats the optimum %d" % (line, value, optimum))
        printed.append(value)
    status = [line for line in out.split("\n") if line.startswith("s ")]
    if finished and optimum is None and (printed or status[-1:] != ["s UNSATISFIABLE"]):
        problems.append("expected s UNSATISFIABLE")
    elif finished and optimum is not None and (status[-1:] != ["s OPTIMUM FOUND"]
                                               or printed[-1:] != [optimum]):
        problems.append("expected the optimum %d" % optimum)
    elif not finished and not printed:
        problems.append("no solution within %s s" % WIDE_SECONDS)
    return problems


def check(qarn, rng, number, folder, nested):
    path = os.path.join(folder, "m.c")
    out_path = os.path.join(folder, "out")
    flags = ["-m"] if number % 3 == 2 else []
    wide = not nested and number % 2 == 1
    if wide:
        text, goal, optimum, ranges, evaluate = wide_model(rng)
    elif nested:
        text = nested_model(rng)
    else:
        text = few_values_model(rng)
    with open(path, "w") as f:
        f.write(text)
    out, finished, fault = run(qarn, path, flags, WIDE_SECONDS if wide else FEW_SECONDS)
    if wide:
        STOPPED[finished] += 1
    with open(out_path, "w") as f:
        f.write(out)
    problems = []
    if fault:
        problems.append(fault)
    elif not wide:
        if not finished:
            problems.append("no answer within %s s" % FEW_SECONDS)
        elif check_c_like.main([path, out_path]) != 0:
            problems.append("check_c_like refuses the output")
    else:
        problems = check_wide(out, finished, names_of(text), goal, optimum, ranges, evaluate)
    if problems:
        print("model %d (%s):\n%s--- output:\n%s" % (number, " ".join(flags), text, out))
        for p in problems:
            print("objective_limits: " + p)
        return False
    return True


def refuses_wrong_outputs():
    """check_wide must refuse outputs that break what it checks."""
    ranges = {"a": (INT_MIN, 0), "b": (INT_MIN, 0)}
    names = ["a", "b"]

    def evaluate(env):
        v = env["a"] + env["b"]
        return v if INT_MIN <= v <= INT_MAX else None

    right = "o -5\nv -5 0\no %d\nv %d 0\ns OPTIMUM FOUND\n" % (INT_MIN, INT_MIN)
    wrong = [
        ("o -5\nv -5 0\ns OPTIMUM FOUND\n", True),                     # not the optimum
        ("o 0\nv %d -1\ns OPTIMUM FOUND\n" % INT_MIN, True),           # no 32-bit value
        ("o -4\nv -5 0\n", False),                                     # wrong objective
        ("o -5\nv -5 0\no -5\nv 0 -5\n", False),                      # no improvement
        ("o 5\nv 5 0\n", False),                                       # outside the domain
        ("", False),                                                    # nothing in time
    ]
    if check_wide(right, True, names, "minimize", INT_MIN, ranges, evaluate):
        return False
    return all(check_wide(out, finished, names, "minimize", INT_MIN, ranges, evaluate)
               for out, finished in wrong)


def main(argv):
    if not refuses_wrong_outputs():
        print("objective_limits: the check of wide runs accepts a wrong output")
        return 1
    seed = 1
    nested = "--nested" in argv
    argv = [a for a in argv if a != "--nested"]
    if "--seed" in argv:
        i = argv.index("--seed")
        seed = int(argv[i + 1])
        argv = argv[:i] + argv[i + 2:]
    qarn = argv[0]
    count = int(argv[1]) if len(argv) > 1 else 100
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as folder:
        for number in range(count):
            if not check(qarn, rng, number, folder, nested):
                return 1
    if nested:
        print("objective_limits: %d nested models checked" % count)
    else:
        print("objective_limits: %d models checked; of the wide ones, %d ended and %d were "
              "stopped after their first solutions" % (count, STOPPED[1], STOPPED[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
