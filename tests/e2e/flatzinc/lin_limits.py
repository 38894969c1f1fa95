#!/usr/bin/env python3
"""Random FlatZinc models with values near -2^31 and 2^31-1, one linear,
division or modulo constraint each, compared with a brute-force count.

  lin_limits.py QARN COUNT [--seed S] [--keep DIR]

Each model has a few variables with small domains near the 32-bit limits
(or near 0), every one printed, and one of int_lin_eq, int_lin_le,
int_lin_ne, their _reif forms (with a Boolean variable or a constant),
bool_lin_eq, bool_lin_le, int_div or int_mod (whose divisor may be 0),
sometimes defining its result (defines_var), and sometimes with a term
s = x0 + x1 that int_plus defines (an expression in the linear constraint).
qarn -F fzn -s 1 -d must print exactly the assignments that satisfy the
constraint over mathematical integers (FlatZinc's meaning: a zero divisor
fails), each once, or refuse the model ("% UNSUPPORTED", "=====UNKNOWN=====")
with a message that names the constraint and its position, as
"% int_lin_ne at <stdin>:2:12: ...".
A wrong count, a wrong or repeated solution or any other answer fails: the
model is printed (and kept in DIR with --keep) and the exit status is 1.
Prints how many models were answered and refused, per constraint.
"""
import argparse
import collections
import itertools
import os
import random
import re
import subprocess
import sys

LO, HI = -2**31, 2**31 - 1


