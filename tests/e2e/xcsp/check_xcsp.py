#!/usr/bin/env python3
"""Checks what qarn printed for an XCSP 2.1 instance, independently of qarn.

  check_xcsp.py INSTANCE OUTPUT [--optimum N] [--solutions N] [--unknown]

The instance is read with Python's own XML parser: domains, variables,
relations (supports, conflicts), predicates in functional syntax, and
constraints over relations, predicates, global:alldifferent and
global:weightedsum (an "Optimize:minimize"/"Optimize:maximize" weighted sum
of one term with coefficient 0 names the objective). Parameters may be
written in the abridged notation or with list, dict, entry, var and i
elements.

Every "v " line must give each variable a value of its domain and satisfy
every constraint (a predicate holds when its value is not 0, under the
program's meanings: xor and iff compare values, x / 0 and x % 0 are 0, pow
as the program computes it, neg wraps); an "o " line before it must give
its objective value. A value without a 32-bit form in a predicate (a sum,
difference, product, abs, pow, div(INT_MIN,-1), or one computed from such
a value) makes the assignment no solution under eq, ne, not, xor, iff,
and, or, as an if's condition and as the predicate's value; under ge, gt,
le, lt it is compared exactly and the assignment is undetermined: the
program may take it as a solution or not. So is one where the branch an if
does not take meets such a value. Printed solutions may be undetermined.
The output must end with an answer: its last "s " line is SATISFIABLE
(with a solution), UNSATISFIABLE (with none) or OPTIMUM FOUND.
--optimum N: the answer is "s OPTIMUM FOUND" and the last solution's value
is N; "s OPTIMUM FOUND" is refused without it.
--solutions N: the run (with -d, which prints no "s " line) printed N
solutions, no two alike.
--unknown: the run gives up: its last "s " line is "s UNKNOWN".
Instances with at most 10^6 assignments are also solved by brute force
here: UNSATISFIABLE is right when no definite solution exists, SATISFIABLE
needs one definite or undetermined; N lies between the best value of the
definite solutions and the best of the definite and undetermined ones
(both included; the first bound is open without a definite solution); a -d
run prints every definite solution.
An instance that Python's XML parser refuses is not checked: the exit
status is then 2 (1 for an output that fails a check).
"""
import itertools
import re
import sys
import xml.etree.ElementTree as ET

TOKEN = re.compile(r"\[|\]|\{|\}|/[A-Za-z]*|[A-Za-z_][A-Za-z0-9_]*|[+-]?\d+")
SYMBOLS = ("nil", "eq", "ne", "ge", "gt", "le", "lt")
KEY_ORDER = {"global:weightedsum": ["coef", "var"]}
INT_MIN, INT_MAX = -2**31, 2**31 - 1
NOT_WELL_FORMED = 2  # the exit status when Python's XML parser refuses the instance


def domain_values(text):
    values = set()
    for token in text.split():
        if ".." in token:
            lo, hi = token.split("..")
            values.update(range(int(lo), int(hi) + 1))
        else:
            values.add(int(token))
    return sorted(values)


def tuples_of(text, arity):
    values = [int(v) for v in re.findall(r"[+-]?\d+", text)]
    return {tuple(values[i:i + arity]) for i in range(0, len(values), arity)}


class Sym:
    def __init__(self, name):
        self.name = name


class Key:
    def __init__(self, name):
        self.name = name


def parameter_items(element, keys):
    """The parameters element as nested Python values: ints, variable
    names (str), lists, dicts and Sym."""
    stack = [[]]

    def text(t):
        for token in TOKEN.findall(t or ""):
            if token == "[" or token == "{":
                stack.append([token])
            elif token == "]" or token == "}":
                close(stack.pop())
            elif token.startswith("/"):
                stack[-1].append(Key(token[1:]))
            elif re.fullmatch(r"[+-]?\d+", token):
                stack[-1].append(int(token))
            else:
                stack[-1].append(token)

    def close(items):
        if items and items[0] == "{":
            stack[-1].append(make_dict(items[1:]))
        else:
            stack[-1].append(items[1:] if items and items[0] == "[" else items)

    def make_dict(items):
        if any(isinstance(i, Key) for i in items):
            d, key = {}, None
            for i in items:
                if isinstance(i, Key):
                    key = i.name
                else:
                    d[key] = i
            return d
        return {k: v for k, v in zip(keys, items) if not (isinstance(v, Sym) and v.name == "nil")}

    def walk(node):
        for child in node:
            tag = child.tag
            if tag == "list":
                stack.append(["["])
                text(child.text)
                walk(child)
                close(stack.pop())
            elif tag == "dict":
                stack.append(["{"])
                text(child.text)
                walk(child)
                close(stack.pop())
            elif tag == "entry":
                stack[-1].append(Key(child.get("key")))
                text(child.text)
                walk(child)
            elif tag == "var":
                stack[-1].append(child.get("name"))
            elif tag == "i":
                stack[-1].append(int(child.text))
            elif tag in SYMBOLS:
                stack[-1].append(Sym(tag))
            text(child.tail)

    text(element.text)
    walk(element)
    return stack[0]


