// The operator registry, the sharing of identical applications, the names
// of result variables, the posting order by tightness, and the union-find of
// equal variables.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "impl/engine/solver.h"
#include "impl/model/equivalence_classes.h"
#include "impl/model/operator_registry.h"
#include "impl/propagators/abs_propagators.h"
#include "impl/propagators/literal_propagators.h"
#include "impl/propagators/neq_propagators.h"
#include "impl/propagators/sum_propagators.h"
#include "tests/unit/test_helpers.h"

namespace operator_registry_test {

using namespace qarn;

// Each row gives a node type, its expected name and its tightness. A null name means find returns
// nullptr, as for types 0, 5, 12 and 1000.
TEST(OperatorRegistry, Contents) {
    const struct {
        unsigned type;
        const char* name; // null: no definition
        double tightness;
    } rows[] = {
        {0, nullptr, 0},      {5, nullptr, 0},       {6, "abs", 0.990099}, {7, "sum", 0.996269},
        {8, "sub", 0.996269}, {9, "mul", 0.999713},  {10, "div", 0.995025}, {11, "mod", 0.995025},
        {12, nullptr, 0},     {16, nullptr, 0},      {17, nullptr, 0},      {18, "ge", 0.5},
        {19, "gt", 0.5},      {20, "le", 0.5},       {21, "lt", 0.5},       {22, "not", 0.5},
        {23, nullptr, 0},     {26, nullptr, 0},      {34, nullptr, 0},      {1000, nullptr, 0},
    };
    for (const auto& row : rows) {
        const operator_definition* d = operator_definition_registry::find(row.type);
        if (!row.name) {
            EXPECT_EQ(d, nullptr) << row.type;
            continue;
        }
        ASSERT_NE(d, nullptr) << row.type;
        EXPECT_STREQ(d->name(), row.name);
        // The doubles are compared exactly, so each registered tightness must equal its literal
        // here.
        EXPECT_EQ(d->tightness(), row.tightness) << row.name;
    }
    // A predicate is found under a different name from the one it reports: "difference_ge" finds a
    // definition named "diff_ge". Looking up "diff_ge" or the empty name finds nothing.
    const operator_definition* d = operator_definition_registry::find_predicate("difference_ge");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name(), "diff_ge");
    EXPECT_EQ(d->tightness(), 0.5);
    EXPECT_EQ(operator_definition_registry::find_predicate("diff_ge"), nullptr);
    EXPECT_EQ(operator_definition_registry::find_predicate(""), nullptr);
    // get returns the same registry object on every call.
    EXPECT_EQ(&operator_definition_registry::get(), &operator_definition_registry::get());
}

struct fixture {
    solver s;
    // Declared after s, so s is constructed first and can be handed to c.
    operator_connectivity c{s};
    // Passes args as a pointer range, by default with exact evaluation, no requested result and
    // the full domain everything(). An unknown node_type passes a null definition on.
    unsigned record(unsigned node_type, std::vector<unsigned> args, eval_type t = EVAL_EXACT,
                    unsigned result = NO_VARIABLE, unsigned flags = 0) {
        return c.record_operator(operator_definition_registry::find(node_type), t, args.data(),
                                 args.data() + args.size(), result,
                                 operator_connectivity::everything(), flags);
    }
    std::vector<std::string> key_names() const {
        std::vector<std::string> names;
        // Names follow the iteration order of entries(), which KeyOrder checks.
        for (const auto& entry : c.entries())
            names.push_back(entry.first.definition->name());
        return names;
    }
};

