#!/usr/bin/env python3
"""Solves random small C-like or XCSP models built from the constructs
whose meaning is easy to get wrong, checks qarn's answers by brute force
and holds qarn-small to them.

  constructs_differential.py FORMAT QARN QARN_SMALL [COUNT] [--seed S]
                                         (FORMAT: c_like or xcsp)

The constructs: a bare integer expression as a constraint (it holds where
it is not 0); C-like all_diff negated, reified or under a connective, an if
or a comparison; sub_interval with and without k, positive and negated;
!overlap; XCSP xor and iff (values compared); division and remainder by 0
(0), pow on negative exponents and on 0 ** 0 (0); if, neg and differences
whose values may leave 0..31. Each model is solved with -s 1, for the
first solution (or the optimum) and with -d for all solutions, and qarn's
output is checked by the format's checker, whose brute force confirms the
answer, the solutions and the optimum. qarn-small must print qarn's answer
lines with qarn's exit status, or refuse before any answer with the
set's out-of-range message and status 1 (a value may leave 0..31); where
qarn refuses a construct (a conditional overlap or sub_interval), qarn-small
must refuse it alike. Prints the first failing model and exits 1; else
counts of answers and refusals.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_OF_RANGE = "small_iset out of range"


def random_domain(rng):
    """A few values, mostly within 0..7, now and then negative ones."""
    lo = rng.choice((0, 0, 0, 1, 2, -2))
    size = rng.randint(2, 4)
    if rng.random() < 0.7:
        return list(range(lo, lo + size))
    return sorted(set(rng.randint(lo, lo + 6) for _ in range(size)))


class generator:
    """Random expressions over named variables; `form` writes an operator
    with its operands in the format's syntax."""

    def __init__(self, rng, names, form, booleans):
        self.rng, self.names, self.form, self.booleans = rng, names, form, booleans

    def leaf(self):
        rng = self.rng
        if rng.random() < 0.25:
            return self.form("const", rng.choice((0, 1, 2, 3, 5, 29)))
        return self.form("var", rng.choice(self.names))

    def integer(self, depth):
        rng = self.rng
        if depth <= 0 or rng.random() < 0.25:
            return self.leaf()
        op = rng.choice(("add", "sub", "mul", "div", "mod", "neg", "abs", "min", "max", "pow",
                         "if", "if"))
        if op in ("neg", "abs"):
            return self.form(op, self.integer(depth - 1))
        if op == "if":
            return self.form("if", self.boolean(depth - 1), self.integer(depth - 1),
                             self.integer(depth - 1))
        if op == "pow":
            # Powers stay within 32 bits: a branch an if does not take may
            # still have to hold a value.
            base = self.form("var", rng.choice(self.names)) if rng.random() < 0.7 else \
                self.form("const", rng.choice((0, 1, 2, 3)))
            exponent = self.form("const", rng.randint(0, 3)) if rng.random() < 0.5 else \
                self.form("neg", self.form("var", rng.choice(self.names))) \
                if rng.random() < 0.5 else self.form("var", rng.choice(self.names))
            return self.form("pow", base, exponent)
        return self.form(op, self.integer(depth - 1), self.integer(depth - 1))

    def boolean(self, depth):
        rng = self.rng
        r = rng.random()
        if depth > 0 and r < 0.25:
            op = rng.choice(self.booleans)
            if op == "not":
                return self.form("not", self.boolean(depth - 1))
            return self.form(op, self.boolean(depth - 1), self.boolean(depth - 1))
        if depth > 0 and r < 0.35:
            return self.integer(depth - 1)  # an integer read as a truth value
        if r < 0.45 and "all_diff" in self.booleans:
            return self.all_diff(depth)
        op = rng.choice(("eq", "ne", "lt", "le", "gt", "ge"))
        return self.form(op, self.integer(depth - 1), self.integer(depth - 1))

    def all_diff(self, depth):
        rng = self.rng
        args = [self.integer(depth - 1) if rng.random() < 0.2 else self.leaf()
                for _ in range(rng.randint(1, 3))]
        return self.form("all_diff", *args)


# ---- C-like

C_SYMBOLS = {"add": "+", "sub": "-", "mul": "*", "div": "/", "mod": "%", "and": "&&",
             "or": "||", "eq": "==", "ne": "!=", "lt": "<", "le": "<=", "gt": ">", "ge": ">="}