def parse_functional(text, params):
    tokens = re.findall(r"[A-Za-z_][A-Za-z0-9_]*|-?\d+|[(),]", text)
    pos = 0

    def expr():
        nonlocal pos
        token = tokens[pos]
        pos += 1
        if re.fullmatch(r"-?\d+", token):
            return ("int", int(token))
        if token in ("true", "false"):
            return ("int", 1 if token == "true" else 0)
        if pos < len(tokens) and tokens[pos] == "(":
            pos += 1
            args = [expr()]
            while tokens[pos] == ",":
                pos += 1
                args.append(expr())
            assert tokens[pos] == ")"
            pos += 1
            return (token, args)
        return ("param", params.index(token))

    return expr()


def wrap(v):
    return (v + 2**31) % 2**32 - 2**31


def trunc_div(a, b):
    """a / b truncated towards zero; x / 0 is 0."""
    if b == 0:
        return 0
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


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


# The program's meanings: xor and iff compare values (xor(1,2) is 1,
# iff(1,2) is 0), and, or and not read a value other than 0 as true.
ARITHMETIC = {
    "abs": abs, "add": lambda a, b: a + b, "sub": lambda a, b: a - b,
    "mul": lambda a, b: a * b, "div": trunc_div,
    "mod": lambda a, b: a - b * trunc_div(a, b) if b else 0,
    "pow": power, "min": min, "max": max,
}
COMPARISONS = {"ge": lambda a, b: a >= b, "gt": lambda a, b: a > b,
               "le": lambda a, b: a <= b, "lt": lambda a, b: a < b}
EXACT = {  # these make a wide operand impossible
    "eq": lambda a, b: a == b, "ne": lambda a, b: a != b, "xor": lambda a, b: a != b,
    "iff": lambda a, b: a == b, "not": lambda a: not a,
    "and": lambda a, b: bool(a) and bool(b), "or": lambda a, b: bool(a) or bool(b),
}
YES, UNDETERMINED, NO = "yes", "undetermined", "no"


class Evaluation:
    """The values of one predicate at one assignment. A value is a pair
    (v, wide): v is exact and wide tells that v, or a value it was computed
    from, lies outside 32 bits (neg wraps instead: neg(INT_MIN) is INT_MIN).
    A wide value under eq, ne, not, xor, iff, and, or, as an if's condition
    or as the predicate's value makes the assignment impossible
    (ArithmeticError); under ge, gt, le, lt it is compared exactly and the
    answer is undetermined (the program may keep the exact value or find
    no solution), as it is where the branch an if does not take meets a
    wide value or cannot be evaluated."""

    def __init__(self, args):
        self.args, self.undetermined, self.unknown = args, False, False

    def verdict(self, tree):
        """YES, UNDETERMINED or NO: the predicate holds (its value is not 0)."""
        try:
            v, wide = self.value(tree)
        except ArithmeticError:
            return NO
        if wide:
            return NO
        if self.unknown:  # a power too large to compute: either answer
            return UNDETERMINED
        return NO if v == 0 else UNDETERMINED if self.undetermined else YES

    def value(self, tree):
        kind, operands = tree
        if kind == "int":
            return operands, False
        if kind == "param":
            return self.args[operands], False
        if kind == "if":
            condition, wide = self.value(operands[0])
            if wide:
                raise ArithmeticError
            chosen, other = operands[1:] if condition else operands[:0:-1]
            try:
                wide = self.value(other)[1]  # may set self.undetermined: read it after
                self.undetermined |= wide
            except ArithmeticError:
                self.undetermined = True
            return self.value(chosen)
        values = [self.value(a) for a in operands]
        a = [v for v, _ in values]
        wide = any(w for _, w in values)
        if kind == "neg":
            return (-a[0], True) if wide else (wrap(-a[0]), False)
        if kind in EXACT:
            if wide:
                raise ArithmeticError
            return int(EXACT[kind](*a)), False
        if kind in COMPARISONS:
            self.undetermined |= wide
            return int(COMPARISONS[kind](*a)), False
        v = ARITHMETIC[kind](*a)
        if v is None:
            self.unknown = True
            return 0, True
        return v, wide or not INT_MIN <= v <= INT_MAX


