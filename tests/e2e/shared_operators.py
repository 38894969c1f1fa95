#!/usr/bin/env python3
"""Solves random small XCSP, C-like or FlatZinc models whose constraints share
differences, sums, products, negations and result variables, and checks
every -d run (all solutions) by brute force.

  shared_operators.py FORMAT QARN [COUNT] [--seed S]
                                  (FORMAT: xcsp, c_like or flatzinc)

The model builder shares identical operator applications and records the
reverse forms of each (x - a = r also as r + a = x and x - r = a), so the
models reuse sub-expressions in both directions: a difference and the sum
that undoes it, the same difference defined twice with different results,
a negation of a negation. Values may be negative (domains within -4..6),
so only qarn is run. FlatZinc models put defines_var on any argument of a
constraint, repeat constraints over the same operands with other results,
and define some introduced variables.

Each model is solved with -s 1 -d, every other one also with -m, and the
output goes to the format's checker, which checks every printed solution
against the instance and compares the printed set with its own brute
force over the declared variables. COUNT (default 200) models; a few
thousand make the long run. Prints the first failing model and exits 1.
"""
import contextlib
import io
import os
import random
import sys
import tempfile
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
for sub in ("xcsp", "c_like", "flatzinc"):
    sys.path.insert(0, os.path.join(HERE, sub))
import check_c_like  # noqa: E402
import check_flatzinc  # noqa: E402
import check_xcsp  # noqa: E402


def small_domain(rng):
    lo = rng.randint(-4, 3)
    return list(range(lo, lo + rng.randint(2, 4)))


class terms:
    """A pool of integer terms over the variables, each (op, operands...),
    grown by applying operators to earlier terms and by the reverse forms
    of earlier terms; Boolean terms are comparisons and their negations."""

    def __init__(self, rng, names):
        self.rng = rng
        self.pool = [("var", n) for n in names] + [("const", rng.randint(0, 5))]

    def pick(self):
        return self.rng.choice(self.pool)

    def grow(self):
        rng = self.rng
        made = [t for t in self.pool if t[0] in ("sub", "add", "neg", "not")]
        if made and rng.random() < 0.5:
            t = rng.choice(made)
            if t[0] == "sub":  # t = p - q: t + q is p, p - t is q
                new = rng.choice((("add", t, t[2]), ("add", t[2], t), ("sub", t[1], t)))
            elif t[0] == "add":  # t = p + q: t - p is q
                new = ("sub", t, rng.choice(t[1:]))
            else:
                new = (t[0], t)
        else:
            op = rng.choice(("sub", "sub", "add", "mul", "neg", "not"))
            if op in ("neg", "not"):
                new = (op, self.pick())
            else:
                new = (op, self.pick(), self.pick())
        self.pool.append(new)
        return new

    def sibling(self, t):
        """A term of t's operator over another first operand and t's second
        one (p - q for t = p' - q): where both name one value, the reverse
        forms of the two meet."""
        if t[0] in ("sub", "add", "mul"):
            return (t[0], self.pick(), t[2])
        return self.grow()

    def boolean(self, depth=2):
        rng = self.rng
        if depth > 1 and rng.random() < 0.25:
            op = rng.choice(("and", "or", "not"))
            if op == "not":
                return ("not", self.boolean(depth - 1))
            return (op, self.boolean(depth - 1), self.boolean(depth - 1))
        op = rng.choice(("eq", "eq", "ne", "lt", "le"))
        a = self.pick()
        return (op, a, self.sibling(a) if rng.random() < 0.4 else self.pick())


def mentioned(t, out):
    if t[0] == "var":
        out.add(t[1])
    elif t[0] != "const":
        for a in t[1:]:
            mentioned(a, out)
    return out


def xcsp_text(t):
    if t[0] in ("var", "const"):
        return str(t[1])
    return "%s(%s)" % (t[0], ",".join(xcsp_text(a) for a in t[1:]))


C_OPS = {"add": "+", "sub": "-", "mul": "*", "and": "&&", "or": "||", "eq": "==", "ne": "!=",
         "lt": "<", "le": "<="}


def c_text(t):
    if t[0] in ("var", "const"):
        return str(t[1])
    if t[0] == "neg":
        return "(-%s)" % c_text(t[1])
    if t[0] == "not":
        return "(!(%s))" % c_text(t[1])
    return "(%s %s %s)" % (c_text(t[1]), C_OPS[t[0]], c_text(t[2]))


def shared_constraints(rng, names, results):
    """Boolean trees whose terms share sub-expressions; the result
    variables are each defined by one or two terms."""
    pool = terms(rng, names)
    for _ in range(rng.randint(2, 5)):
        pool.grow()
    out = []
    for r in results:
        t = pool.grow() if rng.random() < 0.5 else pool.pick()
        out.append(("eq", ("var", r), t))
        if rng.random() < 0.6:
            out.append(("eq", ("var", r), pool.sibling(t) if rng.random() < 0.6 else pool.pick()))
    for _ in range(rng.randint(1, 2)):
        if rng.random() < 0.5:
            pool.grow()
        out.append(pool.boolean())
    rng.shuffle(out)
    return out