def c_form(op, *args):
    if op in ("const", "var"):
        return str(args[0])
    if op in ("min", "max", "pow", "abs", "all_diff", "sub_interval", "overlap"):
        return "%s(%s)" % (op, ", ".join(args))
    if op == "if":
        return "(%s ? %s : %s)" % args
    if op == "not":
        return "!(%s)" % args[0]
    if op == "neg":
        return "-(%s)" % args[0]
    return "(%s %s %s)" % (args[0], C_SYMBOLS[op], args[1])


def c_model(rng):
    n = rng.randint(2, 4)
    names = ["x%d" % i for i in range(n)]
    lines = []
    for name in names:
        if rng.random() < 0.2:
            lines.append("bool %s;" % name)
        else:
            d = random_domain(rng)
            lines.append("int {%s} %s;" % (", ".join(map(str, d)), name))
    gen = generator(rng, names, c_form, ("and", "or", "not", "all_diff"))
    objective = rng.random() < 0.2
    if objective:
        lines.append("%s(%s);" % (rng.choice(("minimize", "maximize")),
                                  gen.integer(2) if rng.random() < 0.7 else gen.boolean(2)))
    for _ in range(rng.randint(1, 3)):
        kind = rng.choice(("boolean", "boolean", "integer", "all_diff", "sub_interval",
                           "overlap"))
        if kind == "boolean":
            text = gen.boolean(rng.randint(1, 3))
        elif kind == "integer":
            text = gen.integer(rng.randint(1, 3))
        elif kind == "all_diff":
            call = gen.all_diff(1)
            text = rng.choice((call, "!" + call, "%s == %s" % (rng.choice(names), call),
                               "%s || %s" % (call, gen.boolean(1)),
                               "(%s ? %s : %s)" % (gen.boolean(1), call, gen.leaf())))
        elif kind == "sub_interval":
            x, y = rng.sample(names, 2)
            lo = rng.randint(0, 3)
            args = [x, y, str(lo), str(lo + rng.randint(0, 3))]
            if rng.random() < 0.6:
                args.append(str(rng.randint(-1, 3)))
            text = rng.choice(("", "!")) + c_form("sub_interval", *args)
        else:
            x, y = rng.sample(names, 2)
            text = "!" + c_form("overlap", x, str(rng.randint(0, 3)), y, str(rng.randint(0, 3)))
        lines.append(text + ";")
    return "\n".join(lines) + "\n", objective


def c_checks(output, options, objective, model):
    return ["--all"] if "-d" in options else []


# ---- XCSP 2.1

def x_form(op, *args):
    if op in ("const", "var"):
        return str(args[0])
    return "%s(%s)" % (op, ",".join(args))


def xcsp_model(rng):
    n = rng.randint(2, 4)
    names = ["X%d" % i for i in range(n)]
    domains = {name: random_domain(rng) for name in names}
    predicates, constraints = [], []
    for k in range(rng.randint(1, 3)):
        scope = rng.sample(names, rng.randint(2, min(3, n)))
        gen = generator(rng, scope, x_form, ("and", "or", "not", "xor", "iff", "xor", "iff"))
        body = gen.integer(rng.randint(1, 3)) if rng.random() < 0.3 else \
            gen.boolean(rng.randint(1, 3))
        predicates.append('<predicate name="P%d"><parameters>%s</parameters><expression>'
                          '<functional>%s</functional></expression></predicate>'
                          % (k, " ".join("int " + v for v in scope), body))
        constraints.append('<constraint name="C%d" arity="%d" scope="%s" reference="P%d">'
                           '<parameters>%s</parameters></constraint>'
                           % (k, len(scope), " ".join(scope), k, " ".join(scope)))
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<instance>",
             '<presentation name="random"/>', '<domains nbDomains="%d">' % n]
    lines += ['<domain name="D%s" nbValues="%d">%s</domain>'
              % (v, len(domains[v]), " ".join(map(str, domains[v]))) for v in names]
    lines += ["</domains>", '<variables nbVariables="%d">' % n]
    lines += ['<variable name="%s" domain="D%s"/>' % (v, v) for v in names]
    lines += ["</variables>", '<predicates nbPredicates="%d">' % len(predicates)]
    lines += predicates + ["</predicates>", '<constraints nbConstraints="%d">' % len(constraints)]
    lines += constraints + ["</constraints>", "</instance>"]
    return "\n".join(lines) + "\n", False


