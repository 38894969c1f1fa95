// The FlatZinc constraint kinds and their registry. Scalar kinds build an
// expression over their arguments; linear kinds post weighted sums; array
// kinds narrow domains first and mark the model unsatisfiable when that
// leaves nothing. Arguments come as variables and arrays when a constraint
// is read, as expressions when it is instantiated later as a definition.
// Long chains (conjunctions, clauses, sums over arrays) are built as
// balanced trees: the builder flattens them all the same, and their depth
// stays logarithmic in the array's length.
#include "frontends/flatzinc/fzn_constraints.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "impl/model/expression_tree.h"
#include "impl/propagators/interval_propagators.h"
#include "impl/support/int128.h"

namespace qarn::fzn_constraint {

// Short names for the parser context's argument, value and symbol types; an expr_ptr is the sole
// owner of an expression tree, so passing one moves the tree.
typedef parser_context::argument_list argument_list;
typedef parser_context::var_or_value var_or_value;
typedef parser_context::position_point position_point;
typedef parser_context::symbol_info symbol_info;
typedef std::unique_ptr<xcsp::AST> expr_ptr;
using var_argument = parser_context::var_argument;
using array_argument = parser_context::array_argument;
using ast_argument = parser_context::ast_argument;
using ast_array_argument = parser_context::ast_array_argument;

// Builds an F node through constraint_type::make; b defaults to null so the same helper serves
// one-operand nodes such as FunctionNot and FunctionAbs.
template <class F> expr_ptr make(expr_ptr a, expr_ptr b = nullptr) {
    return parser_context::constraint_type::make<F>(std::move(a), std::move(b));
}

// ---- helpers shared by the kinds

void post_true(parser_context& ctx, const xcsp::AST& e) {
    // Requires e to hold by tying it, both ways, to ctx.singleton_var(1, false); every kind that
    // posts an expression rather than handing back a definition ends here.
    ctx.connect_expr(ctx.singleton_var(1, false), e, AST_builder::BOTH_WAYS);
}

// Whether r is the variable that the constraint defines.
bool is_defined_result(const symbol_info* defined, const xcsp::AST& r) {
    // True only for a scalar defined symbol that has a value and an r that is a VAR node whose
    // index is that value's variable; a constant r, an array symbol or a null defined all give
    // false.
    return defined && !defined->is_array && !defined->values.empty() && r.getType() == xcsp::VAR &&
           static_cast<unsigned>(static_cast<const xcsp::ASTVar&>(r).index()) ==
               defined->values[0].var;
}

// r = e: hands e back as the definition of r when r is the defined
// variable, else posts EQ(e, r) as true.
void define_or_post(parser_context& ctx, expr_ptr e, expr_ptr r, const symbol_info* defined,
                    expr_ptr& definition) {
    // On the defined path nothing is posted: e becomes the caller's definition and r is dropped,
    // so no equality is posted for it here.
    if (is_defined_result(defined, *r)) {
        definition = std::move(e);
        return;
    }
    post_true(ctx, *make<xcsp::FunctionEQ>(std::move(e), std::move(r)));
}

// A variable or constant argument, or an expression argument, as an
// expression; null for any other argument.
expr_ptr scalar_ast(parser_context& ctx, const parser_context::argument_type* a) {
    // Expression arguments are deep-copied, so the argument list stays intact and may be read
    // again.
    if (const auto* v = dynamic_cast<const var_argument*>(a))
        return ctx.to_ast(v->value);
    if (const auto* e = dynamic_cast<const ast_argument*>(a))
        return deep_copy(*e->expr);
    return nullptr;
}

// The elements of an array or expression array argument as expressions;
// false for any other argument.
bool array_asts(parser_context& ctx, const parser_context::argument_type* a,
                std::vector<expr_ptr>& out) {
    // Appends to out without clearing it; each element of either array kind becomes one
    // expression, in order.
    if (const auto* l = dynamic_cast<const array_argument*>(a)) {
        for (const var_or_value& v : l->values)
            out.push_back(ctx.to_ast(v));
        return true;
    }
    if (const auto* l = dynamic_cast<const ast_array_argument*>(a)) {
        for (const auto& e : l->exprs)
            out.push_back(deep_copy(*e));
        return true;
    }
    return false;
}

// F over items[first, last) as a balanced tree (non-empty range).
template <class F>
expr_ptr balanced(std::vector<expr_ptr>& items, std::size_t first, std::size_t last) {
    // The range is split at its midpoint, the left half taking the smaller share; for five items
    // the tree is F(F(i0, i1), F(i2, F(i3, i4))), of depth three. An empty range is not handled,
    // hence the non-empty precondition; the items are moved out of the vector.
    if (last - first == 1)
        return std::move(items[first]);
    const std::size_t middle = first + (last - first) / 2;
    return make<F>(balanced<F>(items, first, middle), balanced<F>(items, middle, last));
}

// F over all items, or the integer node `empty` when there are none.
template <class F> expr_ptr joined(std::vector<expr_ptr>& items, int empty) {
    // The empty value is what the operator gives over nothing: 1 for a conjunction, 0 for a
    // disjunction or a sum.
    if (items.empty())
        return std::make_unique<xcsp::ASTInteger>(empty);
    return balanced<F>(items, 0, items.size());
}

// Null when argument i is not a variable or constant; callers check before use, and i must be in
// range.
const var_argument* as_var(const argument_list& args, std::size_t i) {
    return dynamic_cast<const var_argument*>(args[i].get());
}

// Null when argument i is not a plain array, including when it is an expression array.
const array_argument* as_array(const argument_list& args, std::size_t i) {
    return dynamic_cast<const array_argument*>(args[i].get());
}

// Prints the count message and returns true on a mismatch, so callers return false at once; what
// is appended to the message as given.
bool wrong_count(std::ostream& os, const position_point& where, const argument_list& args,
                 std::size_t expected, const char* what = "") {
    if (args.size() == expected)
        return false;
    os << where << " got " << args.size() << " arguments when expecting " << expected << what
       << "\n";
    return true;
}

// ---- value ranges, over 128 bits

// The least and greatest value of an expression.
struct wide_range {
    // Whether both ends lie within the 32-bit int range.
    int128 lo, hi;
    bool fits() const { return lo >= INT_MIN && hi <= INT_MAX; }
};

wide_range range_of(parser_context& ctx, const var_or_value& v) {
    // A constant's range is its own value, with no domain lookup.
    if (v.is_constant()) // no set: the value may lie beyond the domain type's
        return {v.value, v.value};
    const iset& d = ctx.owner().domain(v.var);
    // An empty domain has no min or max, so it is given the range {0, 0}.
    if (d.empty())
        return {0, 0};
    return {d.min(), d.max()};
}

// All 32-bit values; the range of any node that ast_range does not handle.
const wide_range FULL_RANGE{INT_MIN, INT_MAX};

wide_range intersection(const wide_range& a, const wide_range& b) {
    const wide_range r{std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
    // When the two ranges do not meet, a is kept unchanged rather than an empty range produced;
    // this is how a range wholly outside 32 bits survives the narrowing in ast_range and
    // values_of.
    return r.lo <= r.hi ? r : a;
}

// Saturating 128-bit arithmetic. A range wholly beyond 32 bits is kept as it
// is (its node has no value), so nested products of such ranges grow past
// 128 bits; they stop at the least or greatest 128-bit value instead of
// wrapping, and every result that fits is exact.
__extension__ typedef __int128 native_int128;
__extension__ typedef unsigned __int128 native_uint128;

// Reassembles the two 64-bit words into a native two's-complement value: the high word, as
// unsigned, shifted up by 64, ORed with the low word.
native_int128 native(const int128& v) {
    return static_cast<native_int128>(
        (static_cast<native_uint128>(static_cast<std::uint64_t>(v.high)) << 64) | v.low);
}

// The inverse of native: the arithmetic shift gives the signed high word, truncation the low word.
int128 from_native(native_int128 v) {
    return int128::from_words(static_cast<std::int64_t>(v >> 64), static_cast<std::uint64_t>(v));
}

// The ends that saturated results stop at.
const int128 LEAST_128 = int128::from_words(INT64_MIN, 0);
const int128 GREATEST_128 = int128::from_words(INT64_MAX, UINT64_MAX);

int128 saturated_sum(const int128& a, const int128& b) {
    native_int128 r;
    // A sum overflows only when both operands share a sign, so b's sign tells the direction: a
    // positive b overflows upward.
    if (__builtin_add_overflow(native(a), native(b), &r))
        return b > 0 ? GREATEST_128 : LEAST_128;
    return from_native(r);
}

int128 saturated_difference(const int128& a, const int128& b) {
    native_int128 r;
    // a - b overflows upward only when b is negative, downward only when it is positive.
    if (__builtin_sub_overflow(native(a), native(b), &r))
        return b < 0 ? GREATEST_128 : LEAST_128;
    return from_native(r);
}

int128 saturated_product(const int128& a, const int128& b) {
    native_int128 r;
    // A product overflows toward the negative end exactly when the operands' signs differ.
    if (__builtin_mul_overflow(native(a), native(b), &r))
        return (a < 0) != (b < 0) ? LEAST_128 : GREATEST_128;
    return from_native(r);
}

// The extremes of a product of two intervals lie at the corners; for [-2, 3] times [4, 5] the
// corners are -8, -10, 12 and 15, giving [-10, 15].
wide_range times(const wide_range& a, const wide_range& b) {
    const int128 corners[] = {saturated_product(a.lo, b.lo), saturated_product(a.lo, b.hi),
                              saturated_product(a.hi, b.lo), saturated_product(a.hi, b.hi)};
    return {*std::min_element(corners, corners + 4), *std::max_element(corners, corners + 4)};
}

// The values an expression may take over the declared domains, each node
// within 32 bits as the builder keeps it (all 32-bit values for a node
// not known here).
wide_range ast_range(parser_context& ctx, const xcsp::AST& e) {
    // Recurses on argument i of e; each case calls it only for the arguments its operator has.
    auto arg = [&](int i) { return ast_range(ctx, *e.getArg(i)); };
    // The greatest absolute value in r; 0 - lo is saturated so that lo at the least 128-bit value
    // gives the greatest one rather than wrapping.
    auto magnitude = [](const wide_range& r) {
        return std::max(saturated_difference(0, r.lo), r.hi);
    };
    // Cases that break out fill r; the default keeps FULL_RANGE.
    wide_range r = FULL_RANGE;
    switch (e.getType()) {
    case xcsp::VAR:
        // A variable node takes its declared domain's range, through range_of.
        return range_of(ctx, var_or_value::variable(
                                 static_cast<unsigned>(static_cast<const xcsp::ASTVar&>(e).index())));
    case xcsp::INTEGER:
        return {static_cast<const xcsp::ASTInteger&>(e).getValue(),
                static_cast<const xcsp::ASTInteger&>(e).getValue()};
    // Booleans, comparisons and logical operators all yield 0 or 1.
    case xcsp::BOOLEAN:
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
        return {0, 1};
    case xcsp::F_NEG: {
        const wide_range a = arg(0);
        // Negation swaps and negates the ends: [-3, 5] gives [-5, 3].
        r = {saturated_difference(0, a.hi), saturated_difference(0, a.lo)};
        break;
    }
    case xcsp::F_ABS: {
        const wide_range a = arg(0);
        // Wholly positive, the least absolute value is lo; wholly negative, it is -hi; spanning 0,
        // it is 0: [-7, -2] gives [2, 7], [-3, 5] gives [0, 5].
        r = {a.lo > 0 ? a.lo : a.hi < 0 ? saturated_difference(0, a.hi) : 0, magnitude(a)};
        break;
    }
    case xcsp::F_ADD: {
        const wide_range a = arg(0), b = arg(1);
        // Interval sum: least plus least, greatest plus greatest.
        r = {saturated_sum(a.lo, b.lo), saturated_sum(a.hi, b.hi)};
        break;
    }
    case xcsp::F_SUB: {
        const wide_range a = arg(0), b = arg(1);
        // Interval difference: the least is a.lo - b.hi, the greatest a.hi - b.lo; [0, 4] - [1, 3]
        // is [-3, 3].
        r = {saturated_difference(a.lo, b.hi), saturated_difference(a.hi, b.lo)};
        break;
    }
    case xcsp::F_MUL:
        r = times(arg(0), arg(1));
        break;
    case xcsp::F_DIV:
    case xcsp::F_MOD: { // |a / b| and |a % b| are at most |a|
        // A symmetric bound of the first argument's magnitude, whatever the divisor.
        const int128 m = magnitude(arg(0));
        r = {-m, m};
        break;
    }
    case xcsp::F_MIN:
    case xcsp::F_MAX: {
        const wide_range a = arg(0), b = arg(1);
        // min and max are monotone in both operands, so the result's ends are the min (or max) of
        // the operands' ends.
        r = e.getType() == xcsp::F_MIN ? wide_range{std::min(a.lo, b.lo), std::min(a.hi, b.hi)}
                                       : wide_range{std::max(a.lo, b.lo), std::max(a.hi, b.hi)};
        break;
    }
    case xcsp::F_IF: {
        // Argument 0 is the condition; the result is one of the two branches, so the union of
        // their ranges.
        const wide_range a = arg(1), b = arg(2);
        r = {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
        break;
    }
    // An operator not listed here may take any 32-bit value.
    default:
        break;
    }
    // Each computed node is cut to 32 bits, the bound the builder keeps on a node; a computed
    // range wholly beyond 32 bits is left as it is by intersection.
    return intersection(r, FULL_RANGE);
}

// The values of each element of an array or expression array argument;
// empty for any other argument.
std::vector<wide_range> argument_ranges(parser_context& ctx,
                                        const parser_context::argument_type* a) {
    // One range per element in order, so element i of the result pairs with element i of the
    // array.
    std::vector<wide_range> out;
    if (const auto* l = dynamic_cast<const array_argument*>(a)) {
        for (const var_or_value& v : l->values)
            out.push_back(range_of(ctx, v));
    } else if (const auto* l = dynamic_cast<const ast_array_argument*>(a)) {
        for (const auto& e : l->exprs)
            out.push_back(ast_range(ctx, *e));
    }
    return out;
}

// ---- two and three scalar arguments

class binary_constraint_type : public parser_context::constraint_type {
public:
    // Both arguments may be variables, constants or expressions; any other kind, such as an array,
    // is reported and refused.
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& args, symbol_info* defined,
                            expr_ptr& definition) const override {
        if (wrong_count(os, where, args, 2))
            return false;
        expr_ptr a = scalar_ast(ctx, args[0].get()), b = scalar_ast(ctx, args[1].get());
        if (!a || !b) {
            os << where << " expecting variable/constant argument\n";
            return false;
        }
        connect2(ctx, std::move(a), std::move(b), defined, definition);
        return true;
    }
    // Receives both operands as owned expressions, in argument order.
    virtual void connect2(parser_context& ctx, expr_ptr a, expr_ptr b, symbol_info* defined,
                          expr_ptr& definition) const = 0;
};

// Posts F(a, b) as true; the defined symbol is ignored, so a kind registered through this class
// never yields a definition.
template <class F> class int_OP : public binary_constraint_type {
public:
    void connect2(parser_context& ctx, expr_ptr a, expr_ptr b, symbol_info*,
                  expr_ptr&) const override {
        post_true(ctx, *make<F>(std::move(a), std::move(b)));
    }
};

class bool_le : public binary_constraint_type {
public:
    void connect2(parser_context& ctx, expr_ptr a, expr_ptr b, symbol_info*,
                  expr_ptr&) const override {
        // For 0/1 operands a <= b is (not a) or b.
        post_true(ctx, *make<xcsp::FunctionOr>(make<xcsp::FunctionNot>(std::move(a)), std::move(b)));
    }
};

class bool_lt : public binary_constraint_type {
public:
    void connect2(parser_context& ctx, expr_ptr a, expr_ptr b, symbol_info*,
                  expr_ptr&) const override {
        // For 0/1 operands a < b holds only for a = 0 and b = 1, so it is (not a) and b.
        post_true(ctx,
                  *make<xcsp::FunctionAnd>(make<xcsp::FunctionNot>(std::move(a)), std::move(b)));
    }
};

// int_abs(a, r): r = |a|, as a definition of r when r is the defined variable.
class abs_constraint_type : public binary_constraint_type {
public:
    void connect2(parser_context& ctx, expr_ptr a, expr_ptr r, symbol_info* defined,
                  expr_ptr& definition) const override {
        define_or_post(ctx, make<xcsp::FunctionAbs>(std::move(a)), std::move(r), defined,
                       definition);
    }
};

class binary_function_constraint_type : public parser_context::constraint_type {
public:
    // Each argument may be a variable or constant, or an expression: a
    // constraint instantiated as a definition keeps its constants as they
    // are while its variables become expressions.
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& args, symbol_info* defined,
                            expr_ptr& definition) const override {
        // A third argument of the wrong kind is refused like the first two.
        if (wrong_count(os, where, args, 3))
            return false;
        expr_ptr a = scalar_ast(ctx, args[0].get()), b = scalar_ast(ctx, args[1].get()),
                 c = scalar_ast(ctx, args[2].get());
        if (!a || !b || !c) {
            os << where << " expecting variable/constant argument\n";
            return false;
        }
        connect3(ctx, std::move(a), std::move(b), std::move(c), defined, definition);
        return true;
    }
    virtual void connect3(parser_context& ctx, expr_ptr a, expr_ptr b, expr_ptr c,
                          symbol_info* defined, expr_ptr& definition) const = 0;
};

// r = F(a, b), the result being the third argument; the reified comparisons registered here define
// or post their 0/1 result the same way.
template <class F> class int_FUNC : public binary_function_constraint_type {
public:
    void connect3(parser_context& ctx, expr_ptr a, expr_ptr b, expr_ptr r, symbol_info* defined,
                  expr_ptr& definition) const override {
        define_or_post(ctx, make<F>(std::move(a), std::move(b)), std::move(r), defined, definition);
    }
};

// q = a div b, r = a mod b: with b = 0 there is no value, so the
// constraint fails (the expression's own x / 0 = 0 is never reached).
template <class F> class division_constraint_type : public binary_function_constraint_type {
public:
    void connect3(parser_context& ctx, expr_ptr a, expr_ptr b, expr_ptr r, symbol_info* defined,
                  expr_ptr& definition) const override {
        // The guard is posted only when zero is possible for b, so a divisor whose values exclude
        // zero adds no constraint; b is copied because it is moved into the division below.
        if (may_be_zero(ctx, *b))
            post_true(ctx, *make<xcsp::FunctionNE>(deep_copy(*b),
                                                   std::make_unique<xcsp::ASTInteger>(0)));
        define_or_post(ctx, make<F>(std::move(a), std::move(b)), std::move(r), defined, definition);
    }

private:
    // A variable is checked against its domain itself, holes included, so a domain such as {-1, 1}
    // reports no zero; other expressions are judged only by their range, so a range spanning 0
    // counts as possibly zero.
    static bool may_be_zero(parser_context& ctx, const xcsp::AST& e) {
        if (e.getType() == xcsp::VAR)
            return ctx.owner()
                .domain(static_cast<unsigned>(static_cast<const xcsp::ASTVar&>(e).index()))
                .contains(0);
        const wide_range r = ast_range(ctx, e);
        return r.lo <= 0 && r.hi >= 0;
    }
};

class bool_le_reif : public binary_function_constraint_type {
public:
    void connect3(parser_context& ctx, expr_ptr a, expr_ptr b, expr_ptr r, symbol_info* defined,
                  expr_ptr& definition) const override {
        // r = (not a) or b, the reified form of bool_le.
        define_or_post(ctx,
                       make<xcsp::FunctionOr>(make<xcsp::FunctionNot>(std::move(a)), std::move(b)),
                       std::move(r), defined, definition);
    }
};

class bool_lt_reif : public binary_function_constraint_type {
public:
    void connect3(parser_context& ctx, expr_ptr a, expr_ptr b, expr_ptr r, symbol_info* defined,
                  expr_ptr& definition) const override {
        // r = (not a) and b, the reified form of bool_lt.
        define_or_post(ctx,
                       make<xcsp::FunctionAnd>(make<xcsp::FunctionNot>(std::move(a)), std::move(b)),
                       std::move(r), defined, definition);
    }
};

class plus_constraint_type : public binary_function_constraint_type {
public:
    // a + b = c, handed back as the definition of whichever is defined.
    void connect3(parser_context& ctx, expr_ptr a, expr_ptr b, expr_ptr c, symbol_info* defined,
                  expr_ptr& definition) const override {
        // The order of the checks matters only when the defined variable appears more than once: c
        // is tried first, then a, then b.
        if (is_defined_result(defined, *c)) {
            definition = make<xcsp::FunctionAdd>(std::move(a), std::move(b));
        } else if (is_defined_result(defined, *a)) {
            // a = c - b, solved for the defined first operand.
            definition = make<xcsp::FunctionSub>(std::move(c), std::move(b));
        } else if (is_defined_result(defined, *b)) {
            definition = make<xcsp::FunctionSub>(std::move(c), std::move(a));
        } else {
            post_true(ctx, *make<xcsp::FunctionEQ>(
                               make<xcsp::FunctionAdd>(std::move(a), std::move(b)), std::move(c)));
        }
    }
};

// ---- linear constraints

// Merges the terms of a repeated variable, drops zero coefficients and
// splits a coefficient beyond ±2147483647 into one within it and the excess
// on an alias of the variable. The lists change only when some term was
// merged, dropped or split: a split may leave as many terms as were given.
void make_unique_vars(parser_context& ctx, std::vector<int>& coefficients,
                      std::vector<unsigned>& vars) {
    // Coefficients are widened to 64 bits so that merging several int coefficients of one variable
    // cannot overflow.
    std::vector<std::pair<unsigned, std::int64_t>> terms;
    terms.reserve(vars.size());
    for (std::size_t i = 0; i < vars.size(); ++i)
        terms.emplace_back(vars[i], coefficients[i]);
    // Sorting by variable puts the terms of a repeated variable next to each other.
    std::sort(terms.begin(), terms.end());
    // Each duplicate's running total is carried into the later term and the earlier one zeroed:
    // (3, 2), (3, 5) becomes (3, 0), (3, 7).
    for (std::size_t i = 1; i < terms.size(); ++i)
        if (terms[i].first == terms[i - 1].first) {
            terms[i].second += terms[i - 1].second;
            terms[i - 1].second = 0;
        }
    // Removes zero coefficients, given or left by merging; terms that cancel, as 2x and -2x,
    // vanish entirely.
    terms.erase(std::remove_if(terms.begin(), terms.end(), [](const auto& t) { return t.second == 0; }),
                terms.end());
    // The negative bound is -INT_MAX too: sums are negated when posted.
    bool split = false;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const std::int64_t c = terms[i].second;
        // The loop also visits the alias terms it appends, so an excess itself beyond the bound is
        // split again: a merged 2 * INT_MAX + 1 keeps INT_MAX, and its excess INT_MAX + 1 is split
        // once more into INT_MAX and 1.
        if (c > INT_MAX || c < -INT_MAX) {
            split = true;
            // An input coefficient of INT_MIN is split too, into -INT_MAX and -1 on an alias.
            const std::int64_t kept = c > 0 ? INT_MAX : -INT_MAX;
            terms[i].second = kept;
            // The pieces on the variable and its alias together add up to the merged coefficient.
            const unsigned alias = ctx.make_aliased_var(terms[i].first);
            terms.emplace_back(alias, c - kept);
        }
    }
    // Nothing merged, dropped or split: the lists keep their given order.
    if (!split && terms.size() == vars.size())
        return;
    // Otherwise the lists are rewritten in sorted order, with the aliases last.
    coefficients.clear();
    vars.clear();
    for (const auto& [v, c] : terms) {
        vars.push_back(v);
        coefficients.push_back(static_cast<int>(c));
    }
}

