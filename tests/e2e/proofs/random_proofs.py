#!/usr/bin/env python3
"""Proofs of random small XCSP, FlatZinc and C-like models whose domains the
model builder narrows, checked against brute force.

  random_proofs.py QARN [COUNT] [--seed S]

Each model has a few variables over sets within 0..5 and constraints that
merge variables (x = y), fix them (x = k, a one-variable support table),
make them differ, bound a sum or keep them ordered, and two-variable
support tables (XCSP). Every model is solved with -G -p, with and without
-m: the answer must be the brute force's, a solution must satisfy the model,
and a refutation must either be accepted by check_proof.py with every stated
initial domain holding the declared one, or be one "no proof: ..." line with
no step. The same run with -V must end with status 0 and print no check
message. Prints how often each kind of outcome happened; exits 1 on the
first failure, printing the model.
"""
import itertools
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_proof  # noqa: E402

# Kinds of constraint, with weights: fixing ones are rare, as they often
# empty a domain while the model is built.
KINDS = (("eq", 2), ("ne", 8), ("fix", 1), ("sum_ne", 2), ("lt", 2), ("table", 2),
         ("unary_table", 1))


def random_model(rng, fmt):
    n = rng.randint(4, 7)
    domains = [sorted(rng.sample(range(6), rng.randint(2, 4))) for _ in range(n)]
    constraints = []
    kinds = [k for k, w in KINDS for _ in range(w) if fmt == "xcsp" or "table" not in k]
    pairs = [p for p in itertools.permutations(range(n), 2)]
    rng.shuffle(pairs)
    for a, b in pairs[:rng.randint(4, 14)]:
        if (b, a) in [c[1] for c in constraints]:
            continue  # one constraint per pair of variables
        kind = rng.choice(kinds)
        if kind in ("fix", "unary_table"):
            constraints.append((kind, (a,), rng.randint(0, 5)))
        elif kind == "sum_ne":
            constraints.append((kind, (a, b), rng.randint(0, 10)))
        elif kind == "table":
            tuples = sorted(set((rng.randint(0, 5), rng.randint(0, 5))
                                for _ in range(rng.randint(1, 6))))
            constraints.append((kind, (a, b), tuples))
        else:
            constraints.append((kind, (a, b), None))
    return domains, constraints


def holds(constraint, x):
    kind, vs, k = constraint
    if kind == "eq":
        return x[vs[0]] == x[vs[1]]
    if kind == "ne":
        return x[vs[0]] != x[vs[1]]
    if kind in ("fix", "unary_table"):
        return x[vs[0]] == k
    if kind == "sum_ne":
        return x[vs[0]] + x[vs[1]] != k
    if kind == "lt":
        return x[vs[0]] < x[vs[1]]
    return (x[vs[0]], x[vs[1]]) in k


def satisfiable(domains, constraints):
    return any(all(holds(c, x) for c in constraints) for x in itertools.product(*domains))


def name(v):
    return "x%d" % v


def write_c(domains, constraints):
    lines = ["int {%s} %s;" % (",".join(map(str, d)), name(v)) for v, d in enumerate(domains)]
    ops = {"eq": "==", "ne": "!=", "lt": "<"}
    for kind, vs, k in constraints:
        if kind in ops:
            lines.append("%s %s %s;" % (name(vs[0]), ops[kind], name(vs[1])))
        elif kind == "fix":
            lines.append("%s == %d;" % (name(vs[0]), k))
        else:
            lines.append("%s + %s != %d;" % (name(vs[0]), name(vs[1]), k))
    return "\n".join(lines) + "\n"


def write_fzn(domains, constraints):
    lines = ["var {%s}: %s :: output_var;" % (",".join(map(str, d)), name(v))
             for v, d in enumerate(domains)]
    for kind, vs, k in constraints:
        if kind in ("eq", "ne", "lt"):
            lines.append("constraint int_%s(%s, %s);" % (kind, name(vs[0]), name(vs[1])))
        elif kind == "fix":
            lines.append("constraint int_eq(%s, %d);" % (name(vs[0]), k))
        else:
            lines.append("constraint int_lin_ne([1,1],[%s,%s],%d);"
                         % (name(vs[0]), name(vs[1]), k))
    return "\n".join(lines + ["solve satisfy;"]) + "\n"


def write_xcsp(domains, constraints):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<instance>",
           '<presentation name="random"/>', '<domains nbDomains="%d">' % len(domains)]
    for v, d in enumerate(domains):
        out.append('<domain name="D%d" nbValues="%d">%s</domain>'
                   % (v, len(d), " ".join(map(str, d))))
    out.append("</domains>")
    out.append('<variables nbVariables="%d">' % len(domains))
    out += ['<variable name="%s" domain="D%d"/>' % (name(v), v) for v in range(len(domains))]
    out.append("</variables>")
    relations, constraint_lines = [], []
    predicates = {"eq": "eq(P0,P1)", "ne": "ne(P0,P1)", "lt": "lt(P0,P1)",
                  "fix": "eq(P0,P1)", "sum_ne": "ne(add(P0,P1),P2)"}
    for i, (kind, vs, k) in enumerate(constraints):
        scope = " ".join(name(v) for v in vs)
        if kind in ("table", "unary_table"):
            tuples = k if kind == "table" else [(k,)]
            relations.append('<relation name="R%d" arity="%d" nbTuples="%d" '
                             'semantics="supports">%s</relation>'
                             % (i, len(vs), len(tuples),
                                "|".join(" ".join(map(str, t)) for t in tuples)))
            constraint_lines.append('<constraint name="C%d" arity="%d" scope="%s" '
                                    'reference="R%d"/>' % (i, len(vs), scope, i))
            continue
        params = scope + ("" if k is None else " %d" % k)
        constraint_lines.append('<constraint name="C%d" arity="%d" scope="%s" reference="P_%s">'
                                '<parameters>%s</parameters></constraint>'
                                % (i, len(vs), scope, kind, params))
    if relations:
        out.append('<relations nbRelations="%d">' % len(relations))
        out += relations
        out.append("</relations>")
    used = sorted(set(kind for kind, _, _ in constraints if kind in predicates))
    if used:
        out.append('<predicates nbPredicates="%d">' % len(used))
        for kind in used:
            params = "int P0 int P1" + (" int P2" if kind == "sum_ne" else "")
            out.append('<predicate name="P_%s"><parameters>%s</parameters><expression>'
                       '<functional>%s</functional></expression></predicate>'
                       % (kind, params, predicates[kind]))
        out.append("</predicates>")
    out.append('<constraints nbConstraints="%d">' % len(constraints))
    out += constraint_lines
    out += ["</constraints>", "</instance>"]
    return "\n".join(out) + "\n"