def xcsp_checks(output, options, objective, model):
    if "-d" in options:
        return ["--solutions", str(len(re.findall(r"(?m)^v ", output)))]
    return []


FORMATS = {  # name: (generator, option -F, suffix, checker arguments)
    "c_like": (c_model, ["-F", "c"], ".c", c_checks),
    "xcsp": (xcsp_model, [], ".xml", xcsp_checks),
}


def answer_lines(text):
    """Status, objective and solution lines, and the message of a refused
    construct (its comment after "s UNSUPPORTED")."""
    lines = text.splitlines()
    kept = [l for l in lines if l.startswith(("s ", "v ", "o ")) or not l.startswith(("c", "d "))]
    if "s UNSUPPORTED" in lines:
        kept += lines[lines.index("s UNSUPPORTED") + 1:]
    return kept


def main(argv):
    seed = 47
    if "--seed" in argv:
        at = argv.index("--seed")
        seed = int(argv[at + 1])
        argv = argv[:at] + argv[at + 2:]
    fmt, qarn, qarn_small = argv[0], os.path.abspath(argv[1]), os.path.abspath(argv[2])
    count = int(argv[3]) if len(argv) > 3 else 200
    generate, format_options, suffix, checks = FORMATS[fmt]
    checker = os.path.join(HERE, fmt, "check_%s.py" % fmt)
    rng = random.Random(seed)
    tally = {}
    with tempfile.TemporaryDirectory() as workdir:
        model = os.path.join(workdir, "model" + suffix)
        output = os.path.join(workdir, "output.txt")
        for i in range(count):
            text, objective = generate(rng)
            with open(model, "w") as f:
                f.write(text)
            for options in ([[]] if objective else [[], ["-d"]]):
                command = format_options + ["-s", "1"] + options + [model]
                big, small = [subprocess.run([program] + command, capture_output=True, text=True,
                                             timeout=60) for program in (qarn, qarn_small)]
                problems = []
                if big.returncode != 0 or big.stderr:
                    problems.append("qarn: exit status %d, stderr %r" % (big.returncode, big.stderr))
                unsupported = "s UNSUPPORTED" in big.stdout.splitlines()
                refused = small.returncode == 1 and OUT_OF_RANGE in small.stdout and \
                    not any(l.startswith(("s ", "v ", "o ")) for l in small.stdout.splitlines())
                alike = (small.returncode, answer_lines(small.stdout), small.stderr) == \
                    (big.returncode, answer_lines(big.stdout), big.stderr)
                if not (alike or refused):
                    problems.append("qarn-small neither answers as qarn nor refuses: exit "
                                    "status %d, stderr %r, output:\n%s"
                                    % (small.returncode, small.stderr, small.stdout))
                if not unsupported:
                    with open(output, "w") as f:
                        f.write(big.stdout)
                    checked = subprocess.run(
                        [sys.executable, checker, model, output] +
                        checks(big.stdout, options, objective, model),
                        capture_output=True, text=True)
                    if checked.returncode != 0:
                        problems.append("the checker rejects qarn's output:\n" + checked.stdout +
                                        checked.stderr)
                if problems:
                    print("model %d, options %s:\n%s" % (i, options, text))
                    print("\n".join(problems))
                    print("qarn's output:\n" + big.stdout)
                    return 1
                status = "UNSUPPORTED" if unsupported else \
                    next((s for s in ("UNSATISFIABLE", "OPTIMUM FOUND", "SATISFIABLE")
                          if re.search(r"(?m)^s %s" % s, big.stdout)),
                         "SATISFIABLE" if "\nv " in big.stdout else "none")
                key = status + (", qarn-small refused" if refused else "")
                tally[key] = tally.get(key, 0) + 1
    print("%d %s runs checked by brute force, qarn-small alike or refused: %s"
          % (sum(tally.values()), fmt, dict(sorted(tally.items()))))
    # The mix must hold satisfiable and unsatisfiable models, answers of
    # qarn-small and its refusals.
    kinds = " ".join(tally)
    return 0 if all(k in kinds for k in ("UNSATISFIABLE", "SATISFIABLE", "refused")) and \
        any("refused" not in k for k in tally) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
