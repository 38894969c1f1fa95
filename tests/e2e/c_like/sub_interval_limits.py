#!/usr/bin/env python3
"""Random sub_interval models at the 32-bit limits, every -d run compared
with brute force over the integers.

  sub_interval_limits.py QARN [COUNT] [--seed S] [--small QARN_SMALL]
                         [--timeout T] [--keep DIR]

Each model declares two or three variables with small holed domains placed
near -2^31, 0 or 2^31 - 1 and states one or two calls
sub_interval(from1, to1, from2, to2[, k]) over them, some negated: k from 0
up to 2^31 - 1 (now and then negative), often chosen so that to1 - k, from1
+ k or from2 + k meets or leaves a limit; from2 and to2 anywhere, the
target [from2, to2] empty too. The meaning is exact: [from1, to1 - k] is
empty or inside [from2, to2], with to1 - k over the integers.

qarn -F c -s N -d must print exactly the assignments that satisfy every
call, each once (s UNSATISFIABLE without one). A model whose calls
FlatZinc's qarn_sub_interval (k = 0), qarn_no_sub_interval and
qarn_no_sub_interval_k express is solved as FlatZinc too, with the same
requirement. With --small, qarn-small must answer the C-like model alike or
end with its out-of-range message and status 1 (a few models keep every
value inside 0..31). A run longer than T seconds (default 30) fails.
COUNT (default 300) models. Prints the first failing model (kept in DIR
with --keep) and exits 1.
"""
import argparse
import collections
import itertools
import os
import random
import subprocess
import sys
import tempfile

LO, HI = -2**31, 2**31 - 1
SMALL_MESSAGE = "small_iset out of range"


def clamp(v):
    return max(LO, min(HI, v))


def holds(call, env):
    """The call (from1, to1, from2, to2, k, negated) at an assignment."""
    f1, t1, f2, t2, k, negated = call
    end = env[t1] - k
    value = end < env[f1] or (f2 <= env[f1] and end <= t2)
    return value != negated


def domain(rng, base):
    """One to four values near base, with holes, within 32 bits."""
    start = clamp(base + rng.randint(-3, 3))
    values = {clamp(start + rng.randint(0, 6)) for _ in range(rng.randint(1, 4))}
    return sorted(values)


def k_value(rng, doms, f1, t1):
    """k: small, near 2^31 - 1 or 2^30, one that puts to1 - k next to from1
    or to -2^31, now and then negative."""
    r = rng.random()
    if r < 0.2:
        return rng.randint(0, 3)
    if r < 0.4:
        return HI - rng.randint(0, 3)
    if r < 0.5:
        return 2**30 + rng.randint(-2, 2)
    if r < 0.7:
        k = rng.choice(doms[t1]) - rng.choice(doms[f1]) + rng.randint(-1, 1)
    elif r < 0.85:
        k = rng.choice(doms[t1]) - LO + rng.randint(-1, 1)
    else:
        return -rng.choice((0, 1, 2, 2**30, HI, 2**31))
    return max(0, min(HI, k))


def target(rng, doms, f1, t1, k):
    """(from2, to2): around from1 and to1 - k, anywhere, or empty."""
    r = rng.random()
    if r < 0.5:
        lo = clamp(rng.choice(doms[f1]) + rng.randint(-1, 1))
        hi = clamp(rng.choice(doms[t1]) - k + rng.randint(-1, 1))
    elif r < 0.75:
        lo, hi = sorted(clamp(rng.choice((LO, 0, HI)) + rng.randint(-3, 3)) for _ in range(2))
    else:
        lo, hi = rng.choice(((HI, LO), (HI, 0), (0, LO), (1, 0), (HI, HI - 1), (LO + 1, LO)))
    return lo, hi


def make_model(rng):
    """(names, domains, calls)."""
    small = rng.random() < 0.1
    names = ["x", "y", "z"][:rng.randint(2, 3)]
    doms = {}
    for n in names:
        if small:
            lo = rng.randint(0, 28)
            doms[n] = sorted({lo + rng.randint(0, 3) for _ in range(rng.randint(1, 3))})
        else:
            doms[n] = domain(rng, rng.choice((LO, LO, 0, HI, HI)))
    calls = []
    for _ in range(rng.randint(1, 2)):
        f1, t1 = rng.choice(names), rng.choice(names)
        if small:
            k = rng.choice((0, 0, 1, 3, 31))
            f2, t2 = sorted(rng.randint(0, 31) for _ in range(2))
            if rng.random() < 0.2:
                f2, t2 = t2 + 1, f2
        else:
            k = k_value(rng, doms, f1, t1)
            f2, t2 = target(rng, doms, f1, t1, k)
        calls.append((f1, t1, f2, t2, k, rng.random() < 0.25))
    return names, doms, calls


def literal(v):
    """v in the C-like language: -2^31 has no literal of its own."""
    return "-2147483647 - 1" if v == LO else str(v)


def c_text(names, doms, calls, rng):
    lines = ["int {%s} %s;" % (", ".join(map(str, doms[n])), n) for n in names]
    for f1, t1, f2, t2, k, negated in calls:
        args = [f1, t1, literal(f2), literal(t2)]
        if k or rng.random() < 0.5:
            args.append(literal(k))
        lines.append("%ssub_interval(%s);" % ("!" if negated else "", ", ".join(args)))
    return "\n".join(lines) + "\n"


