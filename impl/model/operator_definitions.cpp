// The twelve operator definitions. Constant arithmetic is done in 64 bits;
// a value outside the 32-bit range is one the truncating propagators never
// support, so folding it marks the model contradictory.
#include "impl/model/operator_definitions.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "impl/engine/solver.h"
#include "impl/model/expression_tree.h"
#include "impl/model/operator_registry.h"
#include "impl/propagators/abs_propagators.h"
#include "impl/propagators/clause_propagator.h"
#include "impl/propagators/difference_propagators.h"
#include "impl/propagators/division_modulo_propagators.h"
#include "impl/propagators/equal_propagator.h"
#include "impl/propagators/linear_combination.h"
#include "impl/propagators/multiplication_propagators.h"
#include "impl/propagators/literal_propagators.h"
#include "impl/propagators/neq_propagators.h"
#include "impl/propagators/power_propagator.h"
#include "impl/propagators/sum_propagators.h"
#include "impl/support/errors.h"

namespace qarn {

namespace {

// Narrows a 64-bit value to int, giving nullopt outside [INT_MIN, INT_MAX]. For example, INT_MAX +
// 1 computed in 64 bits gives nullopt, which callers take to mean the operation has no value.
std::optional<int> in_range(std::int64_t v) {
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

// The value of a constant argument (a variable holding exactly one value).
bool constant_value(const operator_connectivity& c, unsigned var, int& value) {
    // Only a domain of exactly one value counts as a constant, and value is written only in that
    // case. With an empty or wider domain, value is left untouched.
    const iset& d = c.var_domain(var);
    if (d.empty() || d.size() != 1)
        return false;
    value = d.min();
    return true;
}

// True only for a constant equal to value. A variable with several values, or none, compares
// false: a domain {0} with value 0 gives true, and a domain {0, 1} gives false.
bool is_constant(const operator_connectivity& c, unsigned var, int value) {
    int v;
    return constant_value(c, var, v) && v == value;
}

// Within {0, 1}.
bool is_boolean(const iset& d) { return !d.empty() && d.min() >= 0 && d.max() <= 1; }

// The function-local static is built on first use, so every caller shares one {0, 1} set and the
// returned reference stays valid for the program's lifetime.
const iset& boolean_domain() {
    static const iset d(0, 1);
    return d;
}

// Dereferences the registry lookup without a check, so the node type must already be registered.
const operator_definition& registered(unsigned node_type) {
    return *operator_definition_registry::find(node_type);
}

// Looked up by predicate name, under the same precondition as registered: the name must be present
// in the registry.
const operator_definition& difference_ge() {
    return *operator_definition_registry::find_predicate("difference_ge");
}


// Forwards the initializer list as an iterator range to record_operator, with a result domain that
// defaults to everything() and a trailing 0 passed as is. The returned index stands for the
// application and can differ from the result that was passed in.
unsigned record(operator_connectivity& c, const operator_definition& def, eval_type t,
                std::initializer_list<unsigned> args, unsigned result,
                const iset& domain = operator_connectivity::everything()) {
    return c.record_operator(&def, t, args.begin(), args.end(), result, domain, 0);
}

// A reverse application: `result` is tied to def over args (see
// operator_connectivity::tie_result).
void tie(operator_connectivity& c, const operator_definition& def, eval_type t,
         std::initializer_list<unsigned> args, unsigned result, bool enforced) {
    // Uses the same range forwarding as record, but returns nothing. It only registers result as
    // the application of def over args, with enforced passed through unchanged.
    c.tie_result(&def, t, args.begin(), args.end(), result, enforced);
}

// Records sum, sub or mul of a and b. A set that holds every 32-bit value
// starts a new result variable full, and propagation narrows it. With a
// set over fewer values (the one-word set's 0..31) the range the operation
// takes over its arguments' value bounds must fit in the set, and is kept
// as the result's value bounds for the operations built on it.
unsigned record_arithmetic(operator_connectivity& c, const operator_definition& def, eval_type t,
                           unsigned a, unsigned b, unsigned result, char op) {
    // The variable count before recording. Any index at or above it afterwards was created by the
    // record call below, which is how a fresh result is recognised.
    const unsigned known = c.owner().var_count();
    const unsigned r = record(c, def, t, {a, b}, result);
    // Compiled only when the domain range is narrower than full int. With full 32-bit sets this
    // whole block is dropped at compile time and r keeps its unbounded domain.
    if constexpr (MIN_DOMAIN != INT_MIN || MAX_DOMAIN != INT_MAX) {
        // Only a result variable made just now, or one the caller made
        // without bounds: a shared application's result, or another one the
        // caller gave, has its values already.
        const bool fresh = result == NO_VARIABLE ? r >= known
                                                 : r == result && c.is_unbounded_result(result);
        if (!fresh)
            return r;
        // value_bounds yields an optional (min, max) pair; it is empty for an argument with no
        // values.
        const auto ba = c.value_bounds(a), bb = c.value_bounds(b);
        if (!(ba && bb)) {
            // lo 1 and hi 0 form an empty range, so the result also gets no values.
            c.fit_value_range(r, 1, 0); // an argument without values
            return r;
        }
        const auto [a0, a1] = *ba;
        const auto [b0, b1] = *bb;
        // Bounds are combined in 64 bits so that sums and products of 32-bit bounds cannot
        // overflow. For example, with a in [2,5] and b in [-3,4]: '+' gives [-1,9], '-' gives
        // [2-4, 5+3] = [-2,8], and '*' gives [-15,20].
        std::int64_t lo, hi;
        if (op == '+') {
            lo = a0 + b0;
            hi = a1 + b1;
        } else if (op == '-') {
            lo = a0 - b1;
            hi = a1 - b0;
        } else {
            // A product reaches its extremes at the corners of the bound box. With mixed signs any
            // corner may be the minimum or the maximum: in the example above the corners are {-6,
            // 8, -15, 20}.
            const std::int64_t corners[] = {a0 * b0, a0 * b1, a1 * b0, a1 * b1};
            lo = *std::min_element(corners, corners + 4);
            hi = *std::max_element(corners, corners + 4);
        }
        c.fit_value_range(r, lo, hi);
    }
    return r;
}

// A constant folded from constant arguments: its shared variable, or, for a
// value outside the 32-bit range, the model marked contradictory and the
// application recorded (its propagators find no support either).
unsigned folded(operator_connectivity& c, std::optional<int> value,
                const operator_definition& def, eval_type t, const unsigned* first,
                const unsigned* last, unsigned result) {
    // Constants are shared through singleton_var, so equal folded values map to one variable.
    if (value)
        return c.owner().singleton_var(*value);
    // Even when the model is contradictory, the application is still recorded, so the caller gets
    // a variable index back as usual.
    c.mark_unsat();
    return c.record_operator(&def, t, first, last, result, operator_connectivity::everything(),
                             0);
}

// Builds propagator P from the forwarded data and hands ownership to the solver through
// unique_ptr. It returns the connectivity record, so callers chain << to list the variables,
// result first.
template <class P, class... Data>
constraint_connectivity_info& post(solver& s, Data&&... data) {
    return s.add_constraint(std::make_unique<P>(std::forward<Data>(data)...));
}

// div and mod are recorded exact whatever the caller asks.
unsigned record_exact(operator_connectivity& c, const operator_definition& def,
                      const unsigned* first, const unsigned* last, unsigned result) {
    // Uses EVAL_EXACT and ignores the evaluation type the caller asked for.
    return c.record_operator(&def, EVAL_EXACT, first, last, result,
                             operator_connectivity::everything(), 0);
}

// Orders a commutative operator's two arguments by variable index, so sum(b, a) and sum(a, b) get
// the same argument list. Ranges of any other length are left unchanged.
void sort_two(unsigned* first, unsigned* last) {
    if (last - first == 2 && first[1] < first[0])
        std::swap(first[0], first[1]);
}

} // namespace

// ---- defaults

std::optional<int> operator_definition::reverse_eval(const iset&, unsigned) const {
    // By default, the result reveals no argument value.
    return std::nullopt;
}

eval_type operator_definition::arg_eval_type(operator_connectivity&, eval_type, unsigned,
                                             const unsigned*, const unsigned*, unsigned) const {
    // By default, every argument must be evaluated exactly.
    return EVAL_EXACT;
}

// By default, argument order matters and nothing is reordered.
void operator_definition::canonize_order(operator_connectivity&, unsigned*, unsigned*) const {}

// ---- sum

std::optional<int> sum_definition::eval(const int* first, const int*) const {
    // For example, INT_MAX + 1 gives nullopt, and folding that marks the model contradictory.
    return in_range(std::int64_t(first[0]) + first[1]);
}

unsigned sum_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                       const unsigned* first, const unsigned* last,
                                       unsigned result) const {
    // The zero checks come before folding, so sum(0, 7) returns the variable holding 7 without
    // calling eval.
    const unsigned a = first[0], b = first[1];
    if (is_constant(c, a, 0))
        return b;
    if (is_constant(c, b, 0))
        return a;
    int ca, cb;
    // For example, constants 3 and 4 fold to the shared singleton 7, while INT_MAX and 1 mark the
    // model contradictory.
    if (constant_value(c, a, ca) && constant_value(c, b, cb)) {
        const int values[] = {ca, cb};
        return folded(c, eval(values, values + 2), *this, t, first, last, result);
    }
    // a + a is recorded as a * 2, so mul's bounds and propagators handle it.
    if (a == b)
        return record_arithmetic(c, registered(xcsp::F_MUL), t, a, c.owner().singleton_var(2),
                                 result, '*');
    const unsigned r = record_arithmetic(c, *this, t, a, b, result, '+');
    // r - a is b and r - b is a, both enforced by this sum.
    const operator_definition& sub = registered(xcsp::F_SUB);
    // Registers b as sub over (r, a) and a as sub over (r, b). Both are marked enforced because
    // this sum's constraint already holds the relation.
    tie(c, sub, t, {r, a}, b, true);
    tie(c, sub, t, {r, b}, a, true);
    return r;
}

eval_type sum_definition::arg_eval_type(operator_connectivity&, eval_type t, unsigned,
                                        const unsigned*, const unsigned*, unsigned) const {
    // Sum increases in both arguments, so a bound on r carries over to each argument in the same
    // direction.
    return t;
}

void sum_definition::canonize_order(operator_connectivity&, unsigned* first,
                                    unsigned* last) const {
    sort_two(first, last);
}

void sum_definition::create_constraints(solver& s, eval_type t, unsigned, unsigned r,
                                        const unsigned* first, const unsigned*) const {
    const unsigned a = first[0], b = first[1];
    if (a == b) { // r = 2 * a
        post<mul_truncate_propagator>(s) << r << s.singleton_var(2) << a;
        return;
    }
    // When one argument is a singleton, the sum reduces to r = x + k. a is checked first, so if
    // both were constant, k would come from a.
    const iset& da = s.domain(a);
    const iset& db = s.domain(b);
    unsigned x = NO_VARIABLE;
    int k = 0;
    if (!da.empty() && da.size() == 1) {
        x = b;
        k = da.min();
    } else if (!db.empty() && db.size() == 1) {
        x = a;
        k = db.min();
    }
    if (x != NO_VARIABLE) { // r = x + k
        if (k == 0) {
            post<equal_propagator>(s) << r << x;
        } else if (t == EVAL_EXACT) {
            // The exact case keeps the truncating sum, with k as a shared singleton variable.
            post<sum_truncate_propagator>(s) << r << x << s.singleton_var(k);
        } else {
            if (t & EVAL_AT_MOST) { // x - r >= -k
                // -INT_MIN has no int value, so for that k the bound is posted as a less_equal_sum
                // over k's singleton instead of a difference_ge.
                if (k == INT_MIN)
                    post<less_equal_sum_propagator>(s) << r << x << s.singleton_var(k);
                else
                    post<difference_ge_propagator>(s, -k) << x << r;
            }
            if (t & EVAL_AT_LEAST) // r - x >= k
                post<difference_ge_propagator>(s, k) << r << x;
        }
        return;
    }
    // Neither argument is constant: an exact sum posts one truncating propagator, and a one-sided
    // sum posts linear inequalities.
    if (t == EVAL_EXACT) {
        post<sum_truncate_propagator>(s) << r << a << b;
        return;
    }
    if (t & EVAL_AT_MOST) // -r + a + b >= 0
        post<linear_combination_ge_propagator>(s, 0, std::vector<int>{-1, 1, 1}) << r << a << b;
    if (t & EVAL_AT_LEAST) // r - a - b >= 0
        post<linear_combination_ge_propagator>(s, 0, std::vector<int>{1, -1, -1}) << r << a << b;
}

// ---- sub

std::optional<int> sub_definition::eval(const int* first, const int*) const {
    // For example, INT_MIN - 1 computed in 64 bits gives nullopt.
    return in_range(std::int64_t(first[0]) - first[1]);
}

unsigned sub_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                       const unsigned* first, const unsigned*,
                                       unsigned result) const {
    const unsigned a = first[0], b = first[1];
    // a - 0 returns a, and a - a returns the shared constant 0, before anything is recorded.
    if (is_constant(c, b, 0))
        return a;
    if (a == b)
        return c.owner().singleton_var(0);
    // record_arithmetic with '-' bounds r by [a0 - b1, a1 - b0].
    const unsigned r = record_arithmetic(c, *this, t, a, b, result, '-');
    // a - r is b, and r + b is a: that sum posts the relation, also when
    // r + b already stands for another variable.
    tie(c, *this, t, {a, r}, b, true);
    // The reverse sum gets flip(t) and is not enforced. Per the comment above, that sum's
    // constraint posts the relation.
    tie(c, registered(xcsp::F_ADD), flip(t), {r, b}, a, false);
    return r;
}

