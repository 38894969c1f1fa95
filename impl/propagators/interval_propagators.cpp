// Non-overlap of two intervals, and sub-interval and no-sub-interval
// constraints on the ends of one interval.
#include "impl/propagators/interval_propagators.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "impl/engine/explanation_generators.h"
#include "impl/learning/disjunction_description.h"
#include "impl/propagators/clause_propagator.h"
#include "impl/propagators/disjoint_propagator.h"
#include "impl/sets/bounded_interval.h"

namespace qarn {

namespace {

typedef std::int64_t wide;

// Smallest interval holding every value of s, e.g. {1, 4, 9} gives [1, 9]; an empty set stays
// empty, since min and max are only read when it has values.
iset hull(const iset& s) {
    return s.empty() ? iset() : iset(s.min(), s.max());
}

// "-k" for a positive k, "+|k|" for a negative one, nothing for 0.
void print_offset(std::ostream& os, int k) {
    // Negating through wide keeps k == INT_MIN from overflowing; k = 3 prints "-3" and k = -3
    // prints "+3" after the parameter.
    if (k > 0)
        os << '-' << k;
    else if (k < 0)
        os << '+' << -wide(k);
}

} // namespace

// ---------------------------------------------------------------------------
// x + L0 <= y or y + L1 <= x

void no_overlap_propagator::propagate(iset& first, long length, iset& second) const {
    // Enforces first + length <= second: first can be at most max second - length, and second at
    // least min first + length. Example: first [0, 10], second [5, 8], length 3 give hi = 5 and lo
    // = 3, so first becomes [0, 5] and second stays [5, 8].
    if (!first.empty() && !second.empty()) {
        const wide lo = wide(first.min()) + length;
        const wide hi = wide(second.max()) - length;
        // A bound outside the 32-bit range means no value of that set fits this order, so control
        // falls through to clearing both.
        if (lo <= INT_MAX && hi >= INT_MIN) {
            bounded::intersect(first, INT_MIN, hi);
            bounded::intersect(second, lo, INT_MAX);
            if (!first.empty() && !second.empty())
                return;
        }
    }
    // Clearing both together marks this order impossible; both_orders and conflicts rely on the
    // two sets being empty or non-empty together.
    first = iset();
    second = iset();
}

// Each order runs on its own copies because propagate narrows its arguments in place; a value is
// kept if either order keeps it.
void no_overlap_propagator::both_orders(const constraint_runtime_info& ri, iset& x,
                                        iset& y) const {
    x = ri.domain(0);
    y = ri.domain(1);
    propagate(x, m_l0, y); // x before y
    iset x2(ri.domain(0)), y2(ri.domain(1));
    // Arguments swapped, so this enforces y + L1 <= x, starting again from the full domains.
    propagate(y2, m_l1, x2); // y before x
    x.insert_all_of(x2);
    y.insert_all_of(y2);
}

constraint_propagator::result_type no_overlap_propagator::propagate(constraint_runtime_info& ri) {
    iset x, y;
    both_orders(ri, x, y);
    // Each order leaves both sets empty or both non-empty, so x is empty exactly when y is, and
    // then neither order is possible.
    if (x.empty() || y.empty())
        return UNSAT;
    ri.set_domain(0, std::move(x));
    ri.set_domain(1, std::move(y));
    return CONSISTENT;
}

// Testing one set is enough, as the unions are empty together.
bool no_overlap_propagator::conflicts(const constraint_runtime_info& ri) const {
    iset x, y;
    both_orders(ri, x, y);
    return x.empty();
}

bool no_overlap_propagator::constraint_check(const constraint_runtime_info& ri) const {
    // Reads the least value of each domain, so on fixed values it tests the assignment itself; the
    // sums are taken in 64 bits.
    const wide x = ri.domain(0).min(), y = ri.domain(1).min();
    return x + m_l0 <= y || y + m_l1 <= x;
}

void no_overlap_propagator::print(std::ostream& os, const constraint_runtime_info* ri) const {
    const auto name = [this](std::ostream& o) {
        o << "no_overlap(L0=" << m_l0 << ", L1=" << m_l1 << ")";
    };
    // print_opening decides whether the parameter text follows, which then prints as e.g. "x+3<=y
    // || y+2<=x)".
    if (!print_opening(os, ri, name))
        return;
    ri->print_param(os, 0);
    os << '+' << m_l0 << "<=";
    ri->print_param(os, 1);
    os << " || ";
    ri->print_param(os, 1);
    os << '+' << m_l1 << "<=";
    ri->print_param(os, 0);
    os << ')';
}

std::unique_ptr<constraint_propagator> no_overlap_propagator::clone() const {
    return std::make_unique<no_overlap_propagator>(*this);
}

// A pair of intervals (X, Y) admits no solution exactly when
//   min X >= max Y - L0 + 1 and max X <= min Y + L1 - 1:
// every x then starts before every y ends and ends after every y starts.
// Each extension below moves one bound as far as its inequality allows.

void no_overlap_propagator::extend_first_min_for_reduction(iset& s, long length,
                                                           const iset& other) const {
    // Values of s from max other - length + 1 upward give s + length > every value of other.
    // Example: max other 10, length 3, s = [9, 12]: the bound is 8 and s grows to [8, 12]. The
    // bound is clamped to INT_MIN.
    bounded::insert(s, std::max<wide>(wide(other.max()) - length + 1, INT_MIN), s.min());
}

void no_overlap_propagator::extend_first_max_for_reduction(iset& s, const iset& other,
                                                           long length) const {
    // Values of s up to min other + length - 1 lie below other + length for every value of other,
    // so other + length <= s fails; the bound is clamped to INT_MAX.
    bounded::insert(s, s.max(), std::min<wide>(wide(other.min()) + length - 1, INT_MAX));
}

void no_overlap_propagator::explain_empty(iset& x, iset& y,
                                          std::vector<iset>& explanation) const {
    // Each step reads the other set as already grown by the steps before it.
    extend_first_min_for_reduction(x, m_l0, y);
    extend_first_min_for_reduction(y, m_l1, x);
    extend_first_max_for_reduction(x, y, m_l1);
    extend_first_max_for_reduction(y, x, m_l0);
    // One entry per parameter, each the complement of its grown set: the constraint can only hold
    // again if x or y leaves that set.
    explanation.resize(2);
    explanation[0] = x;
    explanation[0].complement();
    explanation[1] = y;
    explanation[1].complement();
}

void no_overlap_propagator::extend_unsat_towards_equality(iset& x, iset& y) const {
    // Each bound moves towards the other set but not past its near bound: x's minimum goes down to
    // max(max y - L0 + 1, min y). Example: L0 = 3, y = [10, 12], x = [20, 25] give lo = 10, and x
    // becomes [10, 25]. A bound only ever moves outward.
    const wide lo = std::max<wide>(wide(y.max()) - m_l0 + 1, y.min());
    if (x.min() > lo)
        bounded::insert(x, lo, x.min());
    const wide lo2 = std::max<wide>(wide(x.max()) - m_l1 + 1, x.min());
    if (y.min() > lo2)
        bounded::insert(y, lo2, y.min());
    const wide hi = std::min<wide>(wide(y.min()) + m_l1 - 1, y.max());
    if (x.max() < hi)
        bounded::insert(x, x.max(), hi);
    const wide hi2 = std::min<wide>(wide(x.min()) + m_l0 - 1, x.max());
    if (y.max() < hi2)
        bounded::insert(y, y.max(), hi2);
}

void no_overlap_propagator::explain_propagation(unsigned param, const iset& values,
                                                const iset& new_domain,
                                                const constraint_runtime_info& ri,
                                                std::vector<iset>& explanation) const {
    // On the early return below, the other entry stays an empty set.
    explanation.assign(2, iset());
    for (unsigned i = 0; i < 2; ++i) {
        if (ri.domain(i).empty()) {
            explanation[i] = bounded::all_values(); // nothing satisfies it
            return;
        }
    }
    iset x(ri.domain(0)), y(ri.domain(1));
    // A pruning of parameter 0 or 1 is explained by its removed values against the other domain;
    // an empty new domain or another param is explained as a conflict of both whole domains.
    if (!new_domain.empty() && param < 2) {
        // The removed values of param (those asked for, else the least one)
        // against the other domain.
        iset& removed = param == 0 ? x : y;
        removed.erase_all_of(new_domain);
        if (removed.empty()) {
            explanation_generators::explain_propagation(param, values, new_domain, ri,
                                                        explanation);
            return;
        }
        iset asked(removed);
        asked.intersect(values);
        // Example: removed {3, 4, 7} with values {7, 9} keeps {7}; with values {9} the least
        // removed value, 3, is used.
        removed = asked.empty() ? iset(removed.min()) : std::move(asked);
        // Hulls let the extensions work on bounds alone.
        x = hull(x);
        y = hull(y);
        // The removed values of y stay fixed while x grows against them, and the removed x values
        // likewise when param is 0; explain_empty then grows both.
        if (param == 1) {
            extend_first_min_for_reduction(x, m_l0, y);
            extend_first_max_for_reduction(x, y, m_l1);
        } else {
            extend_first_min_for_reduction(y, m_l1, x);
            extend_first_max_for_reduction(y, x, m_l0);
        }
    } else {
        x = hull(x);
        y = hull(y);
        // For a conflict, both whole domains first grow towards each other before explain_empty.
        extend_unsat_towards_equality(x, y);
    }
    explain_empty(x, y, explanation);
}

// ---------------------------------------------------------------------------
// y - k < x, or a <= x and y - k <= b

bool sub_interval_propagator::can_be_satisfied(const iset& x, const iset& y) const {
    // Tests each disjunct at its easiest values: y - k < x with min y and max x, a <= x with max
    // x, and y - k <= b with min y. Example: a = 2, b = 5, k = 0, x = [0, 1], y = [4, 9]: 4 < 1
    // and 2 <= 1 both fail, so false.
    if (x.empty() || y.empty())
        return false;
    const wide low_end = wide(y.min()) - m_k;
    return low_end < x.max() || (m_a <= x.max() && low_end <= m_b);
}

bool sub_interval_propagator::can_be_falsified(const iset& x, const iset& y) const {
    // Tests the negation, y - k >= x and (x < a or y - k > b), at min x and max y; when even max y
    // - k < min x, the empty case holds for every pair.
    if (x.empty() || y.empty())
        return true;
    const wide high_end = wide(y.max()) - m_k;
    if (high_end < x.min())
        return false;
    return !(m_a <= x.min() && high_end <= m_b);
}

bool sub_interval_propagator::init(constraint_runtime_info& ri) {
    // Returns false when no value pair can hold, and true without watches when no pair can fail.
    if (!can_be_satisfied(ri.domain(0), ri.domain(1)))
        return false;
    if (!can_be_falsified(ri.domain(0), ri.domain(1)))
        return true;
    // These are the two bounds can_be_satisfied reads.
    ri.allocate_watch(0, UPPER_BOUND_WATCH);
    ri.allocate_watch(1, LOWER_BOUND_WATCH);
    return true;
}

constraint_propagator::result_type sub_interval_propagator::update_domains(
    constraint_runtime_info& ri, long min_x, long max_y) {
    // y is narrowed before x, and each only when its bound moves; a failing narrow_domain gives
    // UNSAT, and VALID is returned once no remaining pair can falsify the constraint.
    if (ri.domain(1).max() > max_y &&
        !narrow_domain(ri, 1, [&](iset& y) { bounded::intersect(y, INT_MIN, max_y); }))
        return UNSAT;
    if (ri.domain(0).min() < min_x &&
        !narrow_domain(ri, 0, [&](iset& x) { bounded::intersect(x, min_x, INT_MAX); }))
        return UNSAT;
    return can_be_falsified(ri.domain(0), ri.domain(1)) ? CONSISTENT : VALID;
}

constraint_propagator::result_type sub_interval_propagator::propagate(
    constraint_runtime_info& ri) {
    const iset& x = ri.domain(0);
    const iset& y = ri.domain(1);
    if (!can_be_satisfied(x, y))
        return UNSAT;
    // Over the interval's end e = y - k: inside [a, b] when that is still
    // possible, else empty: e < x.
    const wide maxx = x.max(), min_end = wide(y.min()) - m_k;
    // The lower bound of x is the least over the disjuncts still possible: a when inside, and
    // min_end + 1 from y - k < x; when inside is false, can_be_satisfied ensures maxx > min_end,
    // so min_end + 1 is used.
    const bool inside = m_a <= maxx && min_end <= m_b;
    const wide lo = inside ? m_a : maxx;
    const wide hi = inside ? m_b : min_end;
    const wide min_x = std::max<wide>(x.min(), lo > min_end ? min_end + 1 : lo);
    // Symmetrically, y - k is at most maxx - 1 (empty case) or b (inside), whichever is larger,
    // and at most max y - k. Example: a = 2, b = 5, k = 0, x = [0, 9], y = [3, 20] give min_x = 2
    // and max_end = 8, so x becomes [2, 9] and y [3, 8].
    const wide max_end = std::min<wide>(wide(y.max()) - m_k, maxx > hi ? maxx - 1 : hi);
    return update_domains(ri, min_x, max_end + m_k);
}

bool sub_interval_propagator::conflicts(const constraint_runtime_info& ri) const {
    return !can_be_satisfied(ri.domain(0), ri.domain(1));
}

bool sub_interval_propagator::constraint_check(const constraint_runtime_info& ri) const {
    // On fixed values the existence test is the check itself.
    return can_be_satisfied(ri.domain(0), ri.domain(1));
}

void sub_interval_propagator::print(std::ostream& os, const constraint_runtime_info* ri) const {
    if (!print_opening(os, ri, "sub_interval", "(["))
        return;
    ri->print_param(os, 0);
    os << ',';
    ri->print_param(os, 1);
    print_offset(os, m_k);
    os << "] sub_interval_of [" << m_a << ',' << m_b << "])";
}

std::unique_ptr<constraint_propagator> sub_interval_propagator::clone() const {
    return std::make_unique<sub_interval_propagator>(*this);
}

// ---------------------------------------------------------------------------
// x <= y - k, and x < a or y - k > b

bool no_sub_interval_propagator::can_be_satisfied(const iset& x, const iset& y) const {
    // x <= y - k is easiest with min x and max y, and so are x < a and y - k > b. Example: a = 2,
    // b = 5, k = 0, x = [3, 4], y = [4, 5]: 3 <= 5 holds, but 3 < 2 and 5 > 5 fail, so false.
    if (x.empty() || y.empty())
        return false;
    const wide m = wide(y.max()) - m_k;
    if (x.min() > m)
        return false;
    return x.min() < m_a || m > m_b;
}

bool no_sub_interval_propagator::init(constraint_runtime_info& ri) {
    const iset& x = ri.domain(0);
    const iset& y = ri.domain(1);
    if (!can_be_satisfied(x, y))
        return false;
    const wide low_end = wide(y.min()) - m_k;
    // Even the largest x and the smallest y - k satisfy both parts, so every pair does and no
    // watch is needed.
    if (x.max() <= low_end && (x.max() < m_a || low_end > m_b))
        return true; // holds whatever happens
    ri.allocate_watch(0, LOWER_BOUND_WATCH);
    ri.allocate_watch(1, UPPER_BOUND_WATCH);
    return true;
}

constraint_propagator::result_type no_sub_interval_propagator::propagate(
    constraint_runtime_info& ri) {
    if (!can_be_satisfied(ri.domain(0), ri.domain(1)))
        return UNSAT;
    const wide minx = ri.domain(0).min(), maxx = ri.domain(0).max();
    const wide miny = ri.domain(1).min(), maxy = ri.domain(1).max();
    // x <= y - k bounds x above by max y - k and y below by min x + k.
    wide max_x = std::min(maxy - m_k, maxx);
    wide min_y = std::max(minx + m_k, miny);
    if (m_a <= minx) // x < a is impossible: y - k > b must hold
        min_y = std::max<wide>(min_y, wide(m_b) + m_k + 1);
    if (maxy <= wide(m_b) + m_k) // y - k > b is impossible: x < a must hold
        max_x = std::min<wide>(max_x, wide(m_a) - 1);
    // Example: a = 2, b = 5, k = 1, x = [3, 6], y = [0, 10]: x < 2 is impossible, so y rises to
    // [7, 10] while x keeps its maximum 6.
    if (min_y != miny &&
        !narrow_domain(ri, 1, [&](iset& y) { bounded::intersect(y, min_y, INT_MAX); }))
        return UNSAT;
    if (max_x != maxx &&
        !narrow_domain(ri, 0, [&](iset& x) { bounded::intersect(x, INT_MIN, max_x); }))
        return UNSAT;
    // After narrowing, VALID means every remaining pair holds: x <= y - k holds throughout when
    // high_x <= low_end, and then x < a or y - k > b must also hold for every pair.
    const wide high_x = ri.domain(0).max();
    const wide low_end = wide(ri.domain(1).min()) - m_k;
    if (high_x > low_end)
        return CONSISTENT;
    if (m_a <= high_x)
        return low_end > m_b ? VALID : CONSISTENT;
    return VALID;
}

bool no_sub_interval_propagator::conflicts(const constraint_runtime_info& ri) const {
    return !can_be_satisfied(ri.domain(0), ri.domain(1));
}

bool no_sub_interval_propagator::constraint_check(const constraint_runtime_info& ri) const {
    return can_be_satisfied(ri.domain(0), ri.domain(1));
}

void no_sub_interval_propagator::print(std::ostream& os, const constraint_runtime_info* ri) const {
    const auto name = [this](std::ostream& o) {
        o << '(';
        // The name shows the [x,y-k] form only for a non-zero k.
        if (m_k != 0) {
            o << "[x,y";
            print_offset(o, m_k);
            o << ']';
        }
        o << "no_sub_interval_of [" << m_a << ',' << m_b << "])";
    };
    if (!print_opening(os, ri, name, "(["))
        return;
    ri->print_param(os, 0);
    os << ',';
    ri->print_param(os, 1);
    print_offset(os, m_k);
    os << "] no_sub_interval_of [" << m_a << ',' << m_b << "])";
}

std::unique_ptr<constraint_propagator> no_sub_interval_propagator::clone() const {
    return std::make_unique<no_sub_interval_propagator>(*this);
}

std::unique_ptr<constraint_propagator> no_sub_interval_propagator::new_propagator(
    disjunction_specification& description, std::vector<unsigned>& params) const {
    // 2 is the number of base parameters; the lambda pairs a copy of this constraint with clause
    // propagation over the sets it is given.
    return new_base_or_clause_propagator(
        description, params, 2,
        [this](std::vector<iset> sets) -> std::unique_ptr<constraint_propagator> {
            return std::make_unique<
                disjoint_propagator<no_sub_interval_propagator, clause_propagation_algo>>(
                *this, clause_propagation_algo(std::move(sets)));
        });
}

} // namespace qarn