WRITERS = {"xcsp": (write_xcsp, ".xml"), "fzn": (write_fzn, ".fzn"), "c": (write_c, ".c")}


def answer_and_solution(fmt, out, n):
    """("unsat" | "sat" | None, the solution's values or None)."""
    if fmt == "fzn":
        if "=====UNSATISFIABLE=====" in out:
            return "unsat", None
        values = dict(re.findall(r"^(x\d+) = (-?\d+);$", out, re.M))
        if "\n----------\n" in out and len(values) == n:
            return "sat", [int(values[name(v)]) for v in range(n)]
        return None, None
    if "\ns UNSATISFIABLE\n" in out:
        return "unsat", None
    m = re.search(r"^v ([-\d ]*)$", out, re.M)
    if "\ns SATISFIABLE\n" in out and m:
        return "sat", [int(t) for t in m.group(1).split()]
    return None, None


def run(program, fmt, path, options):
    p = subprocess.run([program, "-F", fmt] + options + [path], capture_output=True, text=True,
                       timeout=60)
    return p.returncode, p.stdout + p.stderr


def check_model(program, fmt, path, domains, constraints, outcomes):
    """A failure's description, or None."""
    expected = "sat" if satisfiable(domains, constraints) else "unsat"
    declared = check_proof.instance_domains(path)
    prefix = "%" if fmt == "fzn" else "c"
    for options in (["-s", "1"], ["-s", "1", "-m"]):
        status, out = run(program, fmt, path, options + ["-G", "-p"])
        answer, solution = answer_and_solution(fmt, out, len(domains))
        if status != 0 or answer != expected:
            return "%s: status %d, answer %s, not %s\n%s" % (options, status, answer, expected,
                                                              out)
        if answer == "sat":
            if any(solution[v] not in d for v, d in enumerate(domains)) or \
                    not all(holds(c, solution) for c in constraints):
                return "%s: the solution %s breaks the model\n%s" % (options, solution, out)
            continue
        reasons = re.findall(r"^%s no proof: (.*)$" % re.escape(prefix), out, re.M)
        has_steps = any(l.startswith(check_proof.PROOF_START) for l in out.split("\n"))
        if reasons:
            if len(reasons) != 1 or has_steps:
                return "%s: a no-proof line and proof steps\n%s" % (options, out)
            outcome = "no proof: " + reasons[0]
        else:
            faults = check_proof.check(out, instance=declared)
            if faults:
                return "%s: proof rejected: %s\n%s" % (options, "; ".join(faults), out)
            outcome = "proof accepted" + (", deriving a narrowing from an equality"
                                          if re.search(r"^constraint\[\d+\]\(\w+==\w+\)$", out,
                                                       re.M) else "")
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        status, out = run(program, fmt, path, options + ["-G", "-V"])
        if status != 0 or answer_and_solution(fmt, out, len(domains))[0] != "unsat" or \
                re.search(r"^(clause\[|Resolution|Initial domain|No step|resolve\[)", out, re.M):
            return "%s -V: status %d\n%s" % (options, status, out)
        if reasons and "%s no proof: %s; nothing was validated\n" % (prefix, reasons[0]) not in out:
            return "%s -V: expected the no-proof line\n%s" % (options, out)
    return None


def main(argv):
    args, seed = [], 1
    i = 0
    while i < len(argv):
        if argv[i] == "--seed":
            seed = int(argv[i + 1])
            i += 2
            continue
        args.append(argv[i])
        i += 1
    if len(args) not in (1, 2):
        print("usage: random_proofs.py QARN [COUNT] [--seed S]")
        return 2
    program = os.path.abspath(args[0])
    count = int(args[1]) if len(args) == 2 else 100
    rng = random.Random(seed)
    outcomes = {}
    with tempfile.TemporaryDirectory() as tmp:
        for k in range(count):
            for fmt in ("xcsp", "fzn", "c"):
                domains, constraints = random_model(rng, fmt)
                writer, ext = WRITERS[fmt]
                path = os.path.join(tmp, "model%d%s" % (k, ext))
                with open(path, "w") as f:
                    f.write(writer(domains, constraints))
                failure = check_model(program, fmt, path, domains, constraints, outcomes)
                if failure:
                    print("FAIL (%s model %d):\n%s\n%s" % (fmt, k, open(path).read(), failure))
                    return 1
    for outcome, n in sorted(outcomes.items()):
        print("%5d refutations: %s" % (n, outcome))
    if not outcomes.get("proof accepted"):
        print("FAIL: no refutation was proven")
        return 1
    print("all %d models of each format answered right" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