// The relation of a linear sum to its limit: equal, at most, or not equal.
enum relation_type : unsigned { EQ_RELATION = 0, LE_RELATION = 1, NE_RELATION = 2 };

// ---- linear constraints whose values may leave 32 bits
//
// The expression path gives every product and partial sum a 32-bit
// variable, so a value beyond 32 bits there would be taken as impossible.
// When the declared domains allow one, the constraint is posted instead as
// weighted sums over 128-bit bounds, each made conditional on Boolean
// literals by a large coefficient (sum + M * [some literal false] >= k).
// A coefficient beyond +-INT_MAX is split over aliases of its variable, a
// limit beyond it over variables fixed to 1; a sum that would need too many
// of them is refused with a message naming the constraint.

// Whether every node of the balanced sum over terms[first, last) stays
// within 32 bits; its range in `out`.
bool balanced_sum_fits(const std::vector<wide_range>& terms, std::size_t first, std::size_t last,
                       wide_range& out) {
    // Splits at the same midpoints as balanced<F>, so it checks exactly the partial sums
    // joined<FunctionAdd> would build; the two must stay in step. Each leaf must fit as well as
    // each inner node.
    if (last - first == 1) {
        out = terms[first];
        return out.fits();
    }
    const std::size_t middle = first + (last - first) / 2;
    wide_range a, b;
    if (!balanced_sum_fits(terms, first, middle, a) || !balanced_sum_fits(terms, middle, last, b))
        return false;
    // Both halves fit in 32 bits, so their 128-bit sum is exact.
    out = {a.lo + b.lo, a.hi + b.hi};
    return out.fits();
}

