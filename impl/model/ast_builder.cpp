// The model builder's core: dispatch by node kind, classes of equal
// variables and recorded differences, clauses, auxiliary variables,
// evaluation on a solution and tree copying; operator nodes and the
// arithmetic nodes the registry does not know (neg, pow, min, max, if).
#include "impl/model/ast_builder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "impl/model/expression_tree.h"
#include "impl/propagators/abs_propagators.h"
#include "impl/propagators/clause_propagator.h"
#include "impl/propagators/difference_propagators.h"
#include "impl/propagators/element_propagators.h"
#include "impl/propagators/equal_propagator.h"
#include "impl/propagators/minmax_propagators.h"
#include "impl/propagators/neq_propagators.h"
#include "impl/propagators/power_propagator.h"

namespace qarn {

namespace {

// A solver's current least values as a valuation of the tree's variables.
class solver_var_values : public xcsp::VariableValuation {
public:
    // Holds a reference to the solver, so the valuation must not outlive it; the tree's variable
    // indexes are read as solver variable numbers.
    explicit solver_var_values(const solver& s) : m_solver(s) {}
    // Each variable's value is the least value of its current domain; an index past var_count
    // throws out_of_range instead of reading past the domains.
    int getVarValue(unsigned index) const override {
        if (index >= m_solver.var_count())
            throw std::out_of_range("solver_var_values: no such variable");
        return m_solver.domain(index).min();
    }

private:
    const solver& m_solver;
};

// Maps the three usages to evaluation directions: BOTH_WAYS to exact, RESULT_IMPLIES to at most,
// IMPLIES_RESULT to at least.
eval_type eval_type_of_usage(AST_builder::usage_type usage) {
    switch (usage) {
    case AST_builder::BOTH_WAYS:
        return EVAL_EXACT;
    case AST_builder::RESULT_IMPLIES:
        return EVAL_AT_MOST;
    case AST_builder::IMPLIES_RESULT:
        return EVAL_AT_LEAST;
    }
    // Reached only for a value outside the three named usages.
    return EVAL_NONE;
}

// The inverse of eval_type_of_usage. EVAL_EXACT and EVAL_NONE both map to BOTH_WAYS, so only the
// three usages survive a round trip.
AST_builder::usage_type usage_of_eval_type(eval_type t) {
    return t == EVAL_AT_MOST    ? AST_builder::RESULT_IMPLIES
           : t == EVAL_AT_LEAST ? AST_builder::IMPLIES_RESULT
                                : AST_builder::BOTH_WAYS;
}

// True only for a singleton domain; the empty test comes first so an empty set never counts.
bool one_value(const iset& d) { return !d.empty() && d.size() == 1; }

// Declared ahead because evaluate_tree and evaluate_call call each other.
int evaluate_call(const xcsp::AST& e, const xcsp::VariableValuation& values);

// Evaluation under the propagators' conventions; wraps where no 32-bit
// value exists (such a node was not constrained by the search) and then
// sets *wrapped when given. A negation's wrap is its meaning, not a loss.
int evaluate_tree(const xcsp::AST& e, const xcsp::VariableValuation& values,
                  bool* wrapped = nullptr) {
    // Each child is evaluated recursively and widened to 64 bits, and the same wrapped flag is
    // passed down, so a wrap anywhere below marks the whole tree.
    auto arg = [&](int i) -> std::int64_t { return evaluate_tree(*e.getArg(i), values, wrapped); };
    // Keeps the low 32 bits and flags a wrap when they differ from the 64-bit value. Example:
    // INT_MAX + 1 = 2147483648 keeps -2147483648, which differs, so *wrapped is set.
    auto wrap32 = [wrapped](std::int64_t v) {
        const int w = static_cast<int>(static_cast<std::uint32_t>(v));
        if (wrapped && w != v)
            *wrapped = true;
        return w;
    };
    switch (e.getType()) {
    case xcsp::F_NEG:
        // Negation truncates without flagging: -INT_MIN comes back as INT_MIN.
        return static_cast<int>(static_cast<std::uint32_t>(-arg(0)));
    case xcsp::F_ABS: {
        const std::int64_t a = arg(0);
        // abs(INT_MIN) is 2147483648 in 64 bits, so it wraps to INT_MIN and is flagged.
        return wrap32(a < 0 ? -a : a);
    }
    case xcsp::F_ADD:
        return wrap32(arg(0) + arg(1));
    case xcsp::F_SUB:
        return wrap32(arg(0) - arg(1));
    case xcsp::F_MUL:
        // Both factors hold 32-bit values, so their product fits in 64 bits and wrap32 sees the
        // exact value.
        return wrap32(arg(0) * arg(1));
    case xcsp::F_DIV: {
        const std::int64_t a = arg(0), b = arg(1);
        // A zero divisor gives 0 with no flag. INT_MIN / -1 = 2147483648 wraps and is flagged. The
        // quotient truncates toward zero: -7 / 2 = -3.
        return b == 0 ? 0 : wrap32(a / b);
    }
    case xcsp::F_MOD: {
        const std::int64_t a = arg(0), b = arg(1);
        // A zero divisor gives 0. The remainder takes the sign of the dividend: -7 % 2 = -1.
        return b == 0 ? 0 : wrap32(a % b);
    }
    case xcsp::F_POW: {
        // Both operands are narrowed to int before the propagator's own power evaluation; its long
        // long result is then wrapped like any other.
        const long long p = pow_propagator::evaluate(static_cast<int>(arg(0)),
                                                     static_cast<int>(arg(1)));
        return wrap32(p);
    }
    case xcsp::F_IF:
        // Only the chosen branch is evaluated, so a wrap in the other branch is never flagged. The
        // casts lose nothing because each child returned an int.
        return arg(0) != 0 ? static_cast<int>(arg(1)) : static_cast<int>(arg(2));
    case xcsp::F_MIN:
        // The minimum or maximum of two int values is one of them, so no wrap is possible here.
        return static_cast<int>(std::min(arg(0), arg(1)));
    case xcsp::F_MAX:
        return static_cast<int>(std::max(arg(0), arg(1)));
    case xcsp::F_EQ:
    case xcsp::F_IFF: // built as an equality, like eq
        // Comparisons yield 0 or 1.
        return arg(0) == arg(1);
    case xcsp::F_NE:
    case xcsp::F_XOR: // built as a difference, like ne
        return arg(0) != arg(1);
    case xcsp::F_GE:
        return arg(0) >= arg(1);
    case xcsp::F_GT:
        return arg(0) > arg(1);
    case xcsp::F_LE:
        return arg(0) <= arg(1);
    case xcsp::F_LT:
        return arg(0) < arg(1);
    // not is 1 exactly when its argument is 0. and and or read any nonzero value as true and
    // short-circuit, so a right operand skipped this way reports no wrap.
    case xcsp::F_NOT:
        return arg(0) == 0;
    case xcsp::F_AND:
        return arg(0) != 0 && arg(1) != 0;
    case xcsp::F_OR:
        return arg(0) != 0 || arg(1) != 0;
    case xcsp::LIST:
        // List nodes are predicate calls and go to evaluate_call.
        return evaluate_call(e, values);
    default:
        // Leaves such as variables, integers and booleans evaluate through the tree's own value
        // method against the same valuation.
        return e.value(values); // leaves
    }
}

// The truth of a predicate call: all_diff(x...); sub_interval(from1, to1,
// from2, to2[, k]), [from1, to1 - k] empty or inside [from2, to2];
// overlap(start1, len1, start2, len2), [start1, start1 + len1) and
// [start2, start2 + len2) overlap.
int evaluate_call(const xcsp::AST& e, const xcsp::VariableValuation& values) {
    // Only a list whose first element is a VAR node is read as a call, with that node's name as
    // the predicate; anything else falls back to the node's own value.
    const xcsp::AST* head = e.nbArg() > 0 ? e.getArg(0) : nullptr;
    if (!head || head->getType() != xcsp::VAR)
        return e.value(values);
    const std::string& name = static_cast<const xcsp::ASTVar*>(head)->name();
    std::vector<std::int64_t> a;
    // The arguments after the head are evaluated without a wrap flag, which is why range_of_tree
    // gives a call every value.
    for (int i = 1; i < e.nbArg(); ++i)
        a.push_back(evaluate_tree(*e.getArg(i), values));
    if (name == "all_diff") {
        // Sorted, any repeated value sits next to its twin. Example: (3, 1, 3) sorts to (1, 3, 3),
        // so the result is 0. An empty list gives 1.
        std::sort(a.begin(), a.end());
        return std::adjacent_find(a.begin(), a.end()) == a.end();
    }
    if (name == "sub_interval" && (a.size() == 4 || a.size() == 5)) {
        // end = to1 - k. Example: from1 = 2, to1 = 9, k = 3 gives end = 6; against [1, 8] this is
        // true, since 1 <= 2 and 6 <= 8.
        const std::int64_t end = a[1] - (a.size() == 5 ? a[4] : 0);
        return end < a[0] || (a[2] <= a[0] && end <= a[3]);
    }
    if (name == "overlap" && a.size() == 4)
        return !(a[0] + a[1] <= a[2] || a[2] + a[3] <= a[0]);
    // An unknown name or the wrong argument count falls back to the node's own value.
    return e.value(values);
}

// The least and greatest value of a tree over the variables' current
// domains, with wraps as evaluate_tree has them: may_wrap is set where some
// node may have no 32-bit value (a negation's wrap is its meaning). Coarse
// where exactness costs: it only says where the evaluation is sure to need
// no wrap. Both bounds of every range are kept within 32 bits, so that the
// products and sums of bounds fit in 64; once may_wrap is set, a range only
// needs to stay a range.
struct value_range {
    // Inclusive bounds, held in 64 bits so the arithmetic on them cannot overflow.
    std::int64_t lo, hi;
};

// The full 32-bit range, returned wherever nothing narrower is known.
constexpr value_range EVERY_VALUE{INT_MIN, INT_MAX};
constexpr value_range TRUTH_VALUES{0, 1};

// Clamps without flagging; used where the exact result is known to fit and only the coarse bounds
// could leave 32 bits.
value_range within_32_bits(std::int64_t lo, std::int64_t hi) {
    return {std::clamp<std::int64_t>(lo, INT_MIN, INT_MAX),
            std::clamp<std::int64_t>(hi, INT_MIN, INT_MAX)};
}

// Flags when either bound leaves 32 bits, then clamps. Example: [INT_MAX-1, INT_MAX] + [0, 5] has
// hi = INT_MAX + 5, so the flag is set and hi becomes INT_MAX.
value_range checked_32_bits(std::int64_t lo, std::int64_t hi, bool& may_wrap) {
    if (lo < INT_MIN || hi > INT_MAX)
        may_wrap = true;
    return within_32_bits(lo, hi);
}

// The largest absolute value in the range. Example: [-7, 3] gives 7. Bounds stay within 32 bits,
// so -INT_MIN fits here.
std::int64_t magnitude(const value_range& r) { return std::max(-r.lo, r.hi); }

value_range range_of_tree(const xcsp::AST& e, const std::vector<unsigned>& args, const solver& s,
                          bool& may_wrap) {
    // Children share the args mapping and the may_wrap flag, so one wrap below marks the whole
    // tree.
    auto arg = [&](int i) { return range_of_tree(*e.getArg(i), args, s, may_wrap); };
    switch (e.getType()) {
    case xcsp::INTEGER: {
        const int c = static_cast<const xcsp::ASTInteger&>(e).getValue();
        return {c, c};
    }
    case xcsp::BOOLEAN:
        return TRUTH_VALUES;
    case xcsp::VAR: {
        const iset& d =
            s.domain(args.at(static_cast<unsigned>(static_cast<const xcsp::ASTVar&>(e).index())));
        // An empty domain gives [0, 0] instead of a reversed range.
        return d.empty() ? value_range{0, 0} : value_range{d.min(), d.max()};
    }
    case xcsp::F_NEG: {
        const value_range a = arg(0);
        // Negation reverses the range. When lo is INT_MIN, -lo would be 2147483648, so every value
        // is returned instead, with no flag, as evaluate_tree does not flag negation either.
        return a.lo == INT_MIN ? EVERY_VALUE : value_range{-a.hi, -a.lo};
    }
    case xcsp::F_ABS: {
        const value_range a = arg(0);
        if (a.lo >= 0)
            return a;
        // A range partly or wholly below zero: lo is -hi when the range is wholly non-positive,
        // else 0; hi is the magnitude. Examples: [-5, 3] gives [0, 5] and [-9, -2] gives [2, 9]. A
        // range starting at INT_MIN gets hi = 2147483648, which is flagged.
        return checked_32_bits(a.hi <= 0 ? -a.hi : 0, magnitude(a), may_wrap);
    }
    case xcsp::F_ADD: {
        const value_range a = arg(0), b = arg(1);
        // Each bound is within 32 bits, so the sums fit in 64 bits before the check.
        return checked_32_bits(a.lo + b.lo, a.hi + b.hi, may_wrap);
    }
    case xcsp::F_SUB: {
        const value_range a = arg(0), b = arg(1);
        return checked_32_bits(a.lo - b.hi, a.hi - b.lo, may_wrap);
    }
    case xcsp::F_MUL: {
        const value_range a = arg(0), b = arg(1);
        // The extremes of a product of two intervals are among the four corner products. Example:
        // [-2, 3] * [4, 5] has corners -8, -10, 12, 15, giving [-10, 15].
        const std::int64_t corners[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
        return checked_32_bits(*std::min_element(corners, corners + 4),
                               *std::max_element(corners, corners + 4), may_wrap);
    }
    case xcsp::F_DIV: {
        // |a / b| <= |a|; only INT_MIN / -1 leaves 32 bits.
        const value_range a = arg(0), b = arg(1);
        // Only a dividend that may be INT_MIN with a divisor range holding -1 can leave 32 bits;
        // the range ±magnitude(a) also holds the 0 that a zero divisor yields.
        if (a.lo == INT_MIN && b.lo <= -1 && b.hi >= -1)
            may_wrap = true;
        return within_32_bits(-magnitude(a), magnitude(a));
    }
    case xcsp::F_MOD: {
        const value_range a = arg(0), b = arg(1);
        // A remainder's size is below |b| and at most |a|, so the smaller magnitude bounds it.
        // Example: [-10, 10] % [3, 4] gives [-4, 4].
        const std::int64_t m = std::min(magnitude(a), magnitude(b));
        return within_32_bits(-m, m);
    }
    case xcsp::F_POW: {
        // |base ** exponent| <= max(1, |base| ** max exponent).
        const value_range base = arg(0), exponent = arg(1);
        // Multiplies by |base| once per unit of the greatest exponent, stopping once past INT_MAX
        // or when |base| <= 1. Example: base [-3, 2] and exponent [0, 4] go 1, 3, 9, 27, 81,
        // giving [-81, 81]. A negative greatest exponent leaves the bound at 1.
        std::int64_t bound = 1;
        for (std::int64_t i = 0; i < exponent.hi && bound <= INT_MAX && magnitude(base) > 1; ++i)
            bound *= magnitude(base);
        return checked_32_bits(-bound, bound, may_wrap);
    }
    case xcsp::F_IF: {
        // The condition is ranged only so that its wraps are flagged; the result is the hull of
        // both branches.
        arg(0);
        const value_range a = arg(1), b = arg(2);
        return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
    }
    case xcsp::F_MIN: {
        const value_range a = arg(0), b = arg(1);
        // Example: min over [1, 5] and [3, 4] is [1, 4], and max over them is [3, 5].
        return {std::min(a.lo, b.lo), std::min(a.hi, b.hi)};
    }
    case xcsp::F_MAX: {
        const value_range a = arg(0), b = arg(1);
        return {std::max(a.lo, b.lo), std::max(a.hi, b.hi)};
    }
    case xcsp::F_EQ:
    case xcsp::F_IFF:
    case xcsp::F_NE:
    case xcsp::F_XOR:
    case xcsp::F_GE:
    case xcsp::F_GT:
    case xcsp::F_LE:
    case xcsp::F_LT:
    case xcsp::F_NOT:
    case xcsp::F_AND:
    case xcsp::F_OR:
        // Truth-valued nodes still visit every argument so that wraps inside them are flagged.
        for (int i = 0; i < e.nbArg(); ++i)
            arg(i);
        return TRUTH_VALUES;
    case xcsp::LIST:
        return EVERY_VALUE; // a call's arguments are evaluated without wraps noted
    default:
        // Any node kind not handled above is assumed able to take any value and to wrap.
        may_wrap = true;
        return EVERY_VALUE;
    }
}

// Whether expr takes only the values 0 and 1, by its form.
bool zero_one_valued(const std::vector<unsigned>& args, const solver& s, const xcsp::AST& expr) {
    // Decided by form alone, never by evaluation. A list is a predicate call, and the default
    // treats every type numbered from F_EQ to F_IFF as 0/1 valued.
    const unsigned type = expr.getType();
    switch (type) {
    case xcsp::BOOLEAN:
    case xcsp::LIST:
        return true;
    case xcsp::INTEGER: {
        const int c = static_cast<const xcsp::ASTInteger&>(expr).getValue();
        return c == 0 || c == 1;
    }
    case xcsp::VAR: {
        const iset& d =
            s.domain(args.at(static_cast<unsigned>(static_cast<const xcsp::ASTVar&>(expr).index())));
        // A variable counts only while its current domain lies within [0, 1].
        return !d.empty() && d.min() >= 0 && d.max() <= 1;
    }
    case xcsp::F_IF:
        // An if is 0/1 valued when both branches are; its condition plays no part.
        return zero_one_valued(args, s, *expr.getArg(1)) &&
               zero_one_valued(args, s, *expr.getArg(2));
    case xcsp::F_MIN:
    case xcsp::F_MAX:
        return zero_one_valued(args, s, *expr.getArg(0)) &&
               zero_one_valued(args, s, *expr.getArg(1));
    default:
        return type >= xcsp::F_EQ && type <= xcsp::F_IFF;
    }
}

} // namespace

// Depth-first over an explicit stack, so a deep tree does not deepen the C++ call stack. Only
// function nodes (F_NEG to F_IFF) and lists are descended into.
void AST_builder::check_arguments(const xcsp::AST& expr) {
    std::vector<const xcsp::AST*> pending{&expr};
    while (!pending.empty()) {
        const xcsp::AST& e = *pending.back();
        pending.pop_back();
        const unsigned type = e.getType();
        const bool function = type >= xcsp::F_NEG && type <= xcsp::F_IFF;
        if (!function && type != xcsp::LIST)
            continue;
        int given = 0;
        for (int i = 0; i < e.nbArg(); ++i)
            if (const xcsp::AST* a = e.getArg(i)) {
                ++given;
                pending.push_back(a);
            }
        // A null argument slot counts as missing for a function node, and the error names its
        // arity. Example: a binary node with one argument set has 1 < 2 and throws; null slots in
        // a list are skipped silently.
        if (function && given < e.nbArg())
            throw std::runtime_error("incorrect argument number: " +
                                     static_cast<const xcsp::ASTAbstractFunction&>(e).arityText() +
                                     ", " + std::to_string(given) + " given");
    }
}

// Counts the nesting of the builder's entry points; the outermost one
// checks the whole tree before anything of it is built.
class AST_builder::tree_entry {
public:
    // Only the outermost entry, at depth 0, checks the tree; builder calls nested inside it skip
    // the check.
    tree_entry(AST_builder& b, const xcsp::AST& expr) : m_builder(b) {
        if (m_builder.m_tree_depth == 0)
            check_arguments(expr);
        ++m_builder.m_tree_depth;
    }
    // Runs during unwinding as well, so the depth returns to 0 after a throw and the next tree is
    // checked again.
    ~tree_entry() { --m_builder.m_tree_depth; }
    tree_entry(const tree_entry&) = delete;
    tree_entry& operator=(const tree_entry&) = delete;

private:
    AST_builder& m_builder;
};

AST_builder::AST_builder(solver& s) : m_solver(s), m_connectivity(s) {}

AST_builder::~AST_builder() = default;

// ---- entry points

void AST_builder::connect_expr(const var_args& args, unsigned result, const xcsp::AST& expr,
                               usage_type usage) {
    // The guard makes the whole tree be checked before any of it is built when this is the
    // outermost call.
    const tree_entry entry(*this, expr);
    // An empty result domain already means unsatisfiable, so nothing is built.
    if (m_solver.domain(result).empty()) {
        mark_unsat();
        return;
    }
    const unsigned type = expr.getType();
    // Node kinds the registry knows are built as one operator variable and then tied to the
    // result; they never reach the switch below.
    if (const operator_definition* def = operator_definition_registry::find(type)) {
        const unsigned v = operator_to_variable(*def, args, expr, result, usage);
        connect_to(result, v, usage);
        return;
    }
    switch (type) {
    case xcsp::VAR:
        connect_to(result, arg_var(args, expr), usage);
        return;
    case xcsp::BOOLEAN:
        // Constants become the solver's singleton variable for their value, which is then tied to
        // the result under the given usage.
        connect_to(result, m_solver.singleton_var(static_cast<const xcsp::ASTBoolean&>(expr).getValue()),
                   usage);
        return;
    case xcsp::INTEGER:
        connect_to(result, m_solver.singleton_var(static_cast<const xcsp::ASTInteger&>(expr).getValue()),
                   usage);
        return;
    case xcsp::LIST:
        connect_predicate(args, result, expr, usage);
        return;
    case xcsp::F_NEG:
        // neg, pow, min and max post a propagator with the result as its first parameter, so these
        // ignore usage and are always exact.
        connect<neg_propagator>(args, result, expr);
        return;
    case xcsp::F_POW:
        connect<pow_propagator>(args, result, expr);
        return;
    case xcsp::F_IF:
        connect_if(args, result, expr);
        return;
    case xcsp::F_MIN:
        connect<min_propagator>(args, result, expr);
        return;
    case xcsp::F_MAX:
        connect<max_propagator>(args, result, expr);
        return;
    case xcsp::F_EQ:
    case xcsp::F_IFF:
        // iff is built as an equality and xor as a difference, matching evaluate_tree.
        connect_eq(args, result, true, expr, usage);
        return;
    case xcsp::F_NE:
    case xcsp::F_XOR:
        connect_eq(args, result, false, expr, usage);
        return;
    case xcsp::F_AND:
        connect_and(args, result, expr, usage);
        return;
    case xcsp::F_OR:
        connect_or(args, result, expr, usage);
        return;
    default:
        throw unsupported("Unsupported expression type");
    }
}

// `one` is connected BOTH_WAYS to any 0/1-valued expression, so the constraint holds exactly when
// the expression takes the value `one` has.
void AST_builder::connect_constraint(const var_args& args, unsigned one, const xcsp::AST& expr) {
    const tree_entry entry(*this, expr);
    if (zero_one_valued(args, m_solver, expr)) {
        connect_expr(args, one, expr, BOTH_WAYS);
        return;
    }
    // Built as expr != 0: a variable loses 0, any other value differs from
    // the constant 0.
    const unsigned v = expression_to_variable(args, expr, NO_VARIABLE, BOTH_WAYS);
    // A bare variable simply loses the value 0 from its domain; no propagator is posted.
    if (expr.getType() == xcsp::VAR) {
        iset nonzero(operator_connectivity::everything());
        nonzero.erase(iset::range_type(0, 0));
        intersect_variable(nonzero, v);
        return;
    }
    // Any other expression gets its value variable v posted as different from the constant-0
    // variable.
    connect_eq_by_vars(one, false, false, true, v, m_solver.singleton_var(0), BOTH_WAYS);
}

// The unbounded mark lasts only for this call: it is removed on a normal return and on a throw
// alike.
void AST_builder::connect_unbounded_result(const var_args& args, unsigned result,
                                           const xcsp::AST& expr, usage_type usage) {
    m_connectivity.add_unbounded_result(result);
    try {
        connect_expr(args, result, expr, usage);
    } catch (...) {
        m_connectivity.remove_unbounded_result(result);
        throw;
    }
    m_connectivity.remove_unbounded_result(result);
}

// Constants and plain variables reuse existing variables, the latter by their class
// representative; anything else is built into `result`, or into a fresh full-range auxiliary
// variable when result is NO_VARIABLE.
unsigned AST_builder::expression_to_variable(const var_args& args, const xcsp::AST& expr,
                                             unsigned result, usage_type usage) {
    const tree_entry entry(*this, expr);
    const unsigned type = expr.getType();
    if (const operator_definition* def = operator_definition_registry::find(type))
        return operator_to_variable(*def, args, expr, result, usage);
    switch (type) {
    case xcsp::BOOLEAN:
        return m_solver.singleton_var(static_cast<const xcsp::ASTBoolean&>(expr).getValue());
    case xcsp::INTEGER:
        return m_solver.singleton_var(static_cast<const xcsp::ASTInteger&>(expr).getValue());
    case xcsp::VAR:
        // The representative of the variable's class of equal variables is returned, which need
        // not be the argument variable itself.
        return classes().find(arg_var(args, expr));
    case xcsp::F_NE:
        return ne_to_var(args, expr, result, usage);
    default:
        break;
    }
    if (result == NO_VARIABLE)
        result = full_aux_var("_internal_subexpression_");
    connect_expr(args, result, expr, usage);
    return result;
}

// args.at throws for a node index outside the argument list.
unsigned AST_builder::arg_var(const var_args& args, const xcsp::AST& var_node) const {
    return args.at(static_cast<unsigned>(static_cast<const xcsp::ASTVar&>(var_node).index()));
}

void AST_builder::connect_to(unsigned result, unsigned v, usage_type usage) {
    // Tying a variable to itself needs nothing.
    if (result == v)
        return;
    if (usage == BOTH_WAYS) {
        equate_variables(result, v);
        return;
    }
    // One direction only: result <= v (the result implies the expression)
    // or result >= v.
    const iset& dv = m_solver.domain(v);
    const iset& dr = m_solver.domain(result);
    if (dv.empty() || dr.empty()) {
        mark_unsat();
        return;
    }
    // When v holds one value c, a one-way tie becomes a plain narrowing of the result. Example: c
    // = 3 with RESULT_IMPLIES narrows the result to [MIN_DOMAIN, 3].
    if (one_value(dv)) {
        const int c = dv.min();
        intersect_variable(usage == RESULT_IMPLIES ? iset(MIN_DOMAIN, c) : iset(c, MAX_DOMAIN),
                           result);
        return;
    }
    // Otherwise a difference propagator is posted, with v first for RESULT_IMPLIES and the result
    // first for IMPLIES_RESULT.
    if (usage == RESULT_IMPLIES)
        add_constraint<difference_ge_propagator>(2, 0) << v << result;
    else
        add_constraint<difference_ge_propagator>(2, 0) << result << v;
}

// ---- variables, classes and differences

const iset& AST_builder::intersect_variable(const iset& set, unsigned v) {
    // Narrows v's domain to `set` and passes -1 to set_var_domain where narrow_to_equal names a
    // constraint and a clause. Returns the domain as it now stands.
    const iset& d = m_solver.domain(v);
    // When set already covers the domain, nothing is written.
    if (set.contains_all_of(d))
        return d;
    iset narrowed(d);
    narrowed.intersect(set);
    // An empty intersection marks the model unsatisfiable, and the empty domain is still stored.
    if (narrowed.empty())
        mark_unsat();
    m_solver.set_var_domain(v, std::move(narrowed), -1);
    return m_solver.domain(v);
}

void AST_builder::equate_variables(unsigned a, unsigned b) {
    // Both variables are first reduced to their class representatives; those already in one class
    // need nothing more.
    const unsigned ra = classes().find(a), rb = classes().find(b);
    if (ra == rb)
        return;
    // Classes already known to differ make the equality impossible, so no constraint is posted.
    if (are_ne(ra, rb)) {
        mark_unsat();
        return;
    }
    // The equality is posted first: it shows each narrowing, b within a's
    // domain ([a out of it, b in it]), then a within b's.
    const unsigned c = m_solver.constraint_count();
    add_constraint<equal_propagator>(2) << a << b;
    // b is narrowed to a's domain first, then a to b's narrowed domain, so both end at the
    // intersection. Example: a in {1..5} and b in {3..9} both end in {3..5}.
    narrow_to_equal(c, a, b, 1);
    narrow_to_equal(c, b, a, 0);
    // After the union either root may represent the class, so the absorbed root's difference set
    // is moved to the survivor.
    classes().unite(ra, rb);
    if (classes().find(a) != ra)
        replace_var_in_diff_set(ra, classes().find(a));
    else
        replace_var_in_diff_set(rb, ra);
}

// Narrows `to` to the domain of `from`, citing constraint c; to_param is the position of `to` in
// c.
void AST_builder::narrow_to_equal(unsigned c, unsigned from, unsigned to, unsigned to_param) {
    const iset& source = m_solver.domain(from);
    const iset& d = m_solver.domain(to);
    if (source.contains_all_of(d))
        return;
    iset narrowed(d);
    narrowed.intersect(source);
    if (narrowed.empty())
        mark_unsat();
    // Two literals in c's parameter order: `to` in the source set, or the other parameter outside
    // it. Example: a in {1..5} narrowing b at position 1 gives [a in complement of {1..5}] or [b
    // in {1..5}].
    std::vector<iset> clause(2, source);
    clause[1 - to_param].complement();
    m_solver.narrow_var_domain(to, std::move(narrowed), c, std::move(clause));
}

// Equal when in one class, or when both are fixed to the same value.
bool AST_builder::are_eq(unsigned a, unsigned b) {
    if (classes().find(a) == classes().find(b))
        return true;
    const iset& da = m_solver.domain(a);
    const iset& db = m_solver.domain(b);
    return one_value(da) && one_value(db) && da.min() == db.min();
}

// Known different when the representatives' domains are disjoint or a difference between the two
// classes was recorded.
bool AST_builder::are_ne(unsigned a, unsigned b) {
    const unsigned ra = classes().find(a), rb = classes().find(b);
    if (!m_solver.domain(ra).contains_any_of(m_solver.domain(rb)))
        return true;
    return ra < m_diff_sets.size() && m_diff_sets[ra].count(rb) != 0;
}

// Posts the propagator and records the difference, so later equate_variables calls see it.
void AST_builder::differentiate_variables(unsigned a, unsigned b) {
    add_constraint<neq_propagator>(2) << a << b;
    mark_unequal_variables(a, b);
}

// Difference sets are indexed by class representative, and each difference is stored on both
// sides.
void AST_builder::mark_unequal_variables(unsigned a, unsigned b) {
    const unsigned ra = classes().find(a), rb = classes().find(b);
    const unsigned m = std::max(ra, rb);
    if (m >= m_diff_sets.size()) {
        // When growth is needed, twice the required size is reserved, so that repeated growth is
        // amortised.
        if (m_diff_sets.capacity() < std::size_t(m) + 1)
            m_diff_sets.reserve(2 * (std::size_t(m) + 1));
        m_diff_sets.resize(std::size_t(m) + 1);
    }
    m_diff_sets[ra].insert(rb);
    m_diff_sets[rb].insert(ra);
    // A class recorded as different from itself is contradictory; the entry is kept and the model
    // is marked unsatisfiable.
    if (ra == rb)
        mark_unsat();
}

// Moves from's difference set to `to` and rewires each member's back-link from `from` to `to`.
void AST_builder::replace_var_in_diff_set(unsigned from, unsigned to) {
    if (from >= m_diff_sets.size() || m_diff_sets[from].empty())
        return;
    if (to >= m_diff_sets.size())
        m_diff_sets.resize(std::size_t(to) + 1);
    std::set<unsigned> members;
    members.swap(m_diff_sets[from]); // iterated apart from the sets it changes
    for (unsigned m : members) {
        if (m == from)
            continue; // a class different from itself is already contradictory
        m_diff_sets[m].erase(from);
        m_diff_sets[m].insert(to);
        m_diff_sets[to].insert(m);
    }
}

// ---- clauses, auxiliary variables, unsatisfiability

void AST_builder::insert_clause(const unsigned* vars, const iset* sets, std::size_t n) {
    // An empty clause can never hold.
    if (n == 0) {
        mark_unsat();
        return;
    }
    // Counts the literals that can still hold. A literal whose set covers its variable's whole
    // domain makes the clause already true, so nothing is posted.
    std::size_t possible = 0, last = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const iset& d = m_solver.domain(vars[j]);
        if (sets[j].contains_all_of(d))
            return; // always true
        if (sets[j].contains_any_of(d)) {
            ++possible;
            last = j;
        }
    }
    // No literal can hold: unsatisfiable. Example: x in {1..3} with the literal [x in {4}] is the
    // only case, so possible = 0.
    if (possible == 0) {
        mark_unsat();
        return;
    }
    // A single live literal becomes a narrowing of its variable rather than a propagator.
    if (possible == 1) {
        intersect_variable(sets[last], vars[last]);
        return;
    }
    auto clause = std::make_unique<clause_propagator>();
    std::vector<iset>& literals = clause->update_literals();
    literals.reserve(possible);
    std::vector<unsigned> params;
    params.reserve(possible);
    // Only the live literals are posted, each with its full set, not intersected with the domain.
    for (std::size_t j = 0; j < n; ++j)
        if (sets[j].contains_any_of(m_solver.domain(vars[j]))) {
            literals.push_back(sets[j]);
            params.push_back(vars[j]);
        }
    // The solver takes ownership of the propagator. Variables are added in literal order, so
    // parameter j matches literals[j].
    constraint_connectivity_info& record = m_solver.add_constraint(std::move(clause));
    record.variables().reserve(possible);
    for (unsigned v : params)
        record << v;
}

// Builds the literal arrays and goes through the general checks of insert_clause.
void AST_builder::insert_clause(unsigned v0, const iset& s0, unsigned v1, const iset& s1) {
    const unsigned vars[] = {v0, v1};
    const iset sets[] = {s0, s1};
    insert_clause(vars, sets, 2);
}

void AST_builder::insert_clause(unsigned v0, const iset& s0, unsigned v1, const iset& s1,
                                unsigned v2, const iset& s2) {
    const unsigned vars[] = {v0, v1, v2};
    const iset sets[] = {s0, s1, s2};
    insert_clause(vars, sets, 3);
}

unsigned AST_builder::add_auxiliary_var(const char* prefix, unsigned number,
                                        const iset& domain) {
    // The name is the prefix followed by the number in decimal.
    return add_auxiliary_var(std::string(prefix) + std::to_string(number), domain);
}

unsigned AST_builder::add_auxiliary_var(const std::string& name, const iset& domain) {
    return m_solver.add_var(domain, name.c_str(), false);
}

// The suffix is the variable count before adding. The variable gets every value and is marked as
// an unbounded result.
unsigned AST_builder::full_aux_var(const char* prefix) {
    const unsigned v =
        add_auxiliary_var(prefix, m_solver.var_count(), operator_connectivity::everything());
    m_connectivity.add_unbounded_result(v);
    return v;
}

const std::string& AST_builder::var_name(unsigned v) const {
    return m_solver.assignment().var_name(v);
}

void AST_builder::mark_unsat() { m_connectivity.mark_unsat(); }

// Read back from variable 0: true only when at least one variable exists and variable 0's domain
// is empty.
bool AST_builder::is_marked_unsat() const {
    return m_solver.var_count() > 0 && m_solver.domain(0).empty();
}

// Evaluates on the solver's least values; a wrap is not reported here.
int AST_builder::evaluate(const xcsp::AST& expr) const {
    return evaluate_tree(expr, solver_var_values(m_solver));
}

// True when evaluating on the least values needed no wrap anywhere.
bool AST_builder::has_value(const xcsp::AST& expr) const {
    bool wrapped = false;
    evaluate_tree(expr, solver_var_values(m_solver), &wrapped);
    return !wrapped;
}

// A static check over the current domains. It is coarse: false means no wrap can occur, while true
// means one might.
bool AST_builder::may_lack_value(const var_args& args, const xcsp::AST& expr) const {
    bool may_wrap = false;
    range_of_tree(expr, args, m_solver, may_wrap);
    return may_wrap;
}

// ---- operator nodes

unsigned AST_builder::known_var_of_arg(const operator_definition& def, const var_args& args,
                                       unsigned result, const xcsp::AST& arg, unsigned index,
                                       usage_type usage) {
    // Constants and plain variables map directly to variables; other arguments stay unbuilt here.
    switch (arg.getType()) {
    case xcsp::INTEGER:
        return m_solver.singleton_var(static_cast<const xcsp::ASTInteger&>(arg).getValue());
    case xcsp::VAR:
        return arg_var(args, arg);
    default:
        break;
    }
    // The argument value a fixed result requires; only where the result
    // implies the expression.
    if (result != NO_VARIABLE && usage != IMPLIES_RESULT)
        if (std::optional<int> v = def.reverse_eval(m_solver.domain(result), index))
            return m_solver.singleton_var(*v);
    return NO_VARIABLE;
}

// Folds the operator only when every argument is a known singleton; any NO_VARIABLE or wider
// domain returns NO_VARIABLE without evaluating.
unsigned AST_builder::evaluate_if_singletons(const operator_definition& def,
                                             const unsigned* first, const unsigned* last) {
    std::vector<int> values;
    for (const unsigned* a = first; a != last; ++a) {
        if (*a == NO_VARIABLE || !one_value(m_solver.domain(*a)))
            return NO_VARIABLE;
        values.push_back(m_solver.domain(*a).min());
    }
    const std::optional<int> v = def.eval(values.data(), values.data() + values.size());
    // An operator with no 32-bit value on these fixed arguments has no supporting assignment.
    if (!v) { // no 32-bit value: no assignment supports it
        mark_unsat();
        return NO_VARIABLE;
    }
    return m_solver.singleton_var(*v);
}

unsigned AST_builder::operator_to_variable(const operator_definition& def, const var_args& args,
                                           const xcsp::AST& expr, unsigned result,
                                           usage_type usage) {
    // A comparison or negation has a 0/1 value: a wanted result that may
    // take other values is tied to it afterwards, not used as its result.
    const unsigned type = expr.getType();
    // Example: a comparison asked to produce a result with domain {0..5} drops that result, builds
    // its own 0/1 variable, and the caller ties the two.
    const bool boolean_op = type == xcsp::F_NOT || (type >= xcsp::F_GE && type <= xcsp::F_LT);
    if (boolean_op && result != NO_VARIABLE) {
        const iset& d = m_solver.domain(result);
        if (d.empty() || d.min() < 0 || d.max() > 1)
            result = NO_VARIABLE;
    }
    const unsigned n = static_cast<unsigned>(expr.nbArg());
    // First pass: the variables known without building anything, which arg_eval_type may read for
    // every argument.
    std::vector<unsigned> vars(n);
    for (unsigned i = 0; i < n; ++i)
        vars[i] = known_var_of_arg(def, args, result, *expr.getArg(static_cast<int>(i)), i, usage);
    const eval_type t = eval_type_of_usage(usage);
    // Second pass: each argument is built with the usage the operator derives for position i, then
    // its entry replaces the first-pass value.
    for (unsigned i = 0; i < n; ++i) {
        // not reads a one-sided bound on its argument as a truth value,
        // which only a 0/1 argument is.
        const xcsp::AST& arg = *expr.getArg(static_cast<int>(i));
        // A not whose argument is neither a boolean constant nor a node typed F_EQ to F_IFF is
        // built exactly.
        const bool integer_under_not =
            type == xcsp::F_NOT && arg.getType() != xcsp::BOOLEAN &&
            !(arg.getType() >= xcsp::F_EQ && arg.getType() <= xcsp::F_IFF);
        const usage_type u = integer_under_not
                                 ? BOTH_WAYS
                                 : usage_of_eval_type(def.arg_eval_type(
                                       m_connectivity, t, i, vars.data(), vars.data() + n, result));
        vars[i] = expression_to_variable(args, *expr.getArg(static_cast<int>(i)), vars[i], u);
    }
    // A fold to a constant comes before any symbolic construction.
    const unsigned folded = evaluate_if_singletons(def, vars.data(), vars.data() + n);
    if (folded != NO_VARIABLE)
        return folded;
    return def.symbolic_eval(m_connectivity, t, vars.data(), vars.data() + n, result);
}

// Builds not(v) through the registry's not definition, with no wanted result.
unsigned AST_builder::var_not_var(unsigned v, usage_type usage) {
    const operator_definition& def = *operator_definition_registry::find(xcsp::F_NOT);
    return def.symbolic_eval(m_connectivity, eval_type_of_usage(usage), &v, &v + 1, NO_VARIABLE);
}

// A variable already in [0, 1] is its own truth value.
unsigned AST_builder::truth_of(unsigned v) {
    const iset& d = m_solver.domain(v);
    if (!d.empty() && d.min() >= 0 && d.max() <= 1)
        return v;
    // not(not(v)): 1 exactly when v is not 0.
    return var_not_var(var_not_var(v, BOTH_WAYS), BOTH_WAYS);
}

template <class P>
void AST_builder::connect(const var_args& args, unsigned result, const xcsp::AST& expr) {
    // Read before the arguments are built, since building them may change the connectivity's
    // marks.
    const bool new_result = m_connectivity.is_unbounded_result(result);
    std::set<unsigned> used{result};
    const int n = expr.nbArg();
    std::vector<unsigned> params{result};
    for (int i = 0; i < n; ++i) {
        unsigned v = expression_to_variable(args, *expr.getArg(i), NO_VARIABLE, BOTH_WAYS);
        const iset& d = m_solver.domain(v);
        // A repeated variable with more than one value is replaced by a fresh copy equated to it,
        // so the propagator's parameters are distinct unless fixed. Example: min(x, x) with x in
        // {1..4} gets parameters result, x and _equivalent_N_of_x. The result itself counts as
        // used.
        if (used.count(v) && !d.empty() && d.size() > 1) {
            const std::string name = "_equivalent_" + std::to_string(m_solver.var_count()) +
                                     "_of_" + var_name(v);
            const unsigned copy = add_auxiliary_var(name, iset(d));
            equate_variables(copy, v);
            v = copy;
        }
        used.insert(v);
        params.push_back(v);
    }
    // Only compiled when the domain limits are narrower than 32 bits.
    if constexpr (MIN_DOMAIN != INT_MIN || MAX_DOMAIN != INT_MAX) {
        // The bounds of min, max, neg and pow (a base and an exponent of
        // such a set are never negative) over the arguments' bounds.
        std::vector<std::pair<std::int64_t, std::int64_t>> bounds;
        for (std::size_t i = 1; i < params.size(); ++i)
            if (const auto b = m_connectivity.value_bounds(params[i]))
                bounds.push_back(*b);
        // An argument without bounds gives a new result the empty range (1, 0).
        if (new_result && (bounds.empty() || bounds.size() + 1 < params.size()))
            m_connectivity.fit_value_range(result, 1, 0); // an argument without values
        else if (new_result) {
            std::int64_t lo = bounds[0].first, hi = bounds[0].second;
            if constexpr (std::is_same_v<P, neg_propagator>) {
                lo = -bounds[0].second;
                hi = -bounds[0].first;
            } else if constexpr (std::is_same_v<P, pow_propagator>) {
                // Example: base bounds [0, 3] and exponent up to 2 give hi 1, 3, 9. The loop stops
                // once hi exceeds MAX_DOMAIN.
                lo = 0;
                hi = 1;
                for (std::int64_t e = 0; e < bounds[1].second && hi <= MAX_DOMAIN; ++e)
                    hi *= bounds[0].second;
                // A base bounded by 0 with a positive exponent would give hi = 0, which is raised
                // to 1 to cover 0 to the 0th.
                hi = std::max<std::int64_t>(hi, 1); // 0 to the 0th is 1
            } else {
                // min takes the least of the low bounds and of the high bounds; max takes the
                // greatest. Example: [1, 5] and [3, 4] give [1, 4] for min and [3, 5] for max.
                for (const auto& [l, h] : bounds) {
                    const bool least = std::is_same_v<P, min_propagator>;
                    lo = least ? std::min(lo, l) : std::max(lo, l);
                    hi = least ? std::min(hi, h) : std::max(hi, h);
                }
            }
            m_connectivity.fit_value_range(result, lo, hi);
        }
    }
    // The arity is the parameter count: the result first, then each argument in order.
    constraint_connectivity_info& record = add_constraint<P>(static_cast<unsigned>(params.size()));
    for (unsigned v : params)
        record << v;
}

template void AST_builder::connect<neg_propagator>(const var_args&, unsigned, const xcsp::AST&);
template void AST_builder::connect<pow_propagator>(const var_args&, unsigned, const xcsp::AST&);
template void AST_builder::connect<min_propagator>(const var_args&, unsigned, const xcsp::AST&);
template void AST_builder::connect<max_propagator>(const var_args&, unsigned, const xcsp::AST&);

void AST_builder::connect_if(const var_args& args, unsigned result, const xcsp::AST& expr) {
    const bool new_result = m_connectivity.is_unbounded_result(result);
    // The condition is built first; an empty domain for it leaves no way to satisfy the if.
    const unsigned v = expression_to_variable(args, *expr.getArg(0), NO_VARIABLE, BOTH_WAYS);
    if (m_solver.domain(v).empty()) {
        mark_unsat();
        return;
    }
    // The condition is read through its 0/1 truth value, so any nonzero value selects the
    // then-branch.
    const unsigned c = truth_of(v);
    const iset& dc = m_solver.domain(c);
    if (dc.empty()) {
        mark_unsat();
        return;
    }
    // A fixed condition connects only the chosen branch to the result; the other branch is never
    // built.
    if (dc.min() == 1) {
        connect_expr(args, result, *expr.getArg(1), BOTH_WAYS);
        return;
    }
    if (dc.max() == 0) {
        connect_expr(args, result, *expr.getArg(2), BOTH_WAYS);
        return;
    }
    const unsigned tv = expression_to_variable(args, *expr.getArg(1), NO_VARIABLE, BOTH_WAYS);
    const unsigned ev = expression_to_variable(args, *expr.getArg(2), NO_VARIABLE, BOTH_WAYS);
    if constexpr (MIN_DOMAIN != INT_MIN || MAX_DOMAIN != INT_MAX) {
        // A new result's range is the hull of both branches' bounds, or empty when either branch
        // has none.
        const auto bt = m_connectivity.value_bounds(tv), be = m_connectivity.value_bounds(ev);
        if (new_result && !(bt && be))
            m_connectivity.fit_value_range(result, 1, 0); // a branch without values
        else if (new_result)
            m_connectivity.fit_value_range(result, std::min(bt->first, be->first),
                                           std::max(bt->second, be->second));
    }
    // Parameters in order: result, truth value, then-value, else-value.
    add_constraint<if_then_else_propagator>(4) << result << c << tv << ev;
}

// ---- copies

std::unique_ptr<xcsp::AST> deep_copy(const xcsp::AST& expr) {
    // Leaves and containers are rebuilt field by field; dictionaries are copied entry by entry
    // under the same keys.
    switch (expr.getType()) {
    case xcsp::VAR: {
        const auto& v = static_cast<const xcsp::ASTVar&>(expr);
        return std::make_unique<xcsp::ASTVar>(v.name(), v.index());
    }
    case xcsp::BOOLEAN:
        return std::make_unique<xcsp::ASTBoolean>(
            static_cast<const xcsp::ASTBoolean&>(expr).getValue());
    case xcsp::INTEGER:
        return std::make_unique<xcsp::ASTInteger>(
            static_cast<const xcsp::ASTInteger&>(expr).getValue());
    case xcsp::DICT_KEY:
        return std::make_unique<xcsp::ASTDictKey>(
            static_cast<const xcsp::ASTDictKey&>(expr).key());
    case xcsp::LIST: {
        auto copy = std::make_unique<xcsp::ASTList>();
        for (int i = 0; i < expr.nbArg(); ++i)
            copy->appendArg(deep_copy(*expr.getArg(i)));
        return copy;
    }
    case xcsp::DICT: {
        const auto& d = static_cast<const xcsp::ASTDict&>(expr);
        auto copy = std::make_unique<xcsp::ASTDict>();
        for (const auto& [key, value] : d.entryMap())
            copy->setArg(key, deep_copy(*value));
        return copy;
    }
    default:
        break;
    }
    // Node types from SYMB_NIL to SYMB_LT are symbols, rebuilt from their type alone.
    if (expr.getType() >= xcsp::SYMB_NIL && expr.getType() <= xcsp::SYMB_LT)
        return std::make_unique<xcsp::ASTSymb>(expr.getType());
    // Anything else is taken to be a function node: makeNode gives a node of the same kind, and
    // null argument slots stay unset in the copy.
    const auto& f = static_cast<const xcsp::ASTAbstractFunction&>(expr);
    std::unique_ptr<xcsp::ASTAbstractFunction> copy = f.makeNode();
    for (int i = 0; i < f.nbArg(); ++i)
        if (const xcsp::AST* a = f.getArg(i))
            copy->setArg(i, deep_copy(*a));
    return copy;
}

} // namespace qarn