def fzn_text(names, doms, calls):
    """The FlatZinc form, or None when a call has no built-in (k != 0, not
    negated)."""
    lines = ["var {%s}: %s :: output_var;" % (", ".join(map(str, doms[n])), n) for n in names]
    for f1, t1, f2, t2, k, negated in calls:
        if not negated and k:
            return None
        if not negated:
            lines.append("constraint qarn_sub_interval(%s, %s, %d, %d);" % (f1, t1, f2, t2))
        elif k == 0:
            lines.append("constraint qarn_no_sub_interval(%s, %s, %d, %d);" % (f1, t1, f2, t2))
        else:
            lines.append("constraint qarn_no_sub_interval_k(%s, %s, %d, %d, %d);"
                         % (f1, t1, f2, t2, k))
    lines.append("solve satisfy;")
    return "\n".join(lines) + "\n"


def c_solutions(output, count):
    """The printed solutions, or None when the output is not an all-solutions
    answer."""
    lines = output.splitlines()
    solutions = [tuple(int(w) for w in l[2:].split()) for l in lines if l.startswith("v ")]
    if any(len(s) != count for s in solutions):
        return None
    if not solutions and "s UNSATISFIABLE" not in lines:
        return None
    return solutions


def fzn_solutions(output, names):
    lines = [l for l in output.splitlines() if l and not l.startswith("%")]
    if lines == ["=====UNSATISFIABLE====="]:
        return []
    if not lines or lines[-1] != "==========":
        return None
    solutions, current = [], {}
    for line in lines[:-1]:
        if line == "----------":
            if sorted(current) != sorted(names):
                return None
            solutions.append(tuple(current[n] for n in names))
            current = {}
            continue
        name, _, value = line.rstrip(";").partition(" = ")
        current[name] = int(value)
    return solutions if not current else None


def compare(solutions, want):
    """None when solutions are exactly want, each once; else the fault."""
    if solutions is None:
        return "no all-solutions answer"
    if len(set(solutions)) != len(solutions):
        return "a solution printed twice"
    if set(solutions) != want:
        wrong = sorted(set(solutions) - want)[:3]
        missing = sorted(want - set(solutions))[:3]
        return ("%d solutions where there are %d (not solutions: %s; missing: %s)"
                % (len(solutions), len(want), wrong, missing))
    return None


def run(program, args, path, timeout):
    try:
        done = subprocess.run([program] + args + [path], capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "no answer within %g s" % timeout
    return done, None


def check_model(i, o, rng, workdir, tally):
    """Solves model i every way that applies; the report of the first
    failing run, or None."""
    names, doms, calls = make_model(rng)
    want = {values for values in itertools.product(*(doms[n] for n in names))
            if all(holds(c, dict(zip(names, values))) for c in calls)}
    seed = str(1 + i % 5)
    texts = {".c": c_text(names, doms, calls, rng), ".fzn": fzn_text(names, doms, calls)}
    runs = [("qarn", o.qarn, ["-F", "c"], ".c")]
    if texts[".fzn"]:
        runs.append(("qarn fzn", o.qarn, ["-F", "fzn"], ".fzn"))
    if o.small:
        runs.append(("qarn-small", o.small, ["-F", "c"], ".c"))
    for what, program, args, suffix in runs:
        path = os.path.join(workdir, "model%d%s" % (i, suffix))
        with open(path, "w") as f:
            f.write(texts[suffix])
        args = args + ["-s", seed, "-d"]
        done, fault = run(program, args, path, o.timeout)
        output = done.stdout if done else ""
        if done and what == "qarn-small" and done.returncode == 1 and \
                SMALL_MESSAGE in output + done.stderr:
            tally["qarn-small refused"] += 1
            continue
        if not fault and (done.returncode != 0 or done.stderr):
            fault = "exit status %d, stderr %r" % (done.returncode, done.stderr)
        if not fault:
            got = fzn_solutions(output, names) if suffix == ".fzn" else \
                c_solutions(output, len(names))
            fault = compare(got, want)
        if fault:
            if o.keep:
                os.makedirs(o.keep, exist_ok=True)
                with open(os.path.join(o.keep, os.path.basename(path)), "w") as f:
                    f.write(texts[suffix])
            return ("model %d (seed %d), %s %s: %s\n%s\noutput:\n%s"
                    % (i, o.seed, what, " ".join(args), fault, texts[suffix], output))
        os.remove(path)
        tally[what + (" with solutions" if want else " without")] += 1
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("qarn")
    ap.add_argument("count", type=int, nargs="?", default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--small")
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--keep")
    o = ap.parse_args()
    rng = random.Random(o.seed)
    tally = collections.Counter()
    with tempfile.TemporaryDirectory() as workdir:
        for i in range(o.count):
            report = check_model(i, o, rng, workdir, tally)
            if report:
                print(report)
                return 1
    print("%d models agree with brute force: %s" % (o.count, dict(sorted(tally.items()))))
    # The mix must give models with solutions and without.
    return 0 if tally["qarn with solutions"] and tally["qarn without"] else 1


if __name__ == "__main__":
    sys.exit(main())
