// Assignment stack: names and constants, a scripted run of levels, changes and
// undos against a model of the expected domains, the history queries, and the
// galloping relax against the plain walk it must equal.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>

#include "impl/engine/assignment_stack.h"
#include "tests/unit/test_helpers.h"

namespace assignment_stack_test {

using qarn_test::same;
using qarn_test::error_of;

using qarn::NO_ENTRY;
using qarn::assignment_stack;
using qarn::iset;
using range = std::pair<int, int>;

// Writes the variable's name through print_var_name into a string, so that tests can compare names
// with EXPECT_EQ.
std::string name_of(const assignment_stack& s, unsigned var) {
    std::ostringstream os;
    s.print_var_name(os, var);
    return os.str();
}

// An unnamed variable prints as V0 here. A variable declared with a singleton domain gets a saved
// value, and a range variable gets none. Constants made by singleton_var are created once per
// value, and can be taken over by an add_var whose last argument is true.
TEST(AssignmentStack, NamesAndSharedConstants) {
    assignment_stack s;
    unsigned a = s.add_var(iset(range(0, 9)), nullptr, false);
    unsigned x = s.add_var(iset(7), "x", false);
    EXPECT_EQ(name_of(s, a), "V0");
    EXPECT_EQ(name_of(s, x), "x");
    // saved_value gives a pair: first tells whether a value is saved, second is that value, here 7
    // from the singleton domain passed to add_var.
    EXPECT_TRUE(s.saved_value(x).first);
    EXPECT_EQ(s.saved_value(x).second, 7);
    EXPECT_FALSE(s.saved_value(a).first);

    // A singleton added without registering is not the shared constant.
    unsigned seven = s.singleton_var(7);
    EXPECT_NE(seven, x);
    EXPECT_EQ(name_of(s, seven), "the_constant_7");
    // Asking again for the same value returns the variable made by the first call.
    EXPECT_EQ(s.singleton_var(7), seven);
    unsigned five = s.singleton_var(5);
    EXPECT_EQ(s.singleton_var(5), five);
    // With true as the last argument, add_var registers c3 as the shared constant for 3, so
    // singleton_var(3) returns it instead of creating a new variable.
    unsigned c3 = s.add_var(iset(3), "three", true);
    EXPECT_EQ(s.singleton_var(3), c3);
    // An existing key keeps its variable.
    s.add_var(iset(3), "other_three", true);
    EXPECT_EQ(s.singleton_var(3), c3);

    std::ostringstream os;
    s.print_singleton_variables(os);
    // The expected line lists the three constants as name=value after the "Singletons: " heading,
    // by value 3, 5, 7.
    EXPECT_EQ(os.str(), "Singletons: three=3, the_constant_5=5, the_constant_7=7");
    std::ostringstream empty;
    // A stack with no constants prints nothing at all, not even the heading.
    assignment_stack().print_singleton_variables(empty);
    EXPECT_EQ(empty.str(), "");
    EXPECT_TRUE(s.validate());
}

TEST(AssignmentStack, RangeErrorsAndFixedAnswers) {
    assignment_stack s;
    unsigned v = s.add_var(iset(range(0, 9)), nullptr, false);
    // add_var gives the new variable modification time 1, which is why the scripted test below
    // starts its clock at 2.
    EXPECT_EQ(s.var_modification_time(v), 1u);
    // Level 0 has no decision, so it answers NO_ENTRY. Level 1 does not exist yet, so asking for
    // it throws.
    EXPECT_EQ(s.decision_modification(0), NO_ENTRY);
    EXPECT_EQ(error_of([&] { s.decision_modification(1); }),
              "Out of range while calling decision_modification(level)");
    EXPECT_EQ(error_of([&] { s.decision_variable(1); }),
              "Out of range while calling decision_variable(level)");
    // Level 0 is never undone: undo_level(0) throws even on a stack with no levels.
    EXPECT_EQ(error_of([&] { s.undo_level(0); }),
              "Out of range while calling undo_level(level_to_forget)");
    EXPECT_EQ(error_of([&] { s.var_domain_end_level(v, 1); }),
              "Out of range while calling var_domain_end_level(variable, level)");
    // The message is the fixed prefix followed by the given text. An empty list of variables is
    // refused.
    EXPECT_EQ(error_of([&] { s.asserting_level_of_nth(0, {}, {}); }),
              "Out of range while calling Can't pass an empty vector to asserting_level(variables)");
    // A null text leaves only the bare prefix.
    EXPECT_EQ(error_of([&] { assignment_stack::throw_out_of_range(nullptr); }), "Out of range");
    // One node with no modification asserts at level 0.
    EXPECT_EQ(s.asserting_level_of_nth(0, {{NO_ENTRY, 0}}, {iset(1)}), 0u);
    EXPECT_THROW(s.domain(5), std::out_of_range);
    EXPECT_EQ(s.before_propagation(0), NO_ENTRY);
}

// Setting x to the singleton {2} outside any level, with cause -1, stores no saved value. validate
// then reports the unrecorded singleton by index, name and value, and accepts the stack once
// forget_previously_assigned_var_values has run.
TEST(AssignmentStack, ValidateReportsUnrecordedSingleton) {
    assignment_stack s;
    s.add_var(iset(range(0, 3)), "x", false);
    s.set_var_domain(0, iset(2), 5, -1);
    EXPECT_TRUE(s.saved_value(0).first == false);
    EXPECT_EQ(error_of([&] { s.validate(); }),
              "(var_index=0) x, 2 is singleton, but its assignment was not recorded");
    s.forget_previously_assigned_var_values();
    EXPECT_TRUE(s.validate());
}

// A scripted run against a model: the domains at the opening of every level,
// and the current ones.
TEST(AssignmentStack, LevelsChangesAndUndosFollowTheModel) {
    // The fixed seed makes each of the 40 runs repeat exactly. Each run takes 60 random steps.
    std::mt19937 gen(77);
    for (int run = 0; run < 40; ++run) {
        assignment_stack s;
        const unsigned n = 5;
        for (unsigned v = 0; v < n; ++v)
            s.add_var(iset(range(0, 20)), nullptr, false);
        s.construct_level0_domains();
        std::vector<iset> current;
        for (unsigned v = 0; v < n; ++v)
            current.push_back(s.domain(v));
        std::vector<std::vector<iset>> at_open; // domains when each level opened
        std::uint64_t time = 2;

        for (int step = 0; step < 60; ++step) {
            // op 0 opens a level while fewer than 8 are open, and op 1 undoes when some level is
            // open. Every other case, including op 0 with 8 levels open and op 1 with none,
            // narrows a domain.
            int op = static_cast<int>(gen() % 6);
            if (op == 0 && at_open.size() < 8) {
                at_open.push_back(current);
                // The model keeps the domains as they were just before this level opened.
                // open_level takes a variable index.
                s.open_level(static_cast<unsigned>(gen() % n));
            } else if (op == 1 && !at_open.empty()) {
                // level is drawn from 1 to the open count. undo_level(level) removes that level
                // and every level above it, so the model returns to at_open[level - 1] and keeps
                // level - 1 levels.
                unsigned level = 1 + static_cast<unsigned>(gen() % at_open.size());
                // A variable that is a singleton through a change made at this level
                // or above keeps that value as its saved value.
                std::vector<int> expect_saved(n, -1);
                for (unsigned v = 0; v < n; ++v)
                    if (current[v].size() == 1 && s.latest_modification(v) != NO_ENTRY &&
                        s.latest_modification(v) >= s.decision_modification(level))
                        expect_saved[v] = current[v].min();
                s.undo_level(level);
                current = at_open[level - 1];
                at_open.resize(level - 1);
                for (unsigned v = 0; v < n; ++v)
                    if (expect_saved[v] >= 0) {
                        ASSERT_TRUE(s.saved_value(v).first);
                        ASSERT_EQ(s.saved_value(v).second, expect_saved[v]);
                    }
            } else {
                unsigned v = static_cast<unsigned>(gen() % n);
                // Narrowing a singleton would empty it, so such a variable is left alone.
                if (current[v].size() <= 1)
                    continue;
                iset d = current[v];
                // In one step out of three, a single value among min, min + 1 and min + 2 is kept.
                // If that value is missing, the step is skipped: from {5, 7}, keep = 6 gives an
                // empty set. Otherwise the minimum is dropped.
                if (gen() % 3 == 0) {
                    int keep = d.min() + static_cast<int>(gen() % 3);
                    d.intersect(range(keep, keep));
                    if (d.empty())
                        continue;
                } else {
                    d.erase(range(d.min(), d.min()));
                }
                // Half the changes carry cause -1, as the decisions in the other tests do; the
                // rest carry a constraint index from 0 to 3.
                int cause = gen() % 2 ? -1 : static_cast<int>(gen() % 4);
                s.set_var_domain(v, d, ++time, cause);
                // A change that leaves a singleton also stamps the variable's state with that
                // change's time.
                if (d.size() == 1) {
                    EXPECT_EQ(s.var_state(v).m_stamp, time);
                }
                EXPECT_EQ(s.var_modification_time(v), time);
                current[v] = d;
            }
            ASSERT_EQ(s.level_count(), at_open.size());
            for (unsigned v = 0; v < n; ++v) {
                ASSERT_TRUE(same(s.domain(v), current[v])) << "run " << run << " step " << step;
                // The domain at the end of each level is the one the next level opened with.
                for (unsigned level = 0; level + 1 <= at_open.size(); ++level)
                    ASSERT_TRUE(same(s.var_domain_end_level(v, static_cast<int>(level)),
                                     at_open[level][v]));
                // Level -1 answers the declared domain 0..20, from before any change. The top
                // level answers the current domain.
                ASSERT_TRUE(same(s.var_domain_end_level(v, -1), iset(range(0, 20))));
                ASSERT_TRUE(same(s.var_domain_end_level(v, static_cast<int>(at_open.size())),
                                 current[v]));
            }
            // Every trail entry lies at the level that was open when it was made.
            for (unsigned e = 0; e < s.trail_size(); ++e) {
                // The expected level of entry e is the highest level whose decision entry lies at
                // or below e. Entries below level 1's decision belong to level 0.
                unsigned expect = 0;
                for (unsigned level = 1; level <= s.level_count(); ++level)
                    if (s.decision_modification(level) <= e)
                        expect = level;
                ASSERT_EQ(s.decision_level_of(e), expect);
                const auto& entry = s.entry(e);
                // Searching below e + 1 finds e itself. The domain after the entry just below e
                // equals e's m_domain, so an entry stores the domain its variable had before the
                // change.
                ASSERT_EQ(s.var_modification_entry_before(entry.m_variable, e + 1), e);
                ASSERT_TRUE(same(s.var_domain_after_modification(entry.m_variable, e - 1),
                                 entry.m_domain));
            }
        }
        // clear() takes every domain back to the model's.
        s.clear();
        EXPECT_EQ(s.trail_size(), 0u);
        EXPECT_EQ(s.level_count(), 0u);
        for (unsigned v = 0; v < n; ++v)
            EXPECT_TRUE(same(s.domain(v), iset(range(0, 20))));
        // clear also drops the level-0 copies.
        EXPECT_TRUE(s.level0_domains().empty());
    }
}

TEST(AssignmentStack, LevelZeroCopiesFollowChangesBeforeTheFirstLevel) {
    assignment_stack s;
    s.add_var(iset(range(0, 9)), nullptr, false);
    s.construct_level0_domains();
    // This change comes before any level, so it also updates the level-0 copy. The change made
    // after open_level leaves that copy alone.
    s.set_var_domain(0, iset(range(2, 9)), 3, 0);
    EXPECT_TRUE(same(s.level0_domains()[0], iset(range(2, 9))));
    s.open_level(0);
    s.set_var_domain(0, iset(range(4, 9)), 4, -1);
    EXPECT_TRUE(same(s.level0_domains()[0], iset(range(2, 9))));
    EXPECT_TRUE(same(s.var_domain_end_level(0, 0), iset(range(2, 9))));
    EXPECT_EQ(s.decision_value(1), 9);
}

TEST(AssignmentStack, TrailQueries) {
    assignment_stack s;
    for (int v = 0; v < 3; ++v)
        s.add_var(iset(range(0, 9)), nullptr, false);
    s.set_var_domain(0, iset(range(0, 8)), 3, 4);  // 0
    s.set_var_domain(1, iset(range(0, 8)), 3, 4);  // 1
    s.open_level(2);
    s.set_var_domain(2, iset(range(0, 5)), 4, -1); // 2: decision
    s.set_var_domain(0, iset(range(0, 7)), 5, 6);  // 3
    s.set_var_domain(1, iset(range(0, 7)), 5, 6);  // 4
    s.set_var_domain(0, iset(range(0, 6)), 6, 6);  // 5
    s.set_var_domain(1, iset(range(0, 6)), 6, 7);  // 6

    // before_propagation skips back over the run of entries with the same cause as the given one
    // and answers the entry just below it. From 6 (cause 7) the answer is 5. From 5 it passes 4
    // and 3 (cause 6) and answers 2. From 1 it passes 0 (cause 4) and answers NO_ENTRY. An index
    // past the end answers the top entry.
    EXPECT_EQ(s.before_propagation(6), 5u);
    EXPECT_EQ(s.before_propagation(5), 2u);
    EXPECT_EQ(s.before_propagation(2), 1u);
    EXPECT_EQ(s.before_propagation(1), NO_ENTRY);
    EXPECT_EQ(s.before_propagation(99), 6u);
    EXPECT_EQ(s.go_back_to(5, NO_ENTRY, 1), 3u);
    EXPECT_EQ(s.go_back_to(5, NO_ENTRY, 9), 0u);
    EXPECT_EQ(s.go_back_to(5, 2, 9), 3u);
    // The answer holds the causes of entries 3 to 6, one per entry, with repeats kept.
    EXPECT_EQ(s.get_busy_constraints(5), (std::vector<unsigned>{6, 6, 6, 7}));
    // NO_ENTRY counts as earlier than any entry, and an entry is not earlier than itself.
    EXPECT_TRUE(assignment_stack::is_earlier_modification(NO_ENTRY, 0));
    EXPECT_FALSE(assignment_stack::is_earlier_modification(0, NO_ENTRY));
    EXPECT_FALSE(assignment_stack::is_earlier_modification(3, 3));

    // Popping the trailing changes of constraint 7, then of 6.
    s.erase_conflicting_modifications(6);
    EXPECT_EQ(s.trail_size(), 7u);
    s.erase_conflicting_modifications(7);
    EXPECT_EQ(s.trail_size(), 6u);
    EXPECT_TRUE(same(s.domain(1), iset(range(0, 7))));
    EXPECT_EQ(s.latest_modification(1), 4u);
    s.erase_conflicting_modifications(6);
    EXPECT_EQ(s.trail_size(), 3u);
    EXPECT_TRUE(same(s.domain(0), iset(range(0, 8))));
}

// The run of a variable's latest entries that one constraint made at one
// time goes back to its first entry (other variables' entries may lie
// between them); another time, another cause or a decision ends it.
TEST(AssignmentStack, FirstModificationOfTheLatestActivation) {
    // The change applied to variable var, with the time and the cause passed to set_var_domain.
    struct change {
        unsigned var;
        std::uint64_t time;
        int cause;
    };
    struct row {
        std::vector<change> changes; // each narrows its variable by one value
        unsigned expected;           // for variable 0
    } rows[] = {
        {{}, NO_ENTRY},
        {{{0, 3, 4}}, 0},
        {{{0, 3, 4}, {0, 3, 4}, {0, 3, 4}}, 0},
        {{{0, 3, 4}, {0, 4, 4}, {0, 4, 4}}, 1}, // another time
        {{{0, 3, 4}, {0, 3, 5}}, 1},            // another cause
        {{{0, 3, -1}, {0, 3, -1}}, 1},          // decisions are single entries
        {{{0, 3, 4}, {1, 3, 4}, {0, 3, 4}}, 0},
        {{{0, 2, 4}, {0, 3, 4}, {1, 3, 4}, {0, 3, 4}}, 1},
    };
    // Each row runs on a fresh stack of two variables. Each change lowers the variable's maximum
    // by one.
    for (const row& r : rows) {
        assignment_stack s;
        s.add_var(iset(range(0, 9)), nullptr, false);
        s.add_var(iset(range(0, 9)), nullptr, false);
        for (const change& c : r.changes)
            s.set_var_domain(c.var, iset(range(0, s.domain(c.var).max() - 1)), c.time, c.cause);
        EXPECT_EQ(s.first_modification_of_latest_activation(0), r.expected) << r.changes.size();
    }
}

TEST(AssignmentStack, AssertingLevelIsTheLevelWhereTheOtherLiteralsBecameFalse) {
    assignment_stack s;
    for (int v = 0; v < 3; ++v)
        s.add_var(iset(range(0, 9)), nullptr, false);
    s.open_level(0);
    // Each open_level starts a new level, so entry 0 lies at level 1, entry 1 at level 2 and entry
    // 2 at level 3.
    s.set_var_domain(0, iset(0), 3, -1); // 0: x = 0 (x in 1..9 false)
    s.open_level(2);
    s.set_var_domain(2, iset(5), 4, -1); // 1
    s.open_level(1);
    s.set_var_domain(1, iset(1), 5, -1); // 2: y = 1 (y in {0} false)
    std::vector<iset> literals{iset(range(1, 9)), iset(0)};
    std::vector<assignment_stack::implication_node> nodes{{0, 0}, {2, 1}};
    // nth_modification answers the entry held in the chosen node: node 1 holds entry 2.
    EXPECT_EQ(s.nth_modification(1, nodes), 2u);
    EXPECT_EQ(s.nth_modification(0, nodes), 0u);
    EXPECT_EQ(s.asserting_level_of_nth(1, nodes, literals), 1u);
    EXPECT_EQ(s.asserting_level_of_nth(0, nodes, literals), 0u);
}

// relax gallops along a variable's chain; it must give what the plain walk gives.
TEST(AssignmentStack, RelaxEqualsThePlainWalk) {
    std::mt19937 gen(5);
    for (int run = 0; run < 30; ++run) {
        assignment_stack s;
        s.add_var(iset(range(0, 31)), nullptr, false);
        s.add_var(iset(range(0, 31)), nullptr, false);
        iset d(range(0, 31)), other(range(0, 31));
        std::vector<int> removed;
        std::uint64_t time = 2;
        // Variable 0 loses one random value per change, with cause 1, until one value is left.
        // Changes to variable 1, with cause 2, are interleaved at random, so variable 0's chain
        // skips some trail entries.
        while (d.size() > 1) {
            int v;
            do
                v = static_cast<int>(gen() % 32);
            while (!d.contains(v));
            d.erase(range(v, v));
            removed.push_back(v);
            s.set_var_domain(0, d, ++time, 1);
            if (gen() % 2 && other.size() > 1) {
                other.erase(range(other.min(), other.min()));
                s.set_var_domain(1, other, ++time, 2);
            }
        }
        // The plain walk follows m_previous while the entry's stored domain holds none of lit. It
        // stops at the first entry holding some of lit, or at the chain's first entry.
        auto plain = [&](unsigned entry, const iset& lit) {
            unsigned cur = entry;
            while (!s.entry(cur).m_domain.contains_any_of(lit) && s.entry(cur).m_previous != NO_ENTRY)
                cur = s.entry(cur).m_previous;
            return cur;
        };
        // The walk covers every entry of variable 0, following m_previous from the newest.
        for (unsigned e = s.latest_modification(0); e != NO_ENTRY; e = s.entry(e).m_previous) {
            // Literals made false by now: subsets of the values removed so far.
            iset after = s.var_domain_after_modification(0, e);
            for (int k = 0; k < 8; ++k) {
                iset lit;
                for (int v : removed)
                    if (!after.contains(v) && gen() % 3 == 0)
                        lit.insert(range(v, v));
                if (lit.empty())
                    continue;
                ASSERT_EQ(s.relax(e, lit), plain(e, lit));
                // relax_before answers the first entry below limit when the literal
                // stays false back past limit, else the entry itself.
                for (unsigned limit : {NO_ENTRY, 0u, e / 2, e}) {
                    // With limit NO_ENTRY the walk never starts, so the answer is e itself.
                    // Otherwise the walk stops at an entry holding some of lit (answer e), or at a
                    // predecessor that is missing or below limit (answer that predecessor).
                    unsigned expect = e;
                    for (unsigned cur = e; limit != NO_ENTRY;) {
                        if (s.entry(cur).m_domain.contains_any_of(lit))
                            break;
                        unsigned next = s.entry(cur).m_previous;
                        if (next == NO_ENTRY || next < limit) {
                            expect = next;
                            break;
                        }
                        cur = next;
                    }
                    ASSERT_EQ(s.relax_before(e, lit, limit), expect) << "limit " << limit;
                }
            }
        }
    }
}

TEST(AssignmentStack, LongTrailAcrossStorageBlocksKeepsEveryAnswer) {
    // 100 variables, 10 changes each per level: 1000 entries a level, so the
    // trail crosses its storage blocks; undoing, popping and refilling reuse them.
    assignment_stack s;
    const unsigned n = 100, per_var = 10, per_level = n * per_var;
    for (unsigned v = 0; v < n; ++v)
        s.add_var(iset(range(0, 31)), nullptr, false);
    std::uint64_t time = 1;
    auto fill_level = [&](int cause) {
        s.open_level(0);
        for (unsigned v = 0; v < n; ++v)
            for (unsigned k = 0; k < per_var; ++k)
                s.set_var_domain(v, iset(range(s.domain(v).min() + 1, 31)), ++time, cause);
    };
    for (int level = 0; level < 3; ++level)
        fill_level(-1);
    ASSERT_EQ(s.trail_size(), 3 * per_level);
    for (unsigned e = 0; e < s.trail_size(); ++e) {
        const auto& entry = s.entry(e);
        // The formula decodes entry e into its level, variable and change count. Example: e = 1234
        // lies in the second level (1234 / 1000 = 1) and belongs to variable 23 (234 / 10). before
        // = 1*10 + 4 = 14, so its stored domain is 14..31.
        const unsigned v = (e % per_level) / per_var;
        const int before = static_cast<int>(e / per_level * per_var + e % per_var);
        ASSERT_EQ(entry.m_variable, v) << e;
        ASSERT_TRUE(same(entry.m_domain, iset(range(before, 31)))) << e;
        ASSERT_TRUE(same(s.var_domain_after_modification(v, e), iset(range(before + 1, 31))));
        // Levels are counted from 1: the first 1000 entries are at level 1.
        ASSERT_EQ(s.decision_level_of(e), e / per_level + 1);
    }
    // Reading one past the last entry throws.
    EXPECT_THROW(s.entry(s.trail_size()), std::out_of_range);

    s.undo_level(3);
    ASSERT_EQ(s.trail_size(), 2 * per_level);
    // Entries of one constraint on top, popped back across a block boundary.
    for (unsigned v = 0; v < n; ++v)
        s.set_var_domain(v, iset(range(21, 31)), ++time, 7);
    s.erase_conflicting_modifications(7);
    ASSERT_EQ(s.trail_size(), 2 * per_level);
    for (unsigned v = 0; v < n; ++v)
        ASSERT_TRUE(same(s.domain(v), iset(range(20, 31))));

    // Undoing level 2 returns the domains to 10..31. Refilling it with cause 3 brings them back to
    // 20..31 with 2000 entries. Level 1 still ends at 10..31.
    s.undo_level(2);
    fill_level(3);
    ASSERT_EQ(s.trail_size(), 2 * per_level);
    for (unsigned v = 0; v < n; ++v) {
        ASSERT_TRUE(same(s.domain(v), iset(range(20, 31))));
        ASSERT_TRUE(same(s.var_domain_end_level(v, 1), iset(range(10, 31))));
        ASSERT_TRUE(same(s.var_domain_end_level(v, -1), iset(range(0, 31))));
    }
    s.clear();
    EXPECT_EQ(s.trail_size(), 0u);
    for (unsigned v = 0; v < n; ++v)
        EXPECT_TRUE(same(s.domain(v), iset(range(0, 31))));
}

}  // namespace assignment_stack_test