TEST(OperatorConnectivity, SharingAndNames) {
    fixture f;
    const unsigned x = f.s.add_var(iset(0, 9), "x", false);
    const unsigned y = f.s.add_var(iset(0, 9), "y", false);
    // No result is requested, so a new variable is created with the full domain; 4 is the flags
    // word.
    const unsigned r = f.record(7, {y, x}, EVAL_AT_MOST, NO_VARIABLE, 4);
    // Result names are the operator name plus a number. Here that number equals the count of
    // applications recorded before: 0 for this sum, 2 for the second sub and 4 for not(y).
    EXPECT_EQ(f.s.assignment().var_name(r), "sum0");
    EXPECT_TRUE(qarn_test::same(f.s.domain(r), operator_connectivity::everything()));
    // Canonical order shares x + y with y + x; the requested result is ignored.
    EXPECT_EQ(f.record(7, {x, y}, EVAL_AT_LEAST, y, 1), r);
    const auto& data = f.c.entries().begin()->second;
    // AT_MOST from the first record and AT_LEAST from the second merge into EVAL_BOTH, and flags 4
    // and 1 merge into 5.
    EXPECT_EQ(data.type, EVAL_BOTH);
    EXPECT_EQ(data.flags, 5u);
    // sub keeps the order of its arguments.
    const unsigned d1 = f.record(8, {x, y});
    const unsigned d2 = f.record(8, {y, x});
    EXPECT_NE(d1, d2);
    EXPECT_EQ(f.s.assignment().var_name(d2), "sub2");
    // A requested result is taken for a new application.
    EXPECT_EQ(f.record(22, {x}, EVAL_EXACT, y), y);
    EXPECT_EQ(f.s.assignment().var_name(f.record(22, {y})), "not4");
    // The five entries are sum, the two subs and the two nots.
    EXPECT_EQ(f.c.entries().size(), 5u);
    // An index with no variable behind it throws std::out_of_range.
    EXPECT_THROW(f.c.var_domain(1000), std::out_of_range);
}

// A result tied to an application recorded with another result: kept and
// posted beside the entry unless the caller's own entry enforces it; the
// entry keeps its result and evaluation type either way.
TEST(OperatorConnectivity, TiedResults) {
    fixture f;
    const unsigned x = f.s.add_var(iset(0, 3), "x", false);
    const unsigned a = f.s.add_var(iset(0, 3), "a", false);
    const unsigned y = f.s.add_var(iset(0, 9), "y", false);
    const unsigned z = f.s.add_var(iset(0, 9), "z", false);
    const operator_definition* sum = operator_definition_registry::find(7);
    // Wraps tie_result with the sum definition and a pointer range over args.
    auto tie = [&](std::vector<unsigned> args, eval_type t, unsigned result, bool enforced) {
        f.c.tie_result(sum, t, args.data(), args.data() + args.size(), result, enforced);
    };
    const unsigned r = f.record(7, {x, a}, EVAL_AT_MOST);
    // The single entry for x + a, read again after each tie.
    const auto& entry = f.c.entries().begin()->second;
    const struct {
        std::vector<unsigned> args;
        eval_type t;
        unsigned result;
        bool enforced;
        eval_type entry_type;
        std::vector<std::pair<unsigned, eval_type>> tied;
    } steps[] = {
        // The entry's own result: recorded as record_operator does.
        {{a, x}, EVAL_AT_LEAST, r, false, EVAL_BOTH, {}},
        // Another result, enforced elsewhere: nothing changes.
        {{x, a}, EVAL_EXACT, y, true, EVAL_BOTH, {}},
        // Another result, not enforced: kept beside the entry, its types or'ed.
        {{x, a}, EVAL_AT_MOST, y, false, EVAL_BOTH, {{y, EVAL_AT_MOST}}},
        {{a, x}, EVAL_AT_LEAST, y, false, EVAL_BOTH, {{y, EVAL_BOTH}}},
        {{x, a}, EVAL_EXACT, z, false, EVAL_BOTH, {{y, EVAL_BOTH}, {z, EVAL_EXACT}}},
    };
    // Steps run in sequence on one entry, so each expects the state left by the ones before; for
    // example, y's AT_MOST and then AT_LEAST give EVAL_BOTH.
    for (const auto& step : steps) {
        tie(step.args, step.t, step.result, step.enforced);
        // {a, x} and {x, a} match the same entry, so none of these ties adds one.
        ASSERT_EQ(f.c.entries().size(), 1u);
        EXPECT_EQ(entry.result, r);
        EXPECT_EQ(entry.type, step.entry_type);
        EXPECT_EQ(entry.tied, step.tied);
    }
    // A new application takes the tied result as its own.
    tie({x, y}, EVAL_EXACT, z, false);
    ASSERT_EQ(f.c.entries().size(), 2u);
    EXPECT_EQ(std::next(f.c.entries().begin())->second.result, z);

    // x + a: two one-sided sums for r and y each, one exact sum for z; then x + y.
    f.c.create_all_constraints();
    EXPECT_EQ(f.s.constraints().size(), 2u + 2u + 1u + 1u);
}