def declared(rng):
    """(names of the plain variables, of the result variables, domains)."""
    names = ["x%d" % i for i in range(rng.randint(2, 3))]
    domains = {n: ([0, 1] if rng.random() < 0.15 else small_domain(rng)) for n in names}
    results = ["r%d" % i for i in range(rng.choice((0, 1, 1, 2)))]
    for r in results:
        lo = rng.randint(-8, 0)
        domains[r] = list(range(lo, lo + rng.randint(4, 12)))
    return names, results, domains


def xcsp_model(rng):
    names, results, domains = declared(rng)
    variables = names + results
    predicates, constraints = [], []
    for k, c in enumerate(shared_constraints(rng, names, results)):
        scope = [v for v in variables if v in mentioned(c, set())]
        if not scope:
            continue
        predicates.append('<predicate name="P%d"><parameters>%s</parameters><expression>'
                          '<functional>%s</functional></expression></predicate>'
                          % (k, " ".join("int " + v for v in scope), xcsp_text(c)))
        constraints.append('<constraint name="C%d" arity="%d" scope="%s" reference="P%d">'
                           '<parameters>%s</parameters></constraint>'
                           % (k, len(scope), " ".join(scope), k, " ".join(scope)))
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<instance>",
             '<presentation name="shared"/>', '<domains nbDomains="%d">' % len(variables)]
    lines += ['<domain name="D%s" nbValues="%d">%d..%d</domain>'
              % (v, len(domains[v]), domains[v][0], domains[v][-1]) for v in variables]
    lines += ["</domains>", '<variables nbVariables="%d">' % len(variables)]
    lines += ['<variable name="%s" domain="D%s"/>' % (v, v) for v in variables]
    lines += ["</variables>", '<predicates nbPredicates="%d">' % len(predicates)]
    lines += predicates + ["</predicates>", '<constraints nbConstraints="%d">' % len(constraints)]
    lines += constraints + ["</constraints>", "</instance>"]
    return "\n".join(lines) + "\n"


def c_model(rng):
    names, results, domains = declared(rng)
    lines = []
    for v in names + results:
        d = domains[v]
        lines.append("bool %s;" % v if d == [0, 1] and rng.random() < 0.5
                     else "int {%d:%d} %s;" % (d[0], d[-1], v))
    lines += [c_text(c) + ";" for c in shared_constraints(rng, names, results)]
    return "\n".join(lines) + "\n"


def fzn_model(rng):
    names = ["x%d" % i for i in range(rng.randint(2, 4))]
    domains = {n: small_domain(rng) for n in names}
    lines = ["var %d..%d: %s :: output_var;" % (domains[n][0], domains[n][-1], n) for n in names]
    introduced = 0
    constraints = []

    def operand():
        return rng.choice(names + [str(rng.randint(-2, 3))])

    def result(output=0.6):
        """An output variable, or a new introduced one defined by the caller."""
        nonlocal introduced
        if rng.random() < output:
            return rng.choice(names), False
        introduced += 1
        name = "X_INTRODUCED_%d_" % introduced
        lines.append("var -40..40: %s :: var_is_introduced :: is_defined_var;" % name)
        return name, True

    def add(call, args, defined, operand_defined=False, variables=None):
        """The constraint, annotated with defines_var on one argument now
        and then (any argument, not only the result)."""
        if variables is None:
            variables = [a for a in args if not a.lstrip("-").isdigit()]
        if operand_defined and len(variables) > 1:
            target = rng.choice(variables[:-1])
        elif defined:
            target = args[-1]
        elif variables and rng.random() < 0.5:
            target = rng.choice(variables)
        else:
            target = None
        note = " :: defines_var(%s)" % target if target else ""
        constraints.append("constraint %s(%s)%s;" % (call, ", ".join(args), note))

    for _ in range(rng.randint(2, 5)):
        kind = rng.choice(("int_plus", "int_plus", "int_plus", "int_times", "int_abs",
                           "int_lin_eq", "int_max", "compare", "introduced operand"))
        a, b = operand(), operand()
        if kind == "introduced operand":
            # An introduced X defined as an operand (X + b = t, X * b = t,
            # ...), which stands for another variable.
            x, _ = result(0)
            call = rng.choice(("int_plus", "int_plus", "int_times", "int_max", "int_abs",
                               "int_lin_eq"))
            t = rng.choice(names)
            if call == "int_abs":
                constraints.append("constraint int_abs(%s, %s) :: defines_var(%s);" % (x, t, x))
            elif call == "int_lin_eq":
                constraints.append("constraint int_lin_eq([1, -1, %d], [%s, %s, %s], %d) :: "
                                   "defines_var(%s);" % (rng.choice((-1, 1, 2)), t, x,
                                                         rng.choice(names), rng.randint(-1, 1), x))
            else:
                add(call, [x, b, t], False, True)
            constraints.append("constraint %s(%s, %s);"
                               % (rng.choice(("int_eq", "int_le")), x, rng.choice(names)))
            continue
        if kind == "compare":
            constraints.append("constraint %s(%s, %s);"
                               % (rng.choice(("int_eq", "int_ne", "int_le", "int_lt")),
                                  rng.choice(names), operand()))
            continue
        r, defined = result()
        if kind == "int_abs":
            add(kind, [a, r], defined)
        elif kind == "int_lin_eq":
            # r - a - b = 0 or a + b - r = k over the same operands.
            coefficients = rng.choice(([1, -1, -1], [-1, 1, 1]))
            k = 0 if coefficients[0] == 1 else rng.randint(-1, 1)
            if not (a.lstrip("-").isdigit() or b.lstrip("-").isdigit()) and a != b:
                add(kind, ["[%s]" % ", ".join(map(str, coefficients)), "[%s, %s, %s]" % (r, a, b),
                           str(k)], False, False, [a, b, r])
            else:
                add("int_plus", [a, b, r], defined)
        else:
            add(kind, [a, b, r], defined)
        if kind == "int_plus" and rng.random() < 0.5:
            # The same sum with another result, or the sum undone.
            other, other_defined = result(0.8)
            if rng.random() < 0.5:
                add("int_plus", [a, b, other], other_defined, rng.random() < 0.5)
            else:
                add("int_plus", [other, b, r] if rng.random() < 0.5 else [r, other, a],
                    other_defined)
    lines += constraints
    lines.append("solve satisfy;")
    return "\n".join(lines) + "\n"