eval_type sub_definition::arg_eval_type(operator_connectivity&, eval_type t, unsigned i,
                                        const unsigned*, const unsigned*, unsigned) const {
    // Sub increases in a and decreases in b, so argument 0 keeps t and argument 1 gets flip(t).
    return i == 0 ? t : flip(t);
}

// Posts no propagator of its own. The relation reaches the solver through the sum tied in
// symbolic_eval.
void sub_definition::create_constraints(solver&, eval_type, unsigned, unsigned,
                                        const unsigned*, const unsigned*) const {}

// ---- mul

std::optional<int> mul_definition::eval(const int* first, const int*) const {
    // For example, 65536 * 65536 is 2^32 and gives nullopt.
    return in_range(std::int64_t(first[0]) * first[1]);
}

unsigned mul_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                       const unsigned* first, const unsigned*,
                                       unsigned result) const {
    const unsigned a = first[0], b = first[1];
    // A zero factor returns that zero variable itself, and a factor of one returns the other
    // argument. The zero checks run first, so mul(0, 1) returns the zero.
    if (is_constant(c, a, 0))
        return a;
    if (is_constant(c, b, 0))
        return b;
    if (is_constant(c, a, 1))
        return b;
    if (is_constant(c, b, 1))
        return a;
    return record_arithmetic(c, *this, t, a, b, result, '*');
}