def answer(holds):
    return YES if holds else NO


def verdict(checks, a):
    """YES, UNDETERMINED or NO for the assignment a over all constraints."""
    verdicts = {check(a) for _, check in checks}
    return NO if NO in verdicts else UNDETERMINED if UNDETERMINED in verdicts else YES


def flatten(items):
    for i in items:
        if isinstance(i, list):
            yield from flatten(i)
        else:
            yield i


class NotWellFormed(Exception):
    """Python's XML parser refuses the instance."""


def parse_instance(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        raise NotWellFormed(str(e))
    domains = {d.get("name"): domain_values(d.text or "") for d in root.iter("domain")}
    variables = [(v.get("name"), domains[v.get("domain")]) for v in root.iter("variable")]
    relations = {}
    for r in root.iter("relation"):
        relations[r.get("name")] = (r.get("semantics"), tuples_of(r.text or "", int(r.get("arity"))))
    predicates = {}
    for p in root.iter("predicate"):
        params = p.find("parameters").text.split()[1::2]
        functional = p.find("expression/functional")
        predicates[p.get("name")] = parse_functional(functional.text, params)
    checks, objective = [], None
    for c in root.iter("constraint"):
        name, ref, scope = c.get("name"), c.get("reference"), c.get("scope").split()
        ref_key = ref.lower() if ref.startswith("global:") else ref
        params_element = c.find("parameters")
        params = parameter_items(params_element, KEY_ORDER.get(ref_key, [])) \
            if params_element is not None else list(scope)
        if ref in relations:
            semantics, tuples = relations[ref]
            checks.append((name, lambda a, s=scope, sem=semantics, t=tuples:
                           answer((tuple(a[v] for v in s) in t) == (sem == "supports"))))
        elif ref in predicates:
            checks.append((name, lambda a, p=list(flatten(params)), e=predicates[ref]:
                           Evaluation([a[x] if isinstance(x, str) else x for x in p]).verdict(e)))
        elif ref_key == "global:alldifferent":
            checks.append((name, lambda a, s=scope: answer(len({a[v] for v in s}) == len(s))))
        elif ref_key == "global:weightedsum":
            terms, symbol, rhs = params
            if len(terms) == 1 and terms[0]["coef"] == 0 and name.startswith("Optimize:m"):
                objective = ("max" if name.startswith("Optimize:maximize") else "min",
                             terms[0]["var"])
                continue
            compare = {"eq": lambda x, y: x == y, "ge": lambda x, y: x >= y,
                       "gt": lambda x, y: x > y, "le": lambda x, y: x <= y,
                       "lt": lambda x, y: x < y}[symbol.name]
            checks.append((name, lambda a, t=terms, cmp=compare, r=rhs:
                           answer(cmp(sum(d["coef"] * a[d["var"]] for d in t), r))))
        else:
            raise SystemExit("checker: unknown reference %s" % ref)
    return variables, checks, objective


def enumerate_assignments(variables, checks, objective):
    """(definite solutions, undetermined ones, as tuples of values in the
    variables' order, the best definite objective value, the best over
    both), or None when the instance has more than 10^6 assignments."""
    size = 1
    for _, domain in variables:
        size *= len(domain)
    if size > 10 ** 6:
        return None
    names = [n for n, _ in variables]
    found = {YES: [], UNDETERMINED: [], NO: []}
    for values in itertools.product(*[d for _, d in variables]):
        found[verdict(checks, dict(zip(names, values)))].append(values)
    best = loosest = None
    if objective:
        at = names.index(objective[1])
        pick = min if objective[0] == "min" else max
        if found[YES]:
            best = pick(s[at] for s in found[YES])
        if found[YES] or found[UNDETERMINED]:
            loosest = pick(s[at] for s in found[YES] + found[UNDETERMINED])
    return found[YES], found[UNDETERMINED], best, loosest


def brute_force(variables, checks, objective):
    """(number of definite solutions, their best objective value or None),
    or None when the instance has more than 10^6 assignments."""
    brute = enumerate_assignments(variables, checks, objective)
    return (len(brute[0]), brute[2]) if brute else None


def main(argv):
    instance, output = argv[0], argv[1]
    optimum = solutions = None
    unknown = False
    rest = argv[2:]
    while rest:
        if rest[0] == "--unknown":
            unknown = True
            rest = rest[1:]
            continue
        if rest[0] == "--optimum":
            optimum = int(rest[1])
        elif rest[0] == "--solutions":
            solutions = int(rest[1])
        else:
            raise SystemExit("checker: unknown argument " + rest[0])
        rest = rest[2:]
    try:
        variables, checks, objective = parse_instance(instance)
    except NotWellFormed as e:
        print("checker: not well-formed XML: %s" % e)
        return NOT_WELL_FORMED
    names = [n for n, _ in variables]
    lines = open(output).read().split("\n")
    errors = []
    found, last_o = [], None
    for line in lines:
        if line.startswith("o "):
            last_o = int(line[2:])
        if not line.startswith("v "):
            continue
        values = [int(v) for v in line[2:].split()]
        if len(values) != len(names):
            print("checker: %d values for %d variables" % (len(values), len(names)))
            return 1
        a = dict(zip(names, values))
        for (n, domain), v in zip(variables, values):
            if v not in domain:
                errors.append("%s = %d outside its domain" % (n, v))
        for cname, check in checks:
            if check(a) == NO:
                errors.append("constraint %s violated by %s" % (cname, line))
        if objective and last_o is not None and a[objective[1]] != last_o:
            errors.append("o %d but the objective is %d" % (last_o, a[objective[1]]))
        last_o = None
        found.append(a)
    status = [l for l in lines if l.startswith("s ")]
    final = status[-1] if status else None
    brute = enumerate_assignments(variables, checks, objective)
    definite, undetermined, best, loosest = brute if brute else ([], [], None, None)
    if unknown:
        if final != "s UNKNOWN":
            errors.append("expected s UNKNOWN, got %s" % final)
    elif solutions is None:
        if final not in ("s SATISFIABLE", "s UNSATISFIABLE", "s OPTIMUM FOUND"):
            errors.append("no answer: the last status line is %s" % final)
        elif brute and final == "s UNSATISFIABLE" and definite:
            errors.append("%s, but %d solutions exist" % (final, len(definite)))
        elif brute and final != "s UNSATISFIABLE" and not definite + undetermined:
            errors.append("%s, but no solution exists" % final)
        elif brute and objective and final == "s SATISFIABLE":
            errors.append("%s, but the optimum is %s" % (final, best))
    if final == "s SATISFIABLE" and not found:
        errors.append("SATISFIABLE without a solution line")
    if final == "s UNSATISFIABLE" and found:
        errors.append("UNSATISFIABLE after a solution line")
    if brute and found and not definite + undetermined:
        errors.append("solutions printed for an unsatisfiable instance")
    if optimum is not None and final != "s OPTIMUM FOUND":
        errors.append("the known optimum %d is given, but the answer is %s" % (optimum, final))
    if final == "s OPTIMUM FOUND":
        if optimum is None or not objective or not found or found[-1][objective[1]] != optimum:
            errors.append("optimum not confirmed: the last solution does not have the known "
                          "optimum %s" % optimum)
        # The optimum lies between the best definite value and the best
        # value over definite and undetermined solutions.
        lowest, highest = (loosest, best) if objective and objective[0] == "min" \
            else (best, loosest)
        if brute and optimum is not None and not (
                (lowest is None or lowest <= optimum) and (highest is None or optimum <= highest)):
            errors.append("the optimum is %s (%s with undetermined solutions), expected %d"
                          % (best, loosest, optimum))
    if solutions is not None:
        distinct = {tuple(a[n] for n in names) for a in found}
        if len(found) != solutions or len(distinct) != len(found):
            errors.append("%d solutions printed (%d different), expected %d"
                          % (len(found), len(distinct), solutions))
        if brute and not len(definite) <= solutions <= len(definite) + len(undetermined):
            errors.append("%d solutions exist (%d more undetermined), expected %d"
                          % (len(definite), len(undetermined), solutions))
        if brute and set(definite) - distinct:
            errors.append("%d of the %d solutions not printed"
                          % (len(set(definite) - distinct), len(definite)))
    for e in errors:
        print("checker: " + e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