// A 0/1 variable's value (positive) or 1 minus it.
struct literal {
    // The 0/1 variable.
    unsigned var;
    // True for the variable itself, false for 1 minus it.
    bool positive;
    // The complement: the same variable with the sign flipped.
    literal operator!() const { return {var, !positive}; }
};

// One linear constraint, reified or not, as such weighted sums.
class wide_linear {
public:
    // The stream, position and context are held by reference, so a wide_linear must not outlive
    // the arguments it was built from; name appears only in the refusal message.
    wide_linear(std::ostream& os, const position_point& where, parser_context& ctx,
                const char* name)
        : m_os(os), m_where(where), m_ctx(ctx), m_name(name) {}

    // Sets the sum's terms, with the values known of each variable;
    // false after the message when a coefficient is not a constant.
    bool set_sum(const std::vector<var_or_value>& as, const std::vector<var_or_value>& bs,
                 const std::vector<wide_range>& ranges) {
        // as and bs are read in step; a message is written for the first non-constant coefficient.
        for (std::size_t i = 0; i < as.size(); ++i) {
            if (!as[i].is_constant()) {
                m_os << m_where << ": first argument should be a list of int but got "
                     << m_ctx.var_name(as[i].var) << std::endl;
                return false;
            }
            m_sum.emplace_back(as[i].value, bs[i]);
            // A variable's narrowed range is recorded so that post_ge can bound it more tightly
            // than its domain does.
            if (!bs[i].is_constant() && i < ranges.size())
                m_known.emplace_back(bs[i].var, ranges[i]);
        }
        return true;
    }