eval_type mul_definition::arg_eval_type(operator_connectivity& c, eval_type t, unsigned i,
                                        const unsigned* first, const unsigned* last,
                                        unsigned) const {
    // Without a known other factor, no monotone direction can be derived, so the argument must be
    // exact.
    if (!first || last - first < 2 || first[1 - i] == NO_VARIABLE)
        return EVAL_EXACT;
    const iset& other = c.var_domain(first[1 - i]);
    if (other.empty())
        return EVAL_EXACT;
    // The sign of the other factor decides the direction. A non-negative factor keeps t, a factor
    // spanning both signs forces exact, and a non-positive factor flips t: with other in [-3,-1],
    // r = a * other decreases in a.
    if (other.min() >= 0)
        return t;
    if (other.max() > 0)
        return EVAL_EXACT;
    return flip(t);
}

void mul_definition::canonize_order(operator_connectivity&, unsigned* first,
                                    unsigned* last) const {
    sort_two(first, last);
}

void mul_definition::create_constraints(solver& s, eval_type t, unsigned, unsigned r,
                                        const unsigned* first, const unsigned*) const {
    const unsigned a = first[0], b = first[1];
    // a * a is posted as a power with exponent 2.
    if (a == b) {
        post<pow_propagator>(s) << r << a << s.singleton_var(2);
        return;
    }
    if (t == EVAL_EXACT) {
        post<mul_truncate_propagator>(s) << r << a << b;
        return;
    }
    if (t & EVAL_AT_MOST)
        post<less_equal_mul_propagator>(s) << r << a << b;
    if (t & EVAL_AT_LEAST)
        post<greater_equal_mul_propagator>(s) << r << a << b;
}

