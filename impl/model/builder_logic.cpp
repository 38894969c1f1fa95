// Equality, difference, reification and the Boolean connectives of the
// model builder. A fixed result is enforced unless the usage makes it say
// nothing (a result of 0 that only implies the expression, a result of 1
// that the expression only implies).
#include <algorithm>

#include "impl/model/ast_builder.h"
#include "impl/model/expression_tree.h"
#include "impl/propagators/difference_propagators.h"
#include "impl/propagators/literal_propagators.h"

namespace qarn {

namespace {

// True only for a set holding exactly one value; the emptiness test comes first, so {} gives false
// and {3} gives true.
bool single_value(const iset& d) { return !d.empty() && d.size() == 1; }

// Node kinds whose value the builder treats as 0 or 1. Callers use this to tie such a node
// straight to a 0/1 variable, and to build any other kind exactly. Every kind not listed returns
// false.
bool boolean_valued(unsigned kind) {
    switch (kind) {
    case xcsp::BOOLEAN:
    case xcsp::LIST: // a predicate call
    case xcsp::F_EQ:
    case xcsp::F_NE:
    case xcsp::F_GE:
    case xcsp::F_GT:
    case xcsp::F_LE:
    case xcsp::F_LT:
    case xcsp::F_NOT:
    case xcsp::F_AND:
    case xcsp::F_OR:
    case xcsp::F_XOR:
    case xcsp::F_IFF:
        return true;
    default:
        return false;
    }
}

// One shared {0,1} set, built on the first call and reused after. The connectives clamp their
// result variable to it, and connect_eq_by_vars tests operands against it.
const iset& zero_one() {
    static const iset d(0, 1);
    return d;
}

} // namespace

// A fixed result adds nothing when only one direction is needed. Under RESULT_IMPLIES a result of
// 0 satisfies the implication by itself; under IMPLIES_RESULT a result of 1 does. Domain {0} with
// RESULT_IMPLIES gives true, while {0,1} gives false under any usage because the result is not
// fixed.
bool AST_builder::vacuous(unsigned result, usage_type usage) const {
    const iset& d = m_solver.domain(result);
    if (!single_value(d))
        return false;
    return (usage == RESULT_IMPLIES && d.min() == 0) || (usage == IMPLIES_RESULT && d.min() == 1);
}

// Handles x == y when x is an integer, a Boolean constant or a plain variable: y's expression is
// built into x's variable in both directions. It returns false for any other x, so the caller can
// retry with the operands swapped before building both sides.
bool AST_builder::connect_if_simple_eq(const var_args& args, const xcsp::AST& x,
                                       const xcsp::AST& y) {
    unsigned v;
    switch (x.getType()) {
    case xcsp::INTEGER:
        v = m_solver.singleton_var(static_cast<const xcsp::ASTInteger&>(x).getValue());
        break;
    case xcsp::BOOLEAN:
        v = m_solver.singleton_var(static_cast<const xcsp::ASTBoolean&>(x).getValue());
        break;
    case xcsp::VAR:
        v = arg_var(args, x);
        break;
    default:
        return false;
    }
    // find gives the class representative, so y is tied to the variable that currently stands for
    // x and not to a merged-away one.
    connect_expr(args, classes().find(v), y, BOTH_WAYS);
    return true;
}

// Handles x != y when x has a known value c: an integer, a Boolean constant, or a variable whose
// class domain holds one value. It returns false when c is unknown, or when y is neither
// Boolean-valued nor a plain variable.
bool AST_builder::connect_if_simple_ne(const var_args& args, const xcsp::AST& x,
                                       const xcsp::AST& y) {
    int c;
    switch (x.getType()) {
    case xcsp::INTEGER:
        c = static_cast<const xcsp::ASTInteger&>(x).getValue();
        break;
    case xcsp::BOOLEAN:
        c = static_cast<const xcsp::ASTBoolean&>(x).getValue();
        break;
    case xcsp::VAR: {
        const iset& d = m_solver.domain(classes().find(arg_var(args, x)));
        if (!single_value(d))
            return false;
        c = d.min();
        break;
    }
    default:
        return false;
    }
    // A Boolean-valued y differs from c in {0,1} only by being 1 - c; for example, c = 0 ties y to
    // 1. The unsigned cast sends a negative c above 1, so only 0 and 1 pass. Any other c is
    // already met, yet true is still returned.
    if (boolean_valued(y.getType())) {
        if (static_cast<unsigned>(c) <= 1) // else y, 0 or 1, differs from c anyway
            connect_expr(args, classes().find(m_solver.singleton_var(1 - c)), y, BOTH_WAYS);
        return true;
    }
    // For a plain variable y the value c is struck from its domain; for example, {1,2,3} with c =
    // 2 leaves {1,3}. A domain left empty marks the model unsatisfiable before the domain is
    // stored.
    if (y.getType() == xcsp::VAR) {
        const unsigned v = classes().find(arg_var(args, y));
        iset d(m_solver.domain(v));
        d.erase(iset::range_type(c, c));
        if (d.empty())
            mark_unsat();
        m_solver.set_var_domain(v, std::move(d), -1);
        return true;
    }
    return false;
}

// Links result to (left == right) when is_eq is set, and to (left != right) otherwise. The result
// is clamped to {0,1} first. A fixed result decides whether the operands must be equal (1 with ==,
// or 0 with !=) or must differ. The cheap constant or variable forms are tried in both operand
// orders before anything general is built.
void AST_builder::connect_eq(const var_args& args, unsigned result, bool is_eq,
                             const xcsp::AST& expr, usage_type usage) {
    intersect_variable(zero_one(), result);
    const iset& d = m_solver.domain(result);
    if (d.empty() || vacuous(result, usage))
        return;
    const xcsp::AST& left = *expr.getArg(0);
    const xcsp::AST& right = *expr.getArg(1);
    bool must_equal = false, must_differ = false;
    if (single_value(d)) {
        if ((d.min() == 1) == is_eq) {
            if (connect_if_simple_eq(args, left, right) || connect_if_simple_eq(args, right, left))
                return;
            must_equal = true;
        } else {
            if (connect_if_simple_ne(args, left, right) || connect_if_simple_ne(args, right, left))
                return;
            must_differ = true;
        }
    }
    // Both operands are built in both directions. When they must be equal, a is passed for right
    // in place of NO_VARIABLE.
    const unsigned a = expression_to_variable(args, left, NO_VARIABLE, BOTH_WAYS);
    const unsigned b = expression_to_variable(args, right, must_equal ? a : NO_VARIABLE, BOTH_WAYS);
    connect_eq_by_vars(result, is_eq, must_equal, must_differ, a, b, usage);
}

// Picks the cheapest encoding, in this order. The same class, or equal single values, fixes the
// truth. Operands already known to differ fix the opposite truth. A required equality merges the
// two variables, and a required difference separates them. Otherwise the general form is posted
// for both directions, or for one.
void AST_builder::connect_eq_by_vars(unsigned result, bool is_eq, bool must_equal,
                                     bool must_differ, unsigned a, unsigned b, usage_type usage) {
    a = classes().find(a);
    b = classes().find(b);
    const iset& da = m_solver.domain(a);
    const iset& db = m_solver.domain(b);
    if (a == b || (single_value(da) && single_value(db) && da.min() == db.min())) {
        connect_to(result, m_solver.singleton_var(is_eq ? 1 : 0), usage);
    } else if (are_ne(a, b)) {
        connect_to(result, m_solver.singleton_var(is_eq ? 0 : 1), usage);
    } else if (must_equal) {
        equate_variables(a, b);
    } else if (must_differ) {
        differentiate_variables(a, b);
    } else if (usage == BOTH_WAYS) {
        // With 0/1 operands the relation is a parity. For ==, a xor b xor result must be 1: a = b
        // = 1 with result 1 sums to 3, which is odd. For !=, result equals a xor b, so the three
        // must xor to 0.
        if (zero_one().contains_all_of(da) && zero_one().contains_all_of(db)) {
            connect_parity({a, b, result}, is_eq);
        } else {
            // Operands that are not 0/1 get an equality propagator; for != it is fed the negation
            // of result.
            const unsigned r = is_eq ? result : var_not_var(result, BOTH_WAYS);
            add_constraint<is_equal_propagator>(3) << r << a << b;
        }
    } else {
        // s is the result value that satisfies the one-sided link alone: 1 when only the relation
        // implies the result, 0 otherwise. For RESULT_IMPLIES with ==, this gives "result is 0 or
        // a equals b". Each of the four usage and relation pairs picks equal or not-equal by the
        // test below.
        const iset s(usage == IMPLIES_RESULT ? 1 : 0);
        if (is_eq == (usage == RESULT_IMPLIES))
            add_constraint<literal_or_equal_propagator>(3, s) << result << a << b;
        else
            add_constraint<literal_or_neq_propagator>(3, s) << result << a << b;
    }
}

// Returns a variable for x != y. Only a pair of plain variables is cached, keyed by the unordered
// pair, so x != y and y != x share one variable. Any other operands get a fresh auxiliary variable
// on each call.
unsigned AST_builder::ne_to_var(const var_args& args, const xcsp::AST& expr, unsigned result,
                                usage_type usage) {
    const xcsp::AST& left = *expr.getArg(0);
    const xcsp::AST& right = *expr.getArg(1);
    if (left.getType() != xcsp::VAR || right.getType() != xcsp::VAR) {
        const unsigned v = full_aux_var("_internal_subexpression_");
        connect_expr(args, v, expr, usage);
        return v;
    }
    unsigned lo = arg_var(args, left), hi = arg_var(args, right);
    // Ordering the pair makes the cache key the same whichever operand comes first.
    if (hi < lo)
        std::swap(lo, hi);
    // An absent entry is inserted with variable 0, which this method treats as "no variable yet";
    // its usage is overwritten below.
    auto& entry = m_reification_cache.try_emplace({lo, hi}, BOTH_WAYS, 0u).first->second;
    unsigned old = NO_VARIABLE;
    // A cached variable is reused when it was built both ways or with the same usage. Otherwise
    // the entry is raised to BOTH_WAYS. A caller-supplied result is built both ways and merged
    // with the old variable; without one, a new variable is made further down.
    if (entry.second != 0) {
        if (entry.first == BOTH_WAYS || entry.first == usage)
            return entry.second;
        entry.first = BOTH_WAYS;
        if (result != NO_VARIABLE) {
            const unsigned v = entry.second;
            entry.second = result;
            connect_expr(args, result, expr, BOTH_WAYS);
            equate_variables(v, result);
            return result;
        }
        old = entry.second;
    } else {
        entry.first = usage;
        if (result != NO_VARIABLE) {
            entry.second = result;
            connect_expr(args, result, expr, usage);
            return result;
        }
    }
    // u is BOTH_WAYS after a raise, else the caller's usage.
    const usage_type u = entry.first;
    const unsigned v = add_auxiliary_var("_internal_" + var_name(lo) + "_ne_" + var_name(hi),
                                         operator_connectivity::everything());
    // connect_expr may grow the cache: look the entry up again.
    m_reification_cache[{lo, hi}].second = v;
    connect_expr(args, v, expr, u);
    // Merging the old variable with the new one gives earlier users of the old variable the full
    // two-way link.
    if (old != NO_VARIABLE)
        equate_variables(old, v);
    return v;
}

unsigned AST_builder::expression_to_bool_var(const var_args& args, const xcsp::AST& expr,
                                             usage_type usage) {
    // A one-sided bound on an integer value says nothing of its truth: such
    // an operand is built exactly.
    const unsigned v = expression_to_variable(args, expr, NO_VARIABLE,
                                              boolean_valued(expr.getType()) ? usage : BOTH_WAYS);
    // An operand with an empty domain makes the model unsatisfiable. A constant 0 is still
    // returned so callers always get a variable.
    if (m_solver.domain(v).empty()) {
        mark_unsat();
        return m_solver.singleton_var(0);
    }
    return truth_of(v);
}

// Flattens nested nodes of the same kind into one operand list; for example, or(or(a,b),c) gives
// [a,b,c]. The recursion goes as deep as the nesting.
void AST_builder::insert_descendants(const xcsp::AST& expr, unsigned kind,
                                     std::vector<const xcsp::AST*>& list) {
    for (int i = 0; i < expr.nbArg(); ++i) {
        const xcsp::AST* a = expr.getArg(i);
        if (static_cast<unsigned>(a->getType()) == kind)
            insert_descendants(*a, kind, list);
        else
            list.push_back(a);
    }
}

// Builds every flattened operand as a truth variable, then simplifies the list. An operand that
// decides the connective replaces the whole list with the deciding constant. An operand that
// cannot change the connective is dropped. Duplicates are removed last.
void AST_builder::collect_operands(std::vector<unsigned>& vars, const xcsp::AST& expr,
                                   const var_args& args, usage_type usage, bool disjunction) {
    std::vector<const xcsp::AST*> operands;
    insert_descendants(expr, expr.getType(), operands);
    for (const xcsp::AST* op : operands)
        vars.push_back(expression_to_bool_var(args, *op, usage));
    for (std::size_t i = 0; i < vars.size();) {
        vars[i] = classes().find(vars[i]);
        const iset& d = m_solver.domain(vars[i]);
        // always_false means the domain is exactly {0}. A domain such as {1,2} is always true,
        // since 0 is absent.
        const bool always_true = !d.contains(0);
        const bool always_false = !always_true && single_value(d);
        if (disjunction ? always_true : always_false) { // decides the connective
            vars.assign(1, m_solver.singleton_var(disjunction ? 1 : 0));
            break;
        }
        // The last entry is moved into slot i without advancing i, so the moved entry is examined
        // next.
        if (always_true || always_false) { // says nothing
            vars[i] = vars.back();
            vars.pop_back();
            continue;
        }
        ++i;
    }
    // Sorting puts equal representatives side by side, so unique can drop repeats; a or a keeps
    // one a.
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
}

// Thin wrappers that fix the deciding value: a true operand decides or, and a false operand
// decides and.
void AST_builder::collect_or_vars(std::vector<unsigned>& vars, const xcsp::AST& expr,
                                  const var_args& args, usage_type usage) {
    collect_operands(vars, expr, args, usage, true);
}

void AST_builder::collect_and_vars(std::vector<unsigned>& vars, const xcsp::AST& expr,
                                   const var_args& args, usage_type usage) {
    collect_operands(vars, expr, args, usage, false);
}

// Clamps result to {0,1} and links it to the disjunction. A result fixed to 0 ties every disjunct
// to 0. A result fixed to 1 only needs some disjunct true, so operands are built RESULT_IMPLIES.
// When every operand was dropped as false, the first clause reduces to "result is 0".
void AST_builder::connect_or(const var_args& args, unsigned result, const xcsp::AST& expr,
                             usage_type usage) {
    const iset& d = intersect_variable(zero_one(), result);
    if (d.empty() || vacuous(result, usage))
        return;
    const bool fixed = single_value(d);
    if (fixed && d.min() == 0) { // every disjunct false
        const unsigned zero = m_solver.singleton_var(0);
        for (int i = 0; i < expr.nbArg(); ++i)
            connect_expr(args, zero, *expr.getArg(i), BOTH_WAYS);
        return;
    }
    const bool is_true = fixed && d.min() == 1;
    std::vector<unsigned> vars;
    collect_or_vars(vars, expr, args, is_true ? RESULT_IMPLIES : usage);
    // The clause "d1 or ... or dn or not result" encodes that the result implies the disjunction.
    if (usage != IMPLIES_RESULT) { // d1 or ... or dn or not result
        std::vector<unsigned> clause_vars(vars);
        std::vector<iset> sets(vars.size(), iset(1));
        clause_vars.push_back(result);
        sets.emplace_back(0);
        insert_clause(clause_vars.data(), sets.data(), clause_vars.size());
    }
    // Each "result or not di" clause encodes that di implies the result. The clauses are skipped
    // when the result is already true or only the forward direction is used.
    if (!is_true && usage != RESULT_IMPLIES)
        for (unsigned v : vars)
            insert_clause(result, iset(1), v, iset(0));
}

// Mirror of connect_or. A result fixed to 1 makes every conjunct true. A result fixed to 0 only
// needs some conjunct false, so operands are built IMPLIES_RESULT. When every operand was dropped
// as true, the first clause reduces to "result is 1".
void AST_builder::connect_and(const var_args& args, unsigned result, const xcsp::AST& expr,
                              usage_type usage) {
    const iset& d = intersect_variable(zero_one(), result);
    if (d.empty() || vacuous(result, usage))
        return;
    const bool fixed = single_value(d);
    if (fixed && d.min() == 1) { // every conjunct true
        // A Boolean node is tied to 1 directly; any other is true when not 0.
        const unsigned one = m_solver.singleton_var(1);
        for (int i = 0; i < expr.nbArg(); ++i) {
            const xcsp::AST& a = *expr.getArg(i);
            if (boolean_valued(a.getType()))
                connect_expr(args, one, a, BOTH_WAYS);
            else
                intersect_variable(iset(1), expression_to_bool_var(args, a, BOTH_WAYS));
        }
        return;
    }
    const bool is_false = fixed && d.min() == 0;
    std::vector<unsigned> vars;
    collect_and_vars(vars, expr, args, is_false ? IMPLIES_RESULT : usage);
    // The clause "not c1 or ... or not cn or result" encodes that the conjunction implies the
    // result.
    if (usage != RESULT_IMPLIES) { // not c1 or ... or not cn or result
        std::vector<unsigned> clause_vars(vars);
        std::vector<iset> sets(vars.size(), iset(0));
        clause_vars.push_back(result);
        sets.emplace_back(1);
        insert_clause(clause_vars.data(), sets.data(), clause_vars.size());
    }
    // Each "not result or ci" clause encodes that the result implies ci. The clauses are skipped
    // when the result is already false or only the backward direction is used.
    if (!is_false && usage != IMPLIES_RESULT)
        for (unsigned v : vars)
            insert_clause(result, iset(0), v, iset(1));
}

} // namespace qarn