    // The relation of the sum to c holds exactly when `truth` is 1, or,
    // without a literal, as `value` says.
    void post(unsigned relation, const var_or_value& c, const literal* truth, bool value) {
        // A variable limit c is moved into the sum as -c, so sum - c is compared with 0.
        int128 k = c.value;
        if (!c.is_constant()) {
            m_sum.emplace_back(-1, c);
            k = 0;
        }
        // sum != c is posted as the equality with the truth value inverted; with a literal this
        // makes the equality hold exactly when the literal is 0.
        if (relation == NE_RELATION) { // the equality, negated
            relation = EQ_RELATION;
            value = !value;
        }
        // What holds when the relation does, and when it does not.
        std::vector<literal> if_holds, if_fails;
        // t is the literal that is 1 exactly when the relation holds; it guards the holds-side
        // sums and its complement the fails-side ones.
        if (truth) {
            const literal t = value ? *truth : !*truth;
            if_holds.push_back(t);
            if_fails.push_back(!t);
        }
        // Without a literal only one side is needed: value true posts the relation
        // unconditionally, value false only its negation.
        const bool may_hold = truth || value;
        const bool may_fail = truth || !value;
        // At most k holds as -sum >= -k; its failure is sum >= k + 1.
        if (relation == LE_RELATION) {
            if (may_hold)
                implied_ge(if_holds, -1, -k);
            if (may_fail)
                implied_ge(if_fails, 1, k + 1);
            return;
        }
        // Equality holds as both sum >= k and -sum >= -k.
        if (may_hold) {
            implied_ge(if_holds, 1, k);
            implied_ge(if_holds, -1, -k);
        }
        // A plain equality that must hold needs no failure side.
        if (!may_fail)
            return;
        // Not equal: above when g is 1, below when it is 0; g is 0 whenever
        // the equality holds, so that every solution has one value of g.
        const literal g{m_ctx.builder().add_auxiliary_var(
                            "_lin_above", m_ctx.owner().var_count(), iset(iset::range_type(0, 1))),
                        true};
        // Failure of the equality is split by g: with g = 1 the sum is at least k + 1, with g = 0
        // at most k - 1.
        std::vector<literal> above = if_fails, below = if_fails;
        above.push_back(g);
        below.push_back(!g);
        implied_ge(above, 1, k + 1);
        implied_ge(below, -1, -k + 1);
        // The empty sum against 1 forbids g and t both being 1, so when the equality holds g is
        // forced to 0.
        if (truth)
            post_ge({g, if_holds[0]}, {}, 1); // not both
    }

private:
    // Coefficient and operand pairs, in 128 bits so that negation and large limits are exact.
    typedef std::vector<std::pair<int128, var_or_value>> terms_type;

    // All of lits true implies sign * sum >= k.
    void implied_ge(const std::vector<literal>& lits, int sign, const int128& k) {
        // Negating every coefficient and k turns sum <= k into -sum >= -k.
        terms_type terms;
        for (const auto& [a, x] : m_sum)
            terms.emplace_back(a * sign, x);
        post_ge(lits, std::move(terms), k);
    }