// ---- div and mod

template <class P>
void direct_operator_definition<P>::create_constraints(solver& s, eval_type, unsigned,
                                                       unsigned r, const unsigned* first,
                                                       const unsigned* last) const {
    // Posts P with the result first and then each argument in order, for any evaluation type.
    constraint_connectivity_info& record = post<P>(s);
    record << r;
    for (const unsigned* a = first; a != last; ++a)
        record << *a;
}

// Explicit instantiations, so the member defined here is emitted for these two propagators.
template class direct_operator_definition<div_propagator>;
template class direct_operator_definition<mod_propagator>;

std::optional<int> div_definition::eval(const int* first, const int*) const {
    // A zero divisor evaluates to 0 rather than to no value.
    if (first[1] == 0)
        return 0;
    // 64-bit division truncates toward zero, so -7 / 2 is -3. INT_MIN / -1 is 2^31 and gives
    // nullopt.
    return in_range(std::int64_t(first[0]) / first[1]); // INT_MIN / -1 has no value
}

unsigned div_definition::symbolic_eval(operator_connectivity& c, eval_type,
                                       const unsigned* first, const unsigned* last,
                                       unsigned result) const {
    return record_exact(c, *this, first, last, result);
}


std::optional<int> mod_definition::eval(const int* first, const int*) const {
    if (first[1] == 0)
        return 0;
    // In C++, the sign of % follows the dividend, so -7 % 2 is -1 and 7 % -2 is 1.
    return static_cast<int>(std::int64_t(first[0]) % first[1]); // INT_MIN % -1 is 0
}