def near(rng):
    """A value near one of the limits, near 0, or anywhere."""
    base = rng.choice([LO, HI, LO // 2, HI // 2, 0, LO + 5000, HI - 5000])
    return max(LO, min(HI, base + rng.randint(-6, 6) * rng.choice([1, 1, 1, 1000])))


def domain(rng):
    """A list of one to three values, sorted, within 32 bits."""
    if rng.random() < 0.5:
        lo = near(rng)
        lo = min(lo, HI - 2)
        return list(range(lo, lo + rng.randint(1, 3)))
    return sorted({near(rng) for _ in range(rng.randint(1, 3))})


def coefficient(rng):
    r = rng.random()
    if r < 0.7:
        return rng.choice([-3, -2, -1, 1, 2, 3])
    if r < 0.8:
        return 0
    return rng.choice([LO, -HI, HI, HI // 2, LO // 2 + 1, 65536, -65537])


def fzn_domain(values):
    if values[-1] - values[0] + 1 == len(values):
        return "%d..%d" % (values[0], values[-1])
    return "{%s}" % ", ".join(map(str, values))


def div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def linear_model(rng, kind):
    """(text, variables with domains, predicate over an assignment)."""
    boolean = kind.startswith("bool_")
    n = rng.randint(1, 4)
    names = ["x%d" % i for i in range(n)]
    doms = {x: ([0, 1] if boolean else domain(rng)) for x in names}
    # Sometimes s = x0 + x1, defined by int_plus (so an expression in the
    # linear constraint), its declared domain possibly one value short.
    prefix, sum_domain = "", None
    if not boolean and n >= 2 and rng.random() < 0.3:
        lo = max(LO, min(doms["x0"]) + min(doms["x1"]))
        hi = min(HI, max(doms["x0"]) + max(doms["x1"]))
        if lo > hi:
            lo, hi = LO, HI
        if lo < hi and rng.random() < 0.3:
            lo, hi = (lo + 1, hi) if rng.random() < 0.5 else (lo, hi - 1)
        sum_domain = (lo, hi)
        prefix = ("var %d..%d: s :: is_defined_var :: var_is_introduced;\n"
                  "constraint int_plus(x0, x1, s) :: defines_var(s);\n" % (lo, hi))
        names = names + ["s"]
    terms = []
    for _ in range(rng.randint(1, 4)):
        if not boolean and rng.random() < 0.1:
            terms.append((coefficient(rng), near(rng)))  # a constant term
        else:
            terms.append((coefficient(rng), rng.choice(names)))
    names = [x for x in names if x != "s"]
    def value(t, env):
        if t == "s":
            return env["x0"] + env["x1"]
        return env[t] if isinstance(t, str) else t
    total = lambda env: sum(a * value(t, env) for a, t in terms)
    def in_sum_domain(env):
        return not sum_domain or sum_domain[0] <= env["x0"] + env["x1"] <= sum_domain[1]
    # The limit near a reachable sum, or near a limit.
    env = {x: rng.choice(d) for x, d in doms.items()}
    c = max(LO, min(HI, total(env) + rng.randint(-2, 2))) if rng.random() < 0.7 else near(rng)
    relation = kind.split("_")[2]
    holds = {"eq": lambda s: s == c, "le": lambda s: s <= c, "ne": lambda s: s != c}[relation]
    reif = kind.endswith("_reif")
    args = "[%s], [%s], %d" % (", ".join(str(a) for a, _ in terms),
                               ", ".join(str(t) for _, t in terms), c)
    if reif:
        r = rng.choice(["r", "r", "true", "false"])
        if r == "r":
            doms["r"] = [0, 1]
            pred = lambda env: int(holds(total(env))) == env["r"]
        else:
            pred = lambda env, want=(r == "true"): holds(total(env)) == want
        args += ", " + r
    else:
        pred = lambda env: holds(total(env))
    checked = lambda env: in_sum_domain(env) and pred(env)
    if reif and r == "r" and rng.random() < 0.3:
        return (prefix + "constraint %s(%s) :: defines_var(r);\n" % (kind, args), doms, checked,
                "r")
    return prefix + "constraint %s(%s);\n" % (kind, args), doms, checked, None


def division_model(rng, kind):
    doms = {"a": domain(rng) if rng.random() < 0.5 else list(range(-3, 4)),
            "b": sorted(set([0] + rng.sample(range(-3, 4), rng.randint(0, 3))))}
    doms["q"] = (list(range(-4, 5)) if rng.random() < 0.5 else domain(rng))
    a = rng.choice(["a", "a", str(rng.choice(doms["a"]))])
    b = rng.choice(["b", "b", "b", "0", str(rng.randint(-3, 3))])
    value = lambda t, env: env[t] if t in env else int(t)
    def pred(env):
        x, y = value(a, env), value(b, env)
        if y == 0:
            return False
        r = div(x, y) if kind == "int_div" else x - y * div(x, y)
        return r == env["q"]
    if rng.random() < 0.3:
        return ("constraint %s(%s, %s, q) :: defines_var(q);\n" % (kind, a, b), doms, pred,
                "q")
    return "constraint %s(%s, %s, q);\n" % (kind, a, b), doms, pred, None


KINDS = ["int_lin_eq", "int_lin_le", "int_lin_ne", "int_lin_eq_reif", "int_lin_le_reif",
         "int_lin_ne_reif", "bool_lin_eq", "bool_lin_le", "int_div", "int_mod"]


def make_model(rng):
    kind = rng.choice(KINDS)
    if kind in ("int_div", "int_mod"):
        constraint, doms, pred, defined = division_model(rng, kind)
    else:
        constraint, doms, pred, defined = linear_model(rng, kind)
    text = ""
    for x in sorted(doms):
        extra = " :: is_defined_var :: var_is_introduced" if x == defined else ""
        if x == "r" or kind.startswith("bool_"):
            text += "var bool: %s :: output_var%s;\n" % (x, extra)
        else:
            text += "var %s: %s :: output_var%s;\n" % (fzn_domain(doms[x]), x, extra)
    text += constraint + "solve satisfy;\n"
    return kind, text, doms, pred


def expected(doms, pred):
    names = sorted(doms)
    found = set()
    for values in itertools.product(*(doms[x] for x in names)):
        env = dict(zip(names, values))
        if pred(env):
            found.add(tuple(values))
    return names, found


def parse(output, names):
    """('refused' | 'solutions', list of solutions) or None when malformed
    (a refusal whose message does not name a constraint at its position
    among them)."""
    lines = [l for l in output.splitlines() if l and not l.startswith("%")]
    if "% UNSUPPORTED" in output.splitlines() and lines == ["=====UNKNOWN====="]:
        comments = output.splitlines()
        message = comments[comments.index("% UNSUPPORTED") + 1:][:1]
        if not message or not re.match(r"% [a-z_]+ at <stdin>:\d+:\d+: ", message[0]):
            return None
        return "refused", []
    if lines == ["=====UNSATISFIABLE====="]:
        return "solutions", []
    if not lines or lines[-1] != "==========":
        return None
    solutions, current = [], {}
    for line in lines[:-1]:
        if line == "----------":
            if sorted(current) != names:
                return None
            solutions.append(tuple(current[x] for x in names))
            current = {}
            continue
        name, _, value = line.rstrip(";").partition(" = ")
        current[name] = {"true": 1, "false": 0}.get(value, None)
        if current[name] is None:
            current[name] = int(value)
    return ("solutions", solutions) if not current else None


def refuses_unnamed_refusals():
    """parse must accept a refusal that names the constraint and its
    position, and no other."""
    named = ("% UNSUPPORTED\n% int_lin_ne at <stdin>:2:12: its sum ranges too far beyond 32 "
             "bits to be posted as weighted sums\n=====UNKNOWN=====\n")
    unnamed = "% UNSUPPORTED\n% Limit of weightedsum is overflowing\n=====UNKNOWN=====\n"
    return parse(named, []) == ("refused", []) and parse(unnamed, []) is None


def main():
    if not refuses_unnamed_refusals():
        print("lin_limits: parse accepts a refusal that names no constraint")
        return 1
    ap = argparse.ArgumentParser()
    ap.add_argument("qarn")
    ap.add_argument("count", type=int)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep")
    ap.add_argument("--timeout", type=float, default=60)
    o = ap.parse_args()
    rng = random.Random(o.seed)
    answered, refused = collections.Counter(), collections.Counter()
    for k in range(o.count):
        kind, text, doms, pred = make_model(rng)
        names, want = expected(doms, pred)
        run = subprocess.run([o.qarn, "-F", "fzn", "-s", "1", "-d"], input=text.encode(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=o.timeout)
        got = parse(run.stdout.decode(errors="replace"), names) if run.returncode == 0 else None
        bad = None
        if got is None:
            bad = "unexpected output (status %d)" % run.returncode
        elif got[0] == "refused":
            refused[kind] += 1
        elif len(got[1]) != len(set(got[1])):
            bad = "a solution printed twice"
        elif set(got[1]) != want:
            bad = "%d solutions where there are %d" % (len(set(got[1])), len(want))
        else:
            answered[kind] += 1
        if bad:
            print("model %d: %s\n%s%s" % (k, bad, text, run.stdout.decode(errors="replace")))
            if o.keep:
                os.makedirs(o.keep, exist_ok=True)
                with open(os.path.join(o.keep, "lin_limits_%d.fzn" % k), "w") as f:
                    f.write(text)
            return 1
    for kind in KINDS:
        print("%-16s answered %5d  refused %5d" % (kind, answered[kind], refused[kind]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