    // Posts: all lits true implies the sum of terms >= k, as one weighted sum with big-M terms for
    // the literals.
    void post_ge(const std::vector<literal>& lits, terms_type terms, int128 k) {
        // Constants into k, repeated variables merged, in order of first use.
        std::vector<std::pair<unsigned, int128>> merged;
        // A constant operand moves to the right side: a * x >= k becomes 0 >= k - a * x.
        for (const auto& [a, x] : terms) {
            if (x.is_constant()) {
                k -= a * int128(x.value);
                continue;
            }
            // A linear search keeps the terms in order of first use.
            auto it = std::find_if(merged.begin(), merged.end(),
                                   [&](const auto& m) { return m.first == x.var; });
            if (it == merged.end())
                merged.emplace_back(x.var, a);
            else
                it->second += a;
        }
        // The least value of the sum, over each variable's range narrowed by what m_known records
        // for it.
        int128 least = 0;
        for (const auto& [v, a] : merged) {
            wide_range r = range_of(m_ctx, var_or_value::variable(v));
            for (const auto& [w, known] : m_known)
                if (w == v)
                    r = intersection(r, known);
            // For a negative coefficient the least term comes from the variable's greatest value.
            least += std::min(a * r.lo, a * r.hi);
        }
        // Already true whatever the variables take, so no sum is posted, not even for the
        // literals.
        if (least >= k)
            return; // holds whatever the literals
        // Each false literal adds M, enough to reach k from the least sum.
        const int128 big = k - least;
        // A literal whose variable is already in the sum has big added to its existing
        // coefficient.
        for (const literal& l : lits) {
            auto it = std::find_if(merged.begin(), merged.end(),
                                   [&](const auto& m) { return m.first == l.var; });
            if (it == merged.end()) {
                merged.emplace_back(l.var, 0);
                it = merged.end() - 1;
            }
            // M * (1 - l): the constant M moves into k, and -M stays on l.
            if (l.positive) { // M * (1 - l)
                it->second -= big;
                k -= big;
            } else {
                // M * l for a negated literal, which is 1 exactly when that literal is false.
                it->second += big;
            }
        }
        // The pieces handed to the weighted sum, kept in step.
        std::vector<int> coefficients;
        std::vector<unsigned> vars;
        // Counts the variables added for pieces beyond the first, over this whole post_ge call.
        unsigned extra = 0;
        // a * v as pieces within +-INT_MAX, the first on v, the others on
        // aliases of v (or, for v = NO_VARIABLE, on variables fixed to 1).
        auto add = [&](unsigned v, int128 a) {
            // A real variable carries its first piece itself; for the constant term every piece
            // needs a new variable fixed to 1, so every piece counts as extra.
            bool first = v != NO_VARIABLE;
            while (a != 0) {
                const int128 piece = clamp(a);
                // Past MAX_EXTRA_VARIABLES added variables the constraint is refused by exception.
                if (!first && ++extra > MAX_EXTRA_VARIABLES)
                    refuse();
                const unsigned x = first ? v
                                   : v != NO_VARIABLE
                                       ? m_ctx.make_aliased_var(v)
                                       : m_ctx.builder().add_auxiliary_var(
                                             "_lin_one", m_ctx.owner().var_count(), iset(1));
                // Each piece lies within +-INT_MAX, so it converts to int exactly.
                coefficients.push_back(static_cast<int>(piece.as_int64()));
                vars.push_back(x);
                a -= piece;
                first = false;
            }
        };
        // A coefficient that merged to zero still goes through add, which then adds nothing.
        for (const auto& [v, a] : merged)
            add(v, a);
        // A limit beyond +-INT_MAX: the excess moves to the left side.
        const int128 limit = clamp(k);
        add(NO_VARIABLE, limit - k);
        // The true flag posts the at-least form, as the equality half in
        // lin_constraint_type::instantiate_weighted_sum does.
        m_ctx.builder().instantiate_weighted_sum(coefficients, vars, true, limit.as_int64());
    }

    // x within -INT_MAX .. INT_MAX (a weighted sum negates its values).
    static int128 clamp(const int128& x) {
        // The symmetric bound keeps every piece's negation within int.
        return x > INT_MAX ? int128(INT_MAX) : x < -INT_MAX ? int128(-INT_MAX) : x;
    }

    // Throws AST_builder::unsupported naming the constraint and its position; never returns.
    [[noreturn]] void refuse() const {
        std::ostringstream message;
        message << m_name << " at " << m_where
                << ": its sum ranges too far beyond 32 bits to be posted as weighted sums";
        throw AST_builder::unsupported(message.str());
    }

    // Variables one weighted sum may add for pieces of large coefficients.
    static constexpr unsigned MAX_EXTRA_VARIABLES = 64;

    std::ostream& m_os;
    const position_point& m_where;
    parser_context& m_ctx;
    const char* m_name;
    // Every term of the sum, including -1 * c when the limit is a variable.
    terms_type m_sum;
    // Values an expression's variable takes, known beyond its domain.
    std::vector<std::pair<unsigned, wide_range>> m_known;
};

class lin_constraint_type : public parser_context::constraint_type {
public:
    // name is kept for messages from the weighted-sum path; relation is one of relation_type.
    lin_constraint_type(const char* name, unsigned relation) : m_name(name), m_relation(relation) {}

    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        // The reified kinds take the result as a fourth argument.
        const std::size_t expected = is_reif() ? 4 : 3;
        if (given.size() != expected) {
            os << where << " got " << given.size() << " arguments when expecting " << expected
               << std::endl;
            return false;
        }
        // The values of expression arguments, before they become variables
        // with every value.
        const std::vector<wide_range> as_ranges = argument_ranges(ctx, given[0].get());
        const std::vector<wide_range> bs_ranges = argument_ranges(ctx, given[1].get());
        // The arguments rebuilt as variables and arrays; given keeps the expressions.
        argument_list args;
        if (!from_ast(os, where, ctx, given, args))
            return false;
        // After from_ast both arrays must be plain arrays of variables and values.
        const array_argument* as = as_array(args, 0);
        const array_argument* bs = as_array(args, 1);
        if (!as || !bs) {
            os << where << ": The first two arguments should be arrays\n";
            return false;
        }
        const var_argument* c = as_var(args, 2);
        if (!c) {
            os << where << ": The third arguments should be a scalar\n";
            return false;
        }
        // The reified result, a variable or constant; null for the plain kinds.
        const var_argument* r = is_reif() ? as_var(args, 3) : nullptr;
        if (is_reif() && !r) {
            os << where << ": The last arguments should be a scalar\n";
            return false;
        }
        // The ranges taken before conversion travel with the values, so the fit check sees the
        // expressions' values rather than the new variables' domains.
        return connect_values(os, where, ctx, as->values, bs->values, c->value,
                              r ? &r->value : nullptr, as_ranges, bs_ranges);
    }

    // Overridden by lin_reif_constraint_type; the relation given to the constructor is used the
    // same way by both.
    virtual bool is_reif() const { return false; }

