// Brute-force properties (see propagator_harness.h) of the comparison,
// difference, linear, reified-literal and interval propagators: soundness,
// explanations and ground completeness against independent predicates, with
// constants drawn around the window and at the ends of the 32-bit range so
// that the 64- and 128-bit paths are taken.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "impl/propagators/clause_propagator.h"
#include "impl/propagators/difference_propagators.h"
#include "impl/propagators/disjoint_propagator.h"
#include "impl/propagators/interval_propagators.h"
#include "impl/propagators/linear_combination.h"
#include "impl/propagators/literal_propagators.h"
#include "impl/support/random.h"
#include "test-impl/random_domains.h"
#include "tests/unit/propagator_harness.h"

namespace linear_property_test {

using namespace qarn_test;
using qarn::iset;

// wide is a 128-bit integer, so each predicate below sums or subtracts values and products of
// 32-bit ints without overflow, whatever path the propagator under test takes.
__extension__ typedef __int128 wide;
typedef std::vector<int> tuple;

// A constant for the window: mostly near its values (a difference or a
// length that makes the constraint tight), now and then an end of the range.
int random_constant(const value_window& w) {
    // One draw in six takes a value from this list: an end of the 32-bit range or a value beside
    // zero.
    static const int extremes[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
    if (qarn::random::gen(6) == 0)
        return extremes[qarn::random::gen(sizeof extremes / sizeof extremes[0])];
    // The span is formed in 64 bits because hi - lo can overflow int. The result is uniform over
    // [-span, span]: for a window 0..4, span is 6, gen(13) gives 0..12, and the constant lies in
    // -6..6.
    const std::int64_t span = (static_cast<std::int64_t>(w.hi) - w.lo) + 2;
    return static_cast<int>(static_cast<std::int64_t>(qarn::random::gen(
                                static_cast<unsigned>(2 * span + 1))) - span);
}

// A value near the window (for interval ends a and b).
int random_near(const value_window& w) {
    // One draw in eight gives an end of the int range, an interval end that no window value
    // reaches.
    if (qarn::random::gen(8) == 0)
        return qarn::random::gen(2) ? INT_MIN : INT_MAX;
    // Otherwise the value is drawn uniformly from widened_box(w).
    const std::vector<int> box = widened_box(w);
    return box[qarn::random::gen(static_cast<unsigned>(box.size()))];
}

// Mostly a random subset of the box, now and then a generated shape or a
// complement reaching to the ends of the range.
iset random_literal(const value_window& w) {
    const std::vector<int> box = widened_box(w);
    iset s;
    // One literal in four is a shape from qarn::random_var between the box's first and last
    // entries. Otherwise each box value enters on its own with probability 3/8, so the set may be
    // empty.
    if (qarn::random::gen(4) == 0) {
        s = qarn::random_var(true, box.front(), box.back());
    } else {
        for (int v : box)
            if (qarn::random::gen(8) < 3)
                s.insert(iset::range_type(v, v));
    }
    // Complementing in one case in five gives a literal that holds outside the box as well, out to
    // the ends of the range.
    if (qarn::random::gen(5) == 0)
        s.complement();
    return s;
}

// The draws are independent, one literal per clause position.
std::vector<iset> random_literals(const value_window& w, unsigned count) {
    std::vector<iset> sets;
    for (unsigned i = 0; i < count; ++i)
        sets.push_back(random_literal(w));
    return sets;
}

// sets[i] is tested against t[first + i], so the clause covers the consecutive positions starting
// at first. An empty sets vector gives false.
bool clause_holds(const std::vector<iset>& sets, const tuple& t, unsigned first) {
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (sets[i].contains(t[first + i]))
            return true;
    return false;
}

// The subtraction is done in 128 bits: INT_MAX - INT_MIN is 2^32 - 1, which no int holds.
bool difference_holds(const tuple& t, unsigned x, unsigned y, int k) {
    return static_cast<wide>(t[x]) - t[y] >= k;
}

// The interval [x, y - k] must be non-empty and stick out of [a, b] on one side. For a = 0, b =
// 10, k = 1, x = 0, y = 11: end = 10, x <= end, but neither x < 0 nor 10 > 10 holds, so the result
// is false.
bool no_sub_interval_holds(int x, int y, int a, int b, int k) {
    const wide end = static_cast<wide>(y) - k;
    return x <= end && (x < a || end > b);
}

// Windows holding 0 and 1, for a Boolean parameter.
std::vector<value_window> boolean_windows() {
#if QARN_SMALL_DOMAINS
    return {{0, 6}, {0, 3}, {0, 12, 3}};
#else
    return {{-3, 3}, {0, 4}, {-4, 8, 2}};
#endif
}

std::vector<int> random_coefficients(unsigned n, bool huge) {
    // With huge, half of the coefficients come from this list. A product such as INT_MIN * INT_MIN
    // is 2^62, so three terms can exceed the signed 64-bit range. Otherwise coefficients are
    // uniform in -3..3, zero included.
    static const int big[] = {INT_MIN, INT_MIN + 1, -(1 << 30), INT_MAX / 3 + 1, 1 << 30,
                              INT_MAX};
    std::vector<int> c;
    for (unsigned i = 0; i < n; ++i)
        c.push_back(huge && qarn::random::gen(2) == 0
                        ? big[qarn::random::gen(sizeof big / sizeof big[0])]
                        : static_cast<int>(qarn::random::gen(7)) - 3);
    return c;
}

// The bound of a combination over the window: the left side at a random
// point of the box, shifted a little, or an end of the range.
int random_bound(const std::vector<int>& c, const value_window& w) {
    // One bound in eight is an end of the range, which makes the constraint trivially true or
    // close to impossible.
    if (qarn::random::gen(8) == 0)
        return qarn::random::gen(2) ? INT_MIN : INT_MAX;
    const std::vector<int> box = widened_box(w);
    // The left side at one random box point, plus a shift of -2..2, gives a bound that some tuple
    // meets and a nearby one fails.
    wide sum = 0;
    for (int ci : c)
        sum += static_cast<wide>(ci) * box[qarn::random::gen(static_cast<unsigned>(box.size()))];
    sum += static_cast<int>(qarn::random::gen(5)) - 2;
    // The clamp keeps huge sums in int. For example, coefficients {INT_MAX, INT_MAX} at box values
    // 5 give the bound INT_MAX.
    return sum < INT_MIN ? INT_MIN : (sum > INT_MAX ? INT_MAX : static_cast<int>(sum));
}

// first lets the linear part sit at the front of a longer tuple; linear_or_clause puts it on
// positions 0 and 1 and the clause on 2.
bool linear_holds(const std::vector<int>& c, int k, const tuple& t, unsigned first = 0) {
    wide sum = 0;
    for (std::size_t i = 0; i < c.size(); ++i)
        sum += static_cast<wide>(c[i]) * t[first + i];
    return sum >= k;
}

// The factory captures n and huge by value, because the row outlives this call. Each window draws
// fresh coefficients and a fresh bound.
propagator_row linear_row(const std::string& name, unsigned n, bool huge,
                          std::vector<value_window> windows) {
    return {name, n, std::move(windows), [n, huge](const value_window& w) {
                const std::vector<int> c = random_coefficients(n, huge);
                const int k = random_bound(c, w);
                return propagator_case{
                    std::make_unique<qarn::linear_combination_ge_propagator>(k, c),
                    [c, k](const tuple& t) { return linear_holds(c, k, t); }};
            }};
}

// Each combination is checked against the disjunction of its two predicates, with the clause on
// the parameters after the inner constraint's.
typedef qarn::disjoint_propagator<qarn::linear_combination_ge_propagator,
                                  qarn::clause_propagation_algo>
    linear_or_clause;
typedef qarn::disjoint_propagator<qarn::no_sub_interval_propagator,
                                  qarn::clause_propagation_algo>
    no_sub_interval_or_clause;

// The table is built once, on the first call, and gtest reads it through ValuesIn. Each row gives
// a name, a parameter count, windows, and a factory that turns a window into a propagator and its
// predicate.
const std::vector<propagator_row>& rows() {
    static const std::vector<propagator_row> table = {
        {"is_equal", 3, boolean_windows(),
         [](const value_window&) {
             return propagator_case{std::make_unique<qarn::is_equal_propagator>(),
                                    [](const tuple& t) {
                                        // t[0] reifies t[1] == t[2]. A t[0] outside {0, 1}
                                        // satisfies neither branch, which is why these rows use
                                        // Boolean windows.
                                        return (t[0] == 1 && t[1] == t[2]) ||
                                               (t[0] == 0 && t[1] != t[2]);
                                    }};
         }},
        {"difference_ge", 2, standard_windows(),
         [](const value_window& w) {
             const int k = random_constant(w);
             return propagator_case{std::make_unique<qarn::difference_ge_propagator>(k),
                                    [k](const tuple& t) { return difference_holds(t, 0, 1, k); }};
         }},
        {"difference_ge_or_clause2", 4, standard_windows(5),
         [](const value_window& w) {
             const int k = random_constant(w);
             const std::vector<iset> sets = random_literals(w, 2);
             return propagator_case{
                 std::make_unique<qarn::difference_ge_or_clause_propagator>(k, sets),
                 [k, sets](const tuple& t) {
                     // The two clause literals sit on positions 2 and 3, matching the parameter
                     // count of 4.
                     return difference_holds(t, 0, 1, k) || clause_holds(sets, t, 2);
                 }};
         }},
        linear_row("linear1", 1, false, standard_windows()),
        linear_row("linear2", 2, false, standard_windows()),
        linear_row("linear3", 3, false, standard_windows(5)),
        linear_row("linear2_wide", 2, true, standard_windows()),
        linear_row("linear3_wide", 3, true, standard_windows(5)),
        {"linear_or_clause", 3, standard_windows(5),
         [](const value_window& w) {
             // One draw in three uses huge coefficients, so the combination with a clause also
             // reaches the 128-bit path.
             const std::vector<int> c = random_coefficients(2, qarn::random::gen(3) == 0);
             const int k = random_bound(c, w);
             const std::vector<iset> sets = random_literals(w, 1);
             return propagator_case{
                 std::make_unique<linear_or_clause>(qarn::linear_combination_ge_propagator(k, c),
                                                    qarn::clause_propagation_algo(sets)),
                 [c, k, sets](const tuple& t) {
                     return linear_holds(c, k, t) || clause_holds(sets, t, 2);
                 }};
         }},
        {"literal_or_equal", 3, standard_windows(),
         [](const value_window& w) {
             const iset s = random_literal(w);
             return propagator_case{std::make_unique<qarn::literal_or_equal_propagator>(s),
                                    [s](const tuple& t) { return s.contains(t[0]) || t[1] == t[2]; }};
         }},
        {"literal_or_difference_ge", 3, standard_windows(),
         [](const value_window& w) {
             const iset s = random_literal(w);
             const int k = random_constant(w);
             return propagator_case{
                 std::make_unique<qarn::literal_or_difference_ge_propagator>(s, k),
                 [s, k](const tuple& t) { return s.contains(t[0]) || difference_holds(t, 1, 2, k); }};
         }},
        {"literal_or_neq", 3, standard_windows(),
         [](const value_window& w) {
             const iset s = random_literal(w);
             return propagator_case{std::make_unique<qarn::literal_or_neq_propagator>(s),
                                    [s](const tuple& t) { return s.contains(t[0]) || t[1] != t[2]; }};
         }},
        {"literal_iff_less_than", 3, standard_windows(),
         [](const value_window& w) {
             const iset s = random_literal(w);
             return propagator_case{std::make_unique<qarn::literal_iff_less_than_propagator>(s),
                                    [s](const tuple& t) { return s.contains(t[0]) == (t[1] < t[2]); }};
         }},
        {"no_overlap", 2, standard_windows(),
         [](const value_window& w) {
             const int l0 = random_constant(w), l1 = random_constant(w);
             return propagator_case{std::make_unique<qarn::no_overlap_propagator>(l0, l1),
                                    [l0, l1](const tuple& t) {
                                        // An interval of length l0 starting at t[0] must end
                                        // before t[1], or the reverse. A negative length makes its
                                        // side hold more easily.
                                        return static_cast<wide>(t[0]) + l0 <= t[1] ||
                                               static_cast<wide>(t[1]) + l1 <= t[0];
                                    }};
         }},
        {"sub_interval", 2, standard_windows(),
         [](const value_window& w) {
             const int a = random_near(w), b = random_near(w);
             return propagator_case{std::make_unique<qarn::sub_interval_propagator>(a, b),
                                    [a, b](const tuple& t) {
                                        // t[1] < t[0] is the empty interval, which satisfies the
                                        // constraint for any a and b.
                                        return t[1] < t[0] || (a <= t[0] && t[1] <= b);
                                    }};
         }},
        {"sub_interval_k", 2, standard_windows(),
         [](const value_window& w) {
             const int a = random_near(w), b = random_near(w), k = random_constant(w);
             return propagator_case{std::make_unique<qarn::sub_interval_propagator>(a, b, k),
                                    [a, b, k](const tuple& t) {
                                        // With k the interval is [t[0], t[1] - k]. The end is
                                        // formed in 128 bits because k may be INT_MIN.
                                        const wide end = static_cast<wide>(t[1]) - k;
                                        return end < t[0] || (a <= t[0] && end <= b);
                                    }};
         }},
        {"no_sub_interval", 2, standard_windows(),
         [](const value_window& w) {
             const int a = random_near(w), b = random_near(w), k = random_constant(w);
             return propagator_case{std::make_unique<qarn::no_sub_interval_propagator>(a, b, k),
                                    [a, b, k](const tuple& t) {
                                        return no_sub_interval_holds(t[0], t[1], a, b, k);
                                    }};
         }},
        {"no_sub_interval_or_clause", 3, standard_windows(5),
         [](const value_window& w) {
             const int a = random_near(w), b = random_near(w), k = random_constant(w);
             const std::vector<iset> sets = random_literals(w, 1);
             return propagator_case{
                 std::make_unique<no_sub_interval_or_clause>(
                     qarn::no_sub_interval_propagator(a, b, k), qarn::clause_propagation_algo(sets)),
                 [a, b, k, sets](const tuple& t) {
                     return no_sub_interval_holds(t[0], t[1], a, b, k) || clause_holds(sets, t, 2);
                 }};
         }},
    };
    return table;
}

class ComparisonAndLinearProperty : public ::testing::TestWithParam<propagator_row> {};

TEST_P(ComparisonAndLinearProperty, AgreesWithBruteForce) {
    // The harness reports through the returned string. Only an empty string passes, and on failure
    // gtest prints it.
    EXPECT_EQ(check_propagator(GetParam()), "");
}

// Test names come from the row names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ComparisonAndLinearProperty, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<propagator_row>& info) {
                             return info.param.name;
                         });

}  // namespace linear_property_test