unsigned mod_definition::symbolic_eval(operator_connectivity& c, eval_type,
                                       const unsigned* first, const unsigned* last,
                                       unsigned result) const {
    return record_exact(c, *this, first, last, result);
}


// ---- abs

std::optional<int> abs_definition::eval(const int* first, const int*) const {
    const std::int64_t a = first[0];
    // Computed in 64 bits, so |INT_MIN| becomes 2^31 and is then rejected by in_range.
    return in_range(a < 0 ? -a : a); // |INT_MIN| has no value
}

unsigned abs_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                       const unsigned* first, const unsigned*,
                                       unsigned result) const {
    const unsigned a = first[0];
    // An argument with no values, or with only non-negative values, is its own absolute value, so
    // no application is recorded.
    const iset& d = c.var_domain(a);
    if (d.empty() || d.min() >= 0)
        return a;
    // The recorded result starts within 0..MAX_DOMAIN instead of everything().
    static const iset non_negative(0, MAX_DOMAIN);
    return record(c, *this, t, {a}, result, non_negative);
}

eval_type abs_definition::arg_eval_type(operator_connectivity&, eval_type t, unsigned,
                                        const unsigned*, const unsigned*, unsigned) const {
    // Only EVAL_AT_LEAST maps the argument to EVAL_BOTH; every other type asks for an exact
    // argument.
    return t == EVAL_AT_LEAST ? EVAL_BOTH : EVAL_EXACT;
}

void abs_definition::create_constraints(solver& s, eval_type t, unsigned, unsigned r,
                                        const unsigned* first, const unsigned*) const {
    const unsigned a = first[0];
    // abs(a) = a over the same variable only means a >= 0. The domain is intersected with the
    // non-negatives and no propagator is posted.
    if (a == r) {
        iset d = s.domain(r);
        d.intersect(iset::range_type(0, MAX_DOMAIN));
        s.set_var_domain(r, std::move(d), -1);
        return;
    }
    if (t == EVAL_EXACT) {
        post<abs_propagator>(s) << r << a;
        return;
    }
    if (t & EVAL_AT_MOST)
        post<less_equal_abs_propagator>(s) << r << a;
    if (t & EVAL_AT_LEAST)
        post<greater_equal_abs_propagator>(s) << r << a;
}

// ---- not
// The result is 1 exactly when the argument is 0, whatever values the
// argument may take. The shortcuts that read not as a swap of 0 and 1
// (not(not(a)) is a, a result of 0 means an argument of 1, posting a != r)
// are taken only while the argument lies within {0, 1}.

std::optional<int> not_definition::eval(const int* first, const int*) const {
    // Any non-zero argument gives 0, so not(5) is 0 and not(0) is 1.
    return first[0] == 0 ? 1 : 0;
}