private:
    // Converts expression arguments back to variables and arrays. A sum at
    // most a limit over expressions gives each expression a variable bound
    // one way only: above it for a positive coefficient, below otherwise.
    bool from_ast(std::ostream& os, const position_point& where, parser_context& ctx,
                  const argument_list& args, argument_list& out) const {
        const auto* exprs = dynamic_cast<const ast_array_argument*>(args[1].get());
        // The one-way conversion applies only to a plain at-most sum whose second argument is an
        // expression array; everything else is converted by ctx.from_ast as a whole.
        if (is_reif() || m_relation != LE_RELATION || !exprs) {
            out = ctx.from_ast(args);
            return true;
        }
        // Coefficients from a plain array are copied; from an expression array each becomes a
        // value or variable.
        std::vector<var_or_value> coefficients;
        if (const array_argument* a = as_array(args, 0)) {
            coefficients = a->values;
        } else if (const auto* e = dynamic_cast<const ast_array_argument*>(args[0].get())) {
            for (const auto& x : e->exprs)
                coefficients.push_back(ctx.from_ast(*x));
        } else {
            os << where << ": The first two arguments should be arrays\n";
            return false;
        }
        // Sizes are checked here since the converted lists are built in step.
        if (exprs->exprs.size() != coefficients.size()) {
            os << where << ": The first two arguments should be arrays of same size\n";
            return false;
        }
        std::vector<var_or_value> vars;
        for (std::size_t i = 0; i < coefficients.size(); ++i) {
            const xcsp::AST& e = *exprs->exprs[i];
            const unsigned type = e.getType();
            // Variables, integers and Booleans need no new variable.
            if (type == xcsp::VAR || type == xcsp::INTEGER || type == xcsp::BOOLEAN) {
                vars.push_back(ctx.from_ast(e));
                continue;
            }
            const var_or_value& k = coefficients[i];
            // A variable coefficient's sign is unknown, so the expression is bound both ways; a
            // positive constant takes IMPLIES_RESULT, and any other constant, zero included,
            // RESULT_IMPLIES.
            const AST_builder::usage_type usage =
                !k.is_constant() ? AST_builder::BOTH_WAYS
                : k.value > 0    ? AST_builder::IMPLIES_RESULT
                                 : AST_builder::RESULT_IMPLIES;
            vars.push_back(var_or_value::variable(ctx.expression_to_variable(e, NO_VARIABLE, usage)));
        }
        // The limit may itself be an expression, converted to a variable or value.
        var_or_value limit;
        if (const var_argument* c = as_var(args, 2))
            limit = c->value;
        else if (const auto* e = dynamic_cast<const ast_argument*>(args[2].get()))
            limit = ctx.from_ast(*e->expr);
        else {
            os << where << ": The third arguments should be a scalar\n";
            return false;
        }
        // The rebuilt list has three arguments, the shape connect_constraint reads next.
        out.push_back(std::make_unique<array_argument>(std::move(coefficients)));
        out.push_back(std::make_unique<array_argument>(std::move(vars)));
        out.push_back(std::make_unique<var_argument>(limit));
        return true;
    }

    bool connect_values(std::ostream& os, const position_point& where, parser_context& ctx,
                        const std::vector<var_or_value>& as, const std::vector<var_or_value>& bs,
                        const var_or_value& c, const var_or_value* r,
                        const std::vector<wide_range>& as_ranges,
                        const std::vector<wide_range>& bs_ranges) const {
        // Checked here, after conversion, for both the converted and the given arrays.
        if (as.size() != bs.size()) {
            os << where << ": The first two arguments should be arrays of same size\n";
            return false;
        }
        // Non-reified equalities and at-most sums always go straight to weighted sums, without a
        // fit check; not-equal and reified kinds build an expression unless it could leave 32
        // bits.
        if (!r && (m_relation == EQ_RELATION || m_relation == LE_RELATION))
            return instantiate_weighted_sum(os, where, ctx, as, bs, c);
        // Each argument's domain range narrowed by its expression's range, index by index.
        const std::vector<wide_range> a_values = values_of(ctx, as, as_ranges);
        const std::vector<wide_range> b_values = values_of(ctx, bs, bs_ranges);
        // An expression whose products or partial sums could leave 32 bits is posted as 128-bit
        // weighted sums instead.
        if (!expression_fits(a_values, b_values)) {
            wide_linear sum(os, where, ctx, m_name);
            if (!sum.set_sum(as, bs, b_values))
                return false;
            // The literal is the reified result when that is a variable; it is narrowed to 0..1 so
            // that it can serve as a literal.
            literal truth{};
            const bool is_literal = r && !r->is_constant();
            if (is_literal) {
                truth = {r->var, true};
                ctx.builder().intersect_variable(iset(iset::range_type(0, 1)), r->var);
            }
            // value matters only without a literal: a constant result 0 asks for the relation to
            // fail, any other constant or no result at all for it to hold.
            sum.post(m_relation, c, is_literal ? &truth : nullptr,
                     !r || is_literal || r->value != 0);
            return true;
        }
        // The expression path: the sum of a[i] * b[i] as a balanced tree, 0 when the arrays are
        // empty.
        std::vector<expr_ptr> terms;
        terms.reserve(as.size());
        for (std::size_t i = 0; i < as.size(); ++i)
            terms.push_back(make<xcsp::FunctionMul>(ctx.to_ast(as[i]), ctx.to_ast(bs[i])));
        expr_ptr s = joined<xcsp::FunctionAdd>(terms, 0);
        expr_ptr e;
        // Each relation becomes one comparison node against c.
        switch (m_relation) {
        case EQ_RELATION:
            e = make<xcsp::FunctionEQ>(std::move(s), ctx.to_ast(c));
            break;
        case LE_RELATION:
            e = make<xcsp::FunctionLE>(std::move(s), ctx.to_ast(c));
            break;
        case NE_RELATION:
            e = make<xcsp::FunctionNE>(std::move(s), ctx.to_ast(c));
            break;
        // A relation outside relation_type is refused.
        default:
            os << where << ": unsupported direction\n";
            return false;
        }
        // Reified: the comparison's 0/1 value equals r.
        if (r)
            e = make<xcsp::FunctionEQ>(std::move(e), ctx.to_ast(*r));
        post_true(ctx, *e);
        return true;
    }

    // The values of each argument: its domain's, narrowed to those known
    // of the expression it was made from.
    static std::vector<wide_range> values_of(parser_context& ctx,
                                             const std::vector<var_or_value>& xs,
                                             const std::vector<wide_range>& known) {
        std::vector<wide_range> out;
        out.reserve(xs.size());
        // known may be shorter than xs, since argument_ranges is empty for other argument kinds;
        // such elements keep their domain's range.
        for (std::size_t i = 0; i < xs.size(); ++i)
            out.push_back(i < known.size() ? intersection(range_of(ctx, xs[i]), known[i])
                                           : range_of(ctx, xs[i]));
        return out;
    }

    // Whether every product and partial sum of the expression this kind
    // builds keeps within 32 bits.
    static bool expression_fits(const std::vector<wide_range>& as,
                                const std::vector<wide_range>& bs) {
        // An empty sum is the constant 0, which fits.
        if (as.empty())
            return true;
        std::vector<wide_range> terms;
        terms.reserve(as.size());
        // One product per term, like the FunctionMul nodes of the expression path.
        for (std::size_t i = 0; i < as.size(); ++i)
            terms.push_back(times(as[i], bs[i]));
        wide_range total;
        return balanced_sum_fits(terms, 0, terms.size(), total);
    }

    // The sum at most c, and for an equality at least c too.
    bool instantiate_weighted_sum(std::ostream& os, const position_point& where,
                                  parser_context& ctx, const std::vector<var_or_value>& as,
                                  const std::vector<var_or_value>& bs,
                                  const var_or_value& c) const {
        // The coefficients must all be constants, passed on as ints.
        std::vector<int> coefficients;
        coefficients.reserve(as.size());
        for (const var_or_value& a : as) {
            if (!a.is_constant()) {
                os << where << ": first argument should be a list of int but got "
                   << ctx.var_name(a.var) << std::endl;
                return false;
            }
            coefficients.push_back(a.value);
        }
        std::vector<unsigned> vars;
        vars.reserve(bs.size());
        // Constant operands are turned into variable ids too, so each term is a coefficient on a
        // variable.
        for (const var_or_value& b : bs)
            vars.push_back(b.to_id(ctx));
        // A variable limit is refused on this path.
        if (!c.is_constant()) {
            os << where << ": last argument should be an int but got " << ctx.var_name(c.var)
               << std::endl;
            return false;
        }
        int limit = c.value;
        // For INT_MIN, coefficient 1 on a variable fixed to 1 and limit + 1: sum + 1 <= INT_MIN +
        // 1 is sum <= INT_MIN, and the equality's at-least half is shifted the same way.
        if (limit == INT_MIN) {
            // The at-most half is posted negated, and -2^31 has no negation
            // in 32 bits: the sum plus a variable fixed to 1 against -2^31 + 1.
            coefficients.push_back(1);
            vars.push_back(ctx.builder().add_auxiliary_var("_lin_one", ctx.owner().var_count(),
                                                           iset(1)));
            ++limit;
        }
        // Repeated variables are merged, zeros dropped and large coefficients split before
        // posting; both halves share the result.
        make_unique_vars(ctx, coefficients, vars);
        // false posts the at-most half; for the at-most kinds it is the only sum.
        ctx.builder().instantiate_weighted_sum(coefficients, vars, false, limit);
        if (m_relation == EQ_RELATION)
            ctx.builder().instantiate_weighted_sum(coefficients, vars, true, limit);
        return true;
    }

    const char* m_name;
    unsigned m_relation;
};

class lin_reif_constraint_type : public lin_constraint_type {
public:
    using lin_constraint_type::lin_constraint_type;
    // Marks the reified kinds, which take a fourth argument and never reach the direct
    // weighted-sum path.
    bool is_reif() const override { return true; }
};

// ---- arrays, tables and global constraints