// Entries are ordered by tightness, descending: mul 0.999713, sub and sum 0.996269, mod and div
// 0.995025, abs 0.990099, not and diff_ge 0.5. Within a tie, sub(x) precedes sub(x, y) as a
// prefix, sub(x, y) precedes sum(x, y) by name, mod(x) precedes div(x, y), abs(x) precedes abs(y),
// and not(x) precedes diff_ge(x, y, one).
TEST(OperatorConnectivity, KeyOrder) {
    fixture f;
    const unsigned x = f.s.add_var(iset(0, 9), "x", false);
    const unsigned y = f.s.add_var(iset(0, 9), "y", false);
    // A variable fixed to 1, used as the third argument of difference_ge.
    const unsigned one = f.s.singleton_var(1);
    f.record(22, {x});
    f.record(7, {x, y});
    f.record(8, {x, y});
    f.record(6, {y});
    f.record(6, {x});
    f.record(10, {x, y});
    f.record(11, {x});
    f.record(9, {x, y});
    const unsigned difference[] = {x, y, one};
    f.c.record_operator(operator_definition_registry::find_predicate("difference_ge"),
                        EVAL_EXACT, difference, difference + 3, NO_VARIABLE,
                        operator_connectivity::everything(), 0);
    // A sub over x alone, whose arguments are a prefix of those of sub(x, y).
    f.record(8, {x});
    // Tighter first; then arguments, a prefix first; then the name.
    EXPECT_EQ(f.key_names(), (std::vector<std::string>{"mul", "sub", "sub", "sum", "mod", "div",
                                                       "abs", "abs", "not", "diff_ge"}));
}

TEST(OperatorConnectivity, PostsTighterOperatorsFirst) {
    fixture f;
    const unsigned x = f.s.add_var(iset(0, 9), "x", false);
    const unsigned y = f.s.add_var(iset(0, 9), "y", false);
    const unsigned b = f.s.add_var(iset(0, 1), "b", false);
    // abs is recorded only when domains include negative values, so the expected list gains
    // abs_propagator only then.
    const bool big = MIN_DOMAIN < 0;
    const unsigned z = big ? f.s.add_var(iset(-5, 5), "z", false) : NO_VARIABLE;
    const operator_definition& lt = *operator_definition_registry::find(21);
    const unsigned lt_args[] = {x, y};
    // symbolic_eval records lt(x, y) through the connectivity rather than through record.
    lt.symbolic_eval(f.c, EVAL_EXACT, lt_args, lt_args + 2, NO_VARIABLE);
    const operator_definition& negation = *operator_definition_registry::find(22);
    negation.symbolic_eval(f.c, EVAL_EXACT, &b, &b + 1, NO_VARIABLE); // also not(not(b)) = b
    if (big)
        f.record(6, {z});
    f.record(7, {x, y});
    // Posting follows the tightness order: the sum first, then abs, then the four propagators of
    // the two operators at 0.5.
    f.c.create_all_constraints();

    std::vector<std::string> posted;
    for (const auto& p : f.s.constraints())
        posted.push_back(typeid(*p).name());
    std::vector<std::string> expected{typeid(sum_truncate_propagator).name()};
    if (big)
        expected.push_back(typeid(abs_propagator).name());
    expected.push_back(typeid(literal_or_difference_ge_propagator).name());
    expected.push_back(typeid(literal_or_difference_ge_propagator).name());
    expected.push_back(typeid(neq_propagator).name());
    expected.push_back(typeid(neq_propagator).name());
    EXPECT_EQ(posted, expected);
}

TEST(EquivalenceClasses, LargestIndexRepresentsAClass) {
    equivalence_classes classes;
    EXPECT_EQ(classes.find(7), 7u);
    // unite keeps the larger index as representative: {3, 9} is led by 9, and adding 12 makes 12
    // lead all three.
    classes.unite(3, 9);
    classes.unite(12, 3);
    classes.unite(1, 2);
    EXPECT_EQ(classes.find(3), 12u);
    EXPECT_EQ(classes.find(9), 12u);
    EXPECT_EQ(classes.find(12), 12u);
    EXPECT_EQ(classes.find(1), 2u);
    // Joining {1, 2} with 9's class moves 1 under 12.
    classes.unite(2, 9);
    EXPECT_EQ(classes.find(1), 12u);
    // An index never united is its own representative without any prior registration, as 7 and 100
    // show.
    EXPECT_EQ(classes.find(100), 100u);
}

}  // namespace operator_registry_test