unsigned not_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                       const unsigned* first, const unsigned*,
                                       unsigned result) const {
    const unsigned a = first[0];
    const iset& d = c.var_domain(a);
    // Without 0 in the domain, the result is the constant 0. The size check runs second, so a
    // single value here must be 0, giving 1.
    if (!d.contains(0))
        return c.owner().singleton_var(0);
    if (d.size() == 1)
        return c.owner().singleton_var(1);
    const bool boolean_argument = is_boolean(d);
    // is_boolean is read before record, and the result is restricted to {0, 1}.
    const unsigned r = record(c, *this, t, {a}, result, boolean_domain());
    // Over {0, 1}, r <= not(a) is a <= not(r) and r >= not(a) is a >= not(r):
    // the reverse application keeps the evaluation type.
    if (boolean_argument)
        tie(c, *this, t, {r}, a, true);
    return r;
}

// Only a result fixed to {1} implies the argument: 0 is returned. The index is ignored because not
// has a single argument.
std::optional<int> not_definition::reverse_eval(const iset& result, unsigned) const {
    // A result of 0 says only that the argument is not 0.
    if (!result.empty() && result.size() == 1 && result.min() == 1)
        return 0;
    return std::nullopt;
}

eval_type not_definition::arg_eval_type(operator_connectivity& c, eval_type t, unsigned,
                                        const unsigned* first, const unsigned*,
                                        unsigned) const {
    // not is decreasing only over {0, 1}; an argument that is not yet built
    // may take other values.
    if (first[0] != NO_VARIABLE && is_boolean(c.var_domain(first[0])))
        return flip(t);
    return EVAL_EXACT;
}

void not_definition::create_constraints(solver& s, eval_type t, unsigned, unsigned r,
                                        const unsigned* first, const unsigned*) const {
    const unsigned a = first[0];
    // r <= not(a): r is 0 or a is 0; r >= not(a): r is 1 or a is not 0.
    if (t == EVAL_AT_MOST) {
        // Posts the clause r in {0} or a in {0}.
        post<clause_propagator>(s, std::initializer_list<iset>{iset(0), iset(0)}) << r << a;
        return;
    }
    if (t == EVAL_AT_LEAST) {
        // non_zero is every value except 0, so the clause reads r in {1} or a != 0.
        iset non_zero(operator_connectivity::everything());
        non_zero.erase(iset::range_type(0, 0));
        post<clause_propagator>(s, std::initializer_list<iset>{iset(1), non_zero}) << r << a;
        return;
    }
    // Outside {0, 1}, not is not a swap, so r == (a == 0) is posted through is_equal against the
    // constant 0. On two booleans, r != a is enough.
    if (!is_boolean(s.domain(a)) || !is_boolean(s.domain(r)))
        post<is_equal_propagator>(s) << r << a << s.singleton_var(0);
    else
        post<neq_propagator>(s) << r << a;
}

// ---- difference_ge: a - b >= k

std::optional<int> difference_ge_definition::eval(const int* first, const int*) const {
    // Uses a 64-bit difference, so INT_MAX - (-1) does not overflow.
    return std::int64_t(first[0]) - first[1] >= first[2] ? 1 : 0;
}

unsigned difference_ge_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                                 const unsigned* first, const unsigned*,
                                                 unsigned result) const {
    const unsigned a = first[0], b = first[1], kv = first[2];
    const iset& dk = c.var_domain(kv);
    if (dk.empty())
        return c.owner().singleton_var(1);
    // k is read as the minimum of kv, which is meant to be a constant argument.
    const std::int64_t k = dk.min();
    if (a == b)
        return c.owner().singleton_var(k <= 0 ? 1 : 0);
    const iset& da = c.var_domain(a);
    const iset& db = c.var_domain(b);
    if (da.empty() || db.empty())
        return c.owner().singleton_var(1);
    // Decides from bounds first. With a in [5,9], b in [0,3] and k = 2, the smallest difference 2
    // >= 2 gives the constant 1. With k = 7 neither test decides, so the application is recorded.
    if (std::int64_t(da.min()) - db.max() >= k)
        return c.owner().singleton_var(1);
    if (std::int64_t(da.max()) - db.min() < k)
        return c.owner().singleton_var(0);
    return record(c, *this, t, {a, b, kv}, result, boolean_domain());
}