class array_element : public parser_context::constraint_type {
public:
    // c = as[b], as indexed from 1.
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        // The element constraint narrows both the result's and the index's domains here before it
        // is instantiated.
        if (wrong_count(os, where, given, 3))
            return false;
        // Expression arguments are converted to variables and arrays first.
        const argument_list args = ctx.from_ast(given);
        const var_argument* b = as_var(args, 0);
        const var_argument* c = as_var(args, 2);
        if (!b || !c) {
            os << where << " the first and last arguments should be variable/constant\n";
            return false;
        }
        const array_argument* as = as_array(args, 1);
        if (!as) {
            os << where << " the second argument should be an array\n";
            return false;
        }
        // Constants become variable ids, so the result and index have domains to narrow.
        const unsigned result = c->value.to_id(ctx);
        const unsigned index = b->value.to_id(ctx);
        // Start from the result's domain; with an empty array it stays unchanged.
        iset r(ctx.owner().domain(result));
        iset indices;
        if (!as->values.empty()) {
            iset candidates(ctx.owner().domain(index));
            // Only indices 1 to the array's length can select an element; the cap keeps the bound
            // within int.
            candidates.intersect(iset::range_type(1, static_cast<int>(std::min<std::size_t>(
                                                         as->values.size(), INT_MAX))));
            iset u;
            // An index is kept only if its element can equal some result value, and the result
            // keeps the union of those shared values. For elements x1 in {1, 2}, 5 and x3 in {7},
            // a result domain 2..6 and an index domain covering 1..3 give indices {1, 2} and
            // result {2, 5}.
            for (int i : candidates) {
                iset d = ctx.domain(as->values[static_cast<std::size_t>(i) - 1]);
                if (!d.contains_any_of(r))
                    continue;
                d.intersect(r);
                u.insert_all_of(d);
                indices.insert(iset::range_type(i, i));
            }
            // The result's domain becomes exactly the union of the kept elements' values.
            r = std::move(u);
        }
        // The result's domain is set even when the constraint then turns out unsatisfiable.
        ctx.set_domain(result, std::move(r));
        // When no index can select a fitting element, or the array is empty, the model is marked
        // unsatisfiable, with a comment line on os, and the call still succeeds.
        if (indices.empty()) {
            os << "% " << where << ": the constraint is initially falsified\n";
            ctx.builder().mark_unsat();
            return true;
        }
        // The index keeps only the surviving positions, then the element constraint is
        // instantiated with indices counted from 1.
        ctx.set_domain(index, std::move(indices));
        return ctx.instantiate_element_constraint(os, where, index, 1, as->values, result);
    }
};

class array_constraint_base : public parser_context::constraint_type {
public:
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& args, symbol_info* defined,
                            expr_ptr& definition) const override {
        // Array kinds that fold their items with one operator: the array, then the result.
        if (wrong_count(os, where, args, 2))
            return false;
        std::vector<expr_ptr> items;
        // The first argument may be a plain array or an expression array.
        if (!array_asts(ctx, args[0].get(), items)) {
            os << where << " argument 1 should be an array\n";
            return false;
        }
        expr_ptr r = scalar_ast(ctx, args[1].get());
        if (!r) {
            os << where << " argument 2 should be either a variable or a value\n";
            return false;
        }
        // r = F over the items, handed back as a definition when r is the defined variable.
        define_or_post(ctx, connect_FUNC(items), std::move(r), defined, definition);
        return true;
    }
    // F over the items, or the initial value when there are none.
    virtual expr_ptr connect_FUNC(std::vector<expr_ptr>& items) const = 0;
    // The value over an empty array: 1 for a conjunction, 0 for a disjunction.
    virtual int initial() const = 0;
};

// Initial is both the value over an empty array and what initial() returns.
template <class F, int Initial> class array_FUNC : public array_constraint_base {
public:
    expr_ptr connect_FUNC(std::vector<expr_ptr>& items) const override {
        return joined<F>(items, initial());
    }
    int initial() const override { return Initial; }
};

class array_xor : public parser_context::constraint_type {
public:
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        // One argument, the array whose values' parity is constrained.
        if (wrong_count(os, where, given, 1))
            return false;
        const argument_list args = ctx.from_ast(given);
        const array_argument* as = as_array(args, 0);
        if (!as) {
            os << where << " argument 1 should be an array\n";
            return false;
        }
        // Constants are folded in: each nonzero constant flips parity, and only the variables
        // reach connect_parity.
        bool parity = true;
        std::vector<unsigned> vars;
        for (const var_or_value& v : as->values) {
            if (v.is_constant())
                parity = parity != (v.value != 0);
            else
                vars.push_back(v.var);
        }
        ctx.builder().connect_parity(vars, parity);
        return true;
    }
};

class bool_clause : public parser_context::constraint_type {
public:
    // Some a is true or some b is false.
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        // Both arguments must be arrays; either may be empty.
        if (wrong_count(os, where, given, 2))
            return false;
        const argument_list args = ctx.from_ast(given);
        const array_argument* as = as_array(args, 0);
        const array_argument* bs = as_array(args, 1);
        if (!as || !bs) {
            os << where << ": The first two arguments should be arrays\n";
            return false;
        }
        // Positive literals from as, negated literals from bs, in order.
        std::vector<expr_ptr> literals;
        literals.reserve(as->values.size() + bs->values.size());
        for (const var_or_value& a : as->values)
            literals.push_back(ctx.to_ast(a));
        for (const var_or_value& b : bs->values)
            literals.push_back(make<xcsp::FunctionNot>(ctx.to_ast(b)));
        // A disjunction as a balanced tree; with both arrays empty the clause becomes the integer
        // 0 posted as true.
        post_true(ctx, *joined<xcsp::FunctionOr>(literals, 0));
        return true;
    }
};

class all_different_type : public parser_context::constraint_type {
public:
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        // The extra text completes the message as "expecting 1 array argument".
        if (wrong_count(os, where, given, 1, " array argument"))
            return false;
        const argument_list args = ctx.from_ast(given);
        const array_argument* as = as_array(args, 0);
        if (!as) {
            os << where << " expecting array argument\n";
            return false;
        }
        std::vector<unsigned> vars;
        // The constants seen so far; a second occurrence of one makes the model unsatisfiable at
        // once.
        iset constants;
        for (const var_or_value& v : as->values) {
            if (!v.is_constant()) {
                vars.push_back(v.var);
            } else if (constants.contains(v.value)) {
                os << "% " << where << ": all_different is trivially UNSAT since value " << v.value
                   << " repeats\n";
                ctx.builder().mark_unsat();
                return true;
            } else {
                constants.insert(iset::range_type(v.value, v.value));
            }
        }
        // Each variable loses every constant value, since those are taken; a variable left with
        // nothing marks the model unsatisfiable.
        if (!constants.empty()) {
            for (unsigned v : vars) {
                iset d(ctx.owner().domain(v));
                d.erase_all_of(constants);
                if (d.empty()) {
                    os << "% " << where << ": all_different is trivially UNSAT since value "
                       << ctx.var_name(v) << " conflicts values {" << constants << "}\n";
                    ctx.builder().mark_unsat();
                    return true;
                }
                ctx.set_domain(v, std::move(d));
            }
        }
        // Only the variables go to the all-different constraint; the constants are enforced by the
        // narrowing above.
        ctx.builder().instantiate_all_different(vars);
        return true;
    }
};

class table_constraint : public parser_context::constraint_type {
public:
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        if (wrong_count(os, where, given, 2))
            return false;
        const argument_list args = ctx.from_ast(given);
        const array_argument* xs = as_array(args, 0);
        const array_argument* ts = as_array(args, 1);
        if (!xs || !ts) {
            os << where << " expecting two array arguments\n";
            return false;
        }
        // The tuple arity is the number of variables.
        const std::size_t k = xs->values.size();
        if (k == 0) {
            os << where << " expecting non-empty array of variables\n";
            return false;
        }
        // The flat table must hold whole tuples: 2 variables with 6 values give 3 tuples.
        if (ts->values.size() % k != 0) {
            os << where << " table-spec array must be dividable by arity (" << k << ")\n";
            return false;
        }
        std::vector<std::vector<int>> tuples(ts->values.size() / k);
        for (std::size_t i = 0; i < ts->values.size(); ++i) {
            if (!ts->values[i].is_constant()) {
                os << where << " second array must contain constants\n";
                return false;
            }
            // Value i goes to tuple i / k, so the table is read row by row.
            tuples[i / k].push_back(ts->values[i].value);
        }
        std::vector<unsigned> vars;
        // Constant columns are turned into variable ids.
        for (const var_or_value& x : xs->values)
            vars.push_back(x.to_id(ctx));
        ctx.connect_table_propagator(vars, tuples);
        return true;
    }
};