def check(fmt, model, output):
    """(exit status, report) of the format's checker."""
    argv = {"xcsp": [model, output],
            "c_like": [model, output, "--all"],
            "flatzinc": [model, output, "--solutions", "all"]}[fmt]
    module = {"xcsp": check_xcsp, "c_like": check_c_like, "flatzinc": check_flatzinc}[fmt]
    if fmt == "flatzinc" and "=====UNSATISFIABLE=====" in open(output).read():
        # The count by enumeration confirms the answer; a model with
        # solutions is checked as all-solution output, which fails.
        parsed = check_flatzinc.Model(open(model).read())
        if check_flatzinc.count_solutions(parsed, check_flatzinc.Checker(parsed)) == 0:
            argv[2:] = ["--unsat"]
    if fmt == "xcsp":
        printed = sum(1 for l in open(output) if l.startswith("v "))
        argv += ["--solutions", str(printed)]
    report = io.StringIO()
    saved = sys.argv
    try:
        with contextlib.redirect_stdout(report), contextlib.redirect_stderr(report):
            if fmt == "flatzinc":  # reads its arguments from sys.argv
                sys.argv = ["check_flatzinc.py"] + argv
                status = module.main()
            else:
                status = module.main(argv)
    except SystemExit as e:
        status = e.code if isinstance(e.code, int) else 1
        report.write(str(e.code) if not isinstance(e.code, int) else "")
    finally:
        sys.argv = saved
    return status or 0, report.getvalue()


FORMATS = {  # name: (generator, options, suffix)
    "xcsp": (xcsp_model, [], ".xml"),
    "c_like": (c_model, ["-F", "c"], ".c"),
    "flatzinc": (fzn_model, ["-F", "fzn"], ".fzn"),
}


def main(argv):
    seed = 46
    if "--seed" in argv:
        at = argv.index("--seed")
        seed = int(argv[at + 1])
        argv = argv[:at] + argv[at + 2:]
    fmt, qarn = argv[0], os.path.abspath(argv[1])
    count = int(argv[2]) if len(argv) > 2 else 200
    generate, format_options, suffix = FORMATS[fmt]
    rng = random.Random(seed)
    outcomes = {"with solutions": 0, "without": 0}
    with tempfile.TemporaryDirectory() as workdir:
        model = os.path.join(workdir, "model" + suffix)
        output = os.path.join(workdir, "output.txt")
        for i in range(count):
            text = generate(rng)
            with open(model, "w") as f:
                f.write(text)
            for options in ([["-d"], ["-d", "-m"]] if i % 2 else [["-d"]]):
                run = subprocess.run([qarn] + format_options + ["-s", "1"] + options + [model],
                                     capture_output=True, text=True, timeout=60)
                with open(output, "w") as f:
                    f.write(run.stdout)
                problems = []
                if run.returncode != 0 or run.stderr:
                    problems.append("exit status %d, stderr %r" % (run.returncode, run.stderr))
                status, report = check(fmt, model, output)
                if status != 0:
                    problems.append("the checker rejects the output:\n" + report)
                if problems:
                    print("model %d (seed %d), options %s:\n%s" % (i, seed, options, text))
                    print("\n".join(problems))
                    print("qarn's output:\n" + run.stdout)
                    return 1
                solved = any(l.startswith(("v ", "----------")) for l in run.stdout.splitlines())
                outcomes["with solutions" if solved else "without"] += 1
    print("%d %s runs agree with brute force: %s" % (sum(outcomes.values()), fmt, outcomes))
    # The mix must give models with solutions and without.
    return 0 if all(outcomes.values()) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