eval_type difference_ge_definition::arg_eval_type(operator_connectivity& c, eval_type t,
                                                  unsigned i, const unsigned*, const unsigned*,
                                                  unsigned result) const {
    // The third argument is the constant k and is never relaxed.
    if (i > 1)
        return EVAL_EXACT; // the constant
    // The difference increases in a and decreases in b, so one-sided types pass t to a and flip(t)
    // to b.
    if (t == EVAL_AT_MOST || t == EVAL_AT_LEAST)
        return i == 0 ? t : flip(t);
    // With no result yet, its value is unknown, so both arguments need both bounds.
    if (result == NO_VARIABLE)
        return EVAL_BOTH;
    const iset& d = c.var_domain(result);
    if (!d.contains(1)) // always false: a stays low, b high
        return i == 0 ? EVAL_AT_LEAST : EVAL_AT_MOST;
    // A result that may still take both values needs both bounds on each argument.
    if (d.contains(0))
        return EVAL_BOTH;
    return i == 0 ? EVAL_AT_MOST : EVAL_AT_LEAST; // always true
}

void difference_ge_definition::create_constraints(solver& s, eval_type t, unsigned, unsigned r,
                                                  const unsigned* first, const unsigned*) const {
    const unsigned a = first[0], b = first[1];
    const iset& da = s.domain(a);
    const iset& db = s.domain(b);
    const iset& dk = s.domain(first[2]);
    if (da.empty() || db.empty() || dk.empty())
        return;
    const int k = dk.min();
    // Intersects r's domain with a single value and writes it back. This may leave r empty if that
    // value was already excluded.
    auto narrow_result = [&](int value) {
        iset d = s.domain(r);
        d.intersect(iset::range_type(value, value));
        s.set_var_domain(r, std::move(d), -1);
    };
    // b - a >= 1 - k, that is a - b < k; 1 - INT_MIN has no 32-bit value.
    auto negated_k = [&] {
        if (k == INT_MIN)
            throw_runtime_error("Unsupported: x-y < k when k is INT_MIN");
        return 1 - k;
    };
    // Checks run in this order: entailed true, entailed false, r excluded from 1, r excluded from
    // 0, undecided. EVAL_AT_MOST only needs r <= truth, so a true relation needs no narrowing;
    // likewise EVAL_AT_LEAST needs nothing for a false one.
    if (std::int64_t(da.min()) - db.max() >= k) {
        if (t != EVAL_AT_MOST)
            narrow_result(1);
    } else if ((k > 0 && a == b) || std::int64_t(da.max()) - db.min() < k) {
        if (t != EVAL_AT_LEAST)
            narrow_result(0);
    } else if (!s.domain(r).contains(1)) {
        if (t != EVAL_AT_MOST)
            post<difference_ge_propagator>(s, negated_k()) << b << a;
    } else if (!s.domain(r).contains(0)) {
        if (t != EVAL_AT_LEAST)
            post<difference_ge_propagator>(s, k) << a << b;
    } else {
        if (t & EVAL_AT_MOST) // r is 0 or a - b >= k
            post<literal_or_difference_ge_propagator>(s, iset(0), k) << r << a << b;
        if (t & EVAL_AT_LEAST) // r is 1 or b - a >= 1 - k
            post<literal_or_difference_ge_propagator>(s, iset(1), negated_k()) << r << b << a;
    }
}

// ---- lt and ge: recorded as difference_ge

std::optional<int> lt_definition::eval(const int* first, const int*) const {
    // Reached only for constant arguments. Symbolically, lt is rewritten as difference_ge.
    return first[0] < first[1] ? 1 : 0;
}

unsigned lt_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                      const unsigned* first, const unsigned*,
                                      unsigned result) const {
    // lt(a, b) is b - a >= 1, so the arguments become (b, a, singleton 1). For example, lt(x, y)
    // becomes difference_ge(y, x, 1).
    const unsigned args[] = {first[1], first[0], c.owner().singleton_var(1)};
    return difference_ge().symbolic_eval(c, t, args, args + 3, result);
}