// Every argument a variable or a constant; false after the message.
bool all_scalars(std::ostream& os, const position_point& where, const argument_list& args) {
    // Stops at the first argument that is not a variable or constant.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (!as_var(args, i)) {
            os << where << " expecting only variables/constants\n";
            return false;
        }
    return true;
}

class no_overlap_constraint : public parser_context::constraint_type {
public:
    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        if (wrong_count(os, where, given, 4))
            return false;
        const argument_list args = ctx.from_ast(given);
        if (!all_scalars(os, where, args))
            return false;
        // lx and ly must be constants; x and y may be variables or constants.
        const var_or_value &x = as_var(args, 0)->value, &lx = as_var(args, 1)->value,
                           &y = as_var(args, 2)->value, &ly = as_var(args, 3)->value;
        if (!lx.is_constant() || !ly.is_constant()) {
            os << where << " expecting second and forth const arguments\n";
            return false;
        }
        // The propagator watches the variables of x and y, in that order, and keeps the constants
        // lx and ly.
        ctx.connect_constraint({x.to_id(ctx), y.to_id(ctx)},
                               std::make_unique<no_overlap_propagator>(lx.value, ly.value));
        return true;
    }
};

class sub_interval_constraint : public parser_context::constraint_type {
public:
    // positive selects the sub-interval propagator, otherwise the no-sub-interval one; count is
    // the expected argument count, 4 or 5.
    sub_interval_constraint(bool positive, unsigned count) : m_positive(positive), m_count(count) {}

    bool connect_constraint(std::ostream& os, const position_point& where, parser_context& ctx,
                            const argument_list& given, symbol_info*, expr_ptr&) const override {
        if (wrong_count(os, where, given, m_count))
            return false;
        const argument_list args = ctx.from_ast(given);
        if (!all_scalars(os, where, args))
            return false;
        // Arguments from the third on must be constants; only the first two may be variables.
        for (std::size_t i = 2; i < args.size(); ++i)
            if (!as_var(args, i)->value.is_constant()) {
                os << where << " expecting argument " << i << " to be a constraint\n";
                return false;
            }
        const int a = as_var(args, 2)->value.value, b = as_var(args, 3)->value.value;
        // A fifth, constant argument exists only for the five-argument kind; otherwise 0 is
        // passed.
        const int k = m_count > 4 ? as_var(args, 4)->value.value : 0;
        std::unique_ptr<constraint_propagator> p;
        if (m_positive)
            p = std::make_unique<sub_interval_propagator>(a, b);
        else
            p = std::make_unique<no_sub_interval_propagator>(a, b, k);
        // Both propagators watch the first two arguments, as variable ids.
        ctx.connect_constraint({as_var(args, 0)->value.to_id(ctx), as_var(args, 1)->value.to_id(ctx)},
                               std::move(p));
        return true;
    }

private:
    bool m_positive;
    unsigned m_count;
};

// ---- the registry

void register_all(parser_context::constraint_registry& registry) {
    // Each name maps to a freshly built kind, owned by the registry from here on.
    auto add = [&registry](const char* name, std::unique_ptr<parser_context::constraint_type> kind) {
        registry.emplace(name, std::move(kind));
    };
    using namespace xcsp;
    // Several names share one class: all four element names use array_element, and both table
    // names use table_constraint.
    add("all_different_int", std::make_unique<all_different_type>());
    add("array_bool_and", std::make_unique<array_FUNC<FunctionAnd, 1>>());
    add("array_bool_element", std::make_unique<array_element>());
    add("array_bool_or", std::make_unique<array_FUNC<FunctionOr, 0>>());
    add("array_bool_xor", std::make_unique<array_xor>());
    add("array_int_element", std::make_unique<array_element>());
    add("array_var_bool_element", std::make_unique<array_element>());
    add("array_var_int_element", std::make_unique<array_element>());
    // bool2int(a, b) is posted as the equality a = b, the Booleans being 0/1 values.
    add("bool2int", std::make_unique<int_OP<FunctionEQ>>());
    add("bool_and", std::make_unique<int_FUNC<FunctionAnd>>());
    add("bool_clause", std::make_unique<bool_clause>());
    add("bool_eq", std::make_unique<int_OP<FunctionEQ>>());
    add("bool_eq_reif", std::make_unique<int_FUNC<FunctionEQ>>());
    add("bool_le", std::make_unique<bool_le>());
    add("bool_le_reif", std::make_unique<bool_le_reif>());
    // The name string given here is the one the weighted-sum refusal message shows.
    add("bool_lin_eq", std::make_unique<lin_constraint_type>("bool_lin_eq", EQ_RELATION));
    add("bool_lin_le", std::make_unique<lin_constraint_type>("bool_lin_le", LE_RELATION));
    add("bool_lt", std::make_unique<bool_lt>());
    add("bool_lt_reif", std::make_unique<bool_lt_reif>());
    // bool_not(a, b) is posted as a != b, which for 0/1 values makes b the negation of a.
    add("bool_not", std::make_unique<int_OP<FunctionNE>>());
    add("bool_or", std::make_unique<int_FUNC<FunctionOr>>());
    add("bool_xor", std::make_unique<int_FUNC<FunctionXor>>());
    add("qarn_no_overlap", std::make_unique<no_overlap_constraint>());
    // The three sub-interval kinds differ only in sign and argument count.
    add("qarn_sub_interval", std::make_unique<sub_interval_constraint>(true, 4));
    add("qarn_no_sub_interval", std::make_unique<sub_interval_constraint>(false, 4));
    add("qarn_no_sub_interval_k", std::make_unique<sub_interval_constraint>(false, 5));
    add("qarn_table_bool", std::make_unique<table_constraint>());
    add("qarn_table_int", std::make_unique<table_constraint>());
    add("int_abs", std::make_unique<abs_constraint_type>());
    // Division and modulo get the zero-divisor guard of division_constraint_type.
    add("int_div", std::make_unique<division_constraint_type<FunctionDiv>>());
    add("int_eq", std::make_unique<int_OP<FunctionEQ>>());
    add("int_eq_reif", std::make_unique<int_FUNC<FunctionEQ>>());
    add("int_le", std::make_unique<int_OP<FunctionLE>>());
    add("int_le_reif", std::make_unique<int_FUNC<FunctionLE>>());
    add("int_lin_eq", std::make_unique<lin_constraint_type>("int_lin_eq", EQ_RELATION));
    add("int_lin_eq_reif",
        std::make_unique<lin_reif_constraint_type>("int_lin_eq_reif", EQ_RELATION));
    add("int_lin_le", std::make_unique<lin_constraint_type>("int_lin_le", LE_RELATION));
    add("int_lin_le_reif",
        std::make_unique<lin_reif_constraint_type>("int_lin_le_reif", LE_RELATION));
    add("int_lin_ne", std::make_unique<lin_constraint_type>("int_lin_ne", NE_RELATION));
    add("int_lin_ne_reif",
        std::make_unique<lin_reif_constraint_type>("int_lin_ne_reif", NE_RELATION));
    add("int_lt", std::make_unique<int_OP<FunctionLT>>());
    add("int_lt_reif", std::make_unique<int_FUNC<FunctionLT>>());
    add("int_max", std::make_unique<int_FUNC<FunctionMax>>());
    add("int_min", std::make_unique<int_FUNC<FunctionMin>>());
    add("int_mod", std::make_unique<division_constraint_type<FunctionMod>>());
    add("int_ne", std::make_unique<int_OP<FunctionNE>>());
    add("int_ne_reif", std::make_unique<int_FUNC<FunctionNE>>());
    add("int_plus", std::make_unique<plus_constraint_type>());
    // int_times(a, b, r) is r = a * b, defined or posted like the other int_FUNC kinds.
    add("int_times", std::make_unique<int_FUNC<FunctionMul>>());
}

} // namespace qarn::fzn_constraint