eval_type lt_definition::arg_eval_type(operator_connectivity& c, eval_type t, unsigned i,
                                       const unsigned* first, const unsigned*,
                                       unsigned result) const {
    const unsigned args[] = {first[1], first[0], c.owner().singleton_var(1)};
    // The arguments are swapped in args, so index i maps to 1 - i.
    return difference_ge().arg_eval_type(c, t, 1 - i, args, args + 3, result);
}

void lt_definition::create_constraints(solver&, eval_type, unsigned, unsigned, const unsigned*,
                                       const unsigned*) const {
    // Never reached through symbolic_eval, which records a difference_ge application instead of
    // lt.
    throw_runtime_error(
        "lt_definition::create_constraints should not be called, used difference_ge_definition "
        "instead");
}

std::optional<int> ge_definition::eval(const int* first, const int*) const {
    return first[0] >= first[1] ? 1 : 0;
}

unsigned ge_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                      const unsigned* first, const unsigned*,
                                      unsigned result) const {
    // ge(a, b) is a - b >= 0, so the arguments become (a, b, singleton 0) without swapping.
    const unsigned args[] = {first[0], first[1], c.owner().singleton_var(0)};
    return difference_ge().symbolic_eval(c, t, args, args + 3, result);
}

eval_type ge_definition::arg_eval_type(operator_connectivity& c, eval_type t, unsigned i,
                                       const unsigned* first, const unsigned*,
                                       unsigned result) const {
    const unsigned args[] = {first[0], first[1], c.owner().singleton_var(0)};
    // The argument order is unchanged here, so index i passes through as is.
    return difference_ge().arg_eval_type(c, t, i, args, args + 3, result);
}

void ge_definition::create_constraints(solver&, eval_type, unsigned, unsigned, const unsigned*,
                                       const unsigned*) const {
    throw_runtime_error(
        "ge_definition::create_constraints should not be called, use difference_ge instead");
}

// ge is recorded as difference_ge, so it reports that definition's tightness.
double ge_definition::tightness() const { return difference_ge().tightness(); }

// ---- reversed operators: le(a, b) is ge(b, a), gt(a, b) is lt(b, a)

std::optional<int> reversed_definition::eval(const int* first, const int*) const {
    // Swaps the arguments and delegates. For example, le(3, 5) evaluates ge(5, 3) = 1.
    const int swapped[] = {first[1], first[0]};
    return reversed_op().eval(swapped, swapped + 2);
}

unsigned reversed_definition::symbolic_eval(operator_connectivity& c, eval_type t,
                                            const unsigned* first, const unsigned*,
                                            unsigned result) const {
    const unsigned swapped[] = {first[1], first[0]};
    return reversed_op().symbolic_eval(c, t, swapped, swapped + 2, result);
}

std::optional<int> reversed_definition::reverse_eval(const iset& result, unsigned i) const {
    // The argument index is mirrored, because argument i here is argument 1 - i of the reversed
    // operator.
    return reversed_op().reverse_eval(result, 1 - i);
}

eval_type reversed_definition::arg_eval_type(operator_connectivity& c, eval_type t, unsigned i,
                                             const unsigned* first, const unsigned*,
                                             unsigned result) const {
    const unsigned swapped[] = {first[1], first[0]};
    return reversed_op().arg_eval_type(c, t, 1 - i, swapped, swapped + 2, result);
}

void reversed_definition::canonize_order(operator_connectivity& c, unsigned* first,
                                         unsigned* last) const {
    // The swap, canonize, swap-back sequence applies the reversed operator's ordering rule while
    // leaving the list in this operator's argument order.
    std::swap(first[0], first[1]);
    reversed_op().canonize_order(c, first, last);
    std::swap(first[0], first[1]);
}

void reversed_definition::create_constraints(solver&, eval_type, unsigned, unsigned,
                                             const unsigned*, const unsigned*) const {
    // The message is built from name(), so it names whichever reversed operator was called.
    throw std::runtime_error(
        std::string(name()) +
        "_definition::create_constraints should not be called, use the reversed operator "
        "instead ");
}

double reversed_definition::tightness() const { return reversed_op().tightness(); }

// le(a, b) is ge(b, a).
const operator_definition& le_definition::reversed_op() const { return registered(xcsp::F_GE); }

// gt(a, b) is lt(b, a).
const operator_definition& gt_definition::reversed_op() const { return registered(xcsp::F_LT); }

} // namespace qarn
