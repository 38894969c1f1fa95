// The propagation loop through the solver's own calls: unit propagation of
// clause models to the fixed point at level 0, the event order, the
// constraint queue and its marks, POSTPONE and the clock.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "impl/engine/solver.h"
#include "impl/propagators/clause_propagator.h"
#include "impl/support/unique_queue.h"
#include "tests/unit/test_helpers.h"

namespace propagation_test {

using qarn_test::post_clause;
using qarn_test::same;

using namespace qarn;
using range = std::pair<int, int>;

// Takes the set by value and complements the copy, so the caller's set is untouched. The tests use
// it to write a "not in" literal as the set of every other value.
iset complement_of(iset s) {
    s.complement();
    return s;
}

// Runs the steps that come before the first propagation: prepare, mark as solving, then propagate
// every constraint to the fixed point. A false result means a contradiction was found at level 0.
bool propagate_at_level0(solver& s) {
    s.prepare_for_solve();
    s.m_solving = true;
    return s.first_time_propagate_constraints();
}

// A propagator written for the tests: runs a callback.
struct scripted : constraint_propagator {
    // The callback decides each activation's result. Tests capture their own flags and counters by
    // reference, so those must outlive the solver's runs.
    std::function<result_type(constraint_runtime_info&)> body;
    explicit scripted(std::function<result_type(constraint_runtime_info&)> f) : body(std::move(f)) {}
    result_type propagate(constraint_runtime_info& ri) override { return body(ri); }
    // Never reporting a conflict and always passing the check keep the solver from rejecting a
    // scripted constraint by itself. Only what the callback does through the runtime info has an
    // effect.
    bool conflicts(const constraint_runtime_info&) const override { return false; }
    bool constraint_check(const constraint_runtime_info&) const override { return true; }
    // A clone is built from the same callback, so a clone's activations update the same captured
    // state.
    std::unique_ptr<constraint_propagator> clone() const override {
        return std::make_unique<scripted>(body);
    }
};

// Thirty 0/1 variables, with x0 fixed to 1. Each clause (x[v] = 0 or x[v+1] = 1) becomes unit once
// x[v] is 1, so the value 1 has to travel through all 29 clauses.
TEST(ClausePropagation, ChainsOfImplicationsReachTheFixedPoint) {
    solver s;
    const unsigned n = 30;
    for (unsigned v = 0; v < n; ++v)
        s.add_var(iset(range(0, 1)), nullptr, false);
    s.set_var_domain(0, iset(1), -1);
    // b[i] -> b[i+1], posted in reverse so the chain runs against index order.
    for (unsigned v = n - 1; v-- > 0;)
        post_clause(s, {v, v + 1}, {iset(0), iset(1)});
    ASSERT_TRUE(propagate_at_level0(s));
    for (unsigned v = 0; v < n; ++v)
        EXPECT_TRUE(same(s.domain(v), iset(1))) << v;
    // After the fixed point at level 0 nothing is left waiting: no learned constraints to revisit,
    // no pending domain events and an empty constraint queue.
    EXPECT_TRUE(s.dirty_learned().empty());
    EXPECT_EQ(s.pending_events(), 0u);
    EXPECT_TRUE(s.constraint_queue().empty());
}

// The three unit clauses force x1 = 0, x2 = 1 and x0 = 0. The first clause (x0 = 1 or x1 = 1) then
// has both literals false, so propagation must fail.
TEST(ClausePropagation, ContradictionIsFoundAtLevelZero) {
    solver s;
    for (unsigned v = 0; v < 3; ++v)
        s.add_var(iset(range(0, 1)), nullptr, false);
    post_clause(s, {0, 1}, {iset(1), iset(1)});
    post_clause(s, {0, 2}, {iset(1), iset(0)});
    post_clause(s, {1}, {iset(0)});
    post_clause(s, {2}, {iset(1)});
    post_clause(s, {0}, {iset(0)});
    EXPECT_FALSE(propagate_at_level0(s));
}

TEST(ClausePropagation, SetLiteralsOverWideDomains) {
    solver s;
    s.add_var(iset(range(0, 9)), "x", false);
    s.add_var(iset(range(0, 9)), "y", false);
    // x in {1, 5, 9} or y not in 3..7
    post_clause(s, {0, 1}, {iset("1,5,9"), complement_of(iset(range(3, 7)))});
    // y is narrowed to 4..6, wholly inside 3..7, so the clause's second literal is false and the
    // first must narrow x to {1,5,9}. y keeps its domain.
    s.set_var_domain(1, iset(range(4, 6)), -1);
    ASSERT_TRUE(propagate_at_level0(s));
    EXPECT_TRUE(same(s.domain(0), iset("1,5,9")));
    EXPECT_TRUE(same(s.domain(1), iset(range(4, 6))));
}

// Random clause sets at level 0: the fixed point removes no value that occurs
// in a solution, and reports a conflict only when there is no solution.
TEST(ClausePropagation, FixedPointAgreesWithBruteForce) {
    // A fixed seed makes each of the 150 rounds reproducible.
    std::mt19937 gen(11);
    for (int round = 0; round < 150; ++round) {
        const unsigned n = 4;
        const int top = 3;
        solver s;
        for (unsigned v = 0; v < n; ++v)
            s.add_var(iset(range(0, top)), nullptr, false);
        std::vector<std::vector<unsigned>> clause_vars;
        std::vector<std::vector<iset>> clause_sets;
        // Two to eight clauses of one to three literals. A clause may name a variable twice, and a
        // literal's set may come out empty, since each value joins it with chance one third.
        int clauses = 2 + static_cast<int>(gen() % 7);
        for (int c = 0; c < clauses; ++c) {
            std::vector<unsigned> vars;
            std::vector<iset> sets;
            int width = 1 + static_cast<int>(gen() % 3);
            for (int k = 0; k < width; ++k) {
                vars.push_back(static_cast<unsigned>(gen() % n));
                iset lit;
                for (int v = 0; v <= top; ++v)
                    if (gen() % 3 == 0)
                        lit.insert(range(v, v));
                sets.push_back(lit);
            }
            post_clause(s, vars, sets);
            clause_vars.push_back(vars);
            clause_sets.push_back(sets);
        }
        // Propagation runs first; the enumeration below reads only the recorded clauses, never the
        // solver's domains, until it compares.
        bool consistent = propagate_at_level0(s);
        // Enumerate every assignment.
        bool any_solution = false;
        std::vector<int> value(n, 0);
        // Each code from 0 to 255 is read as four base-4 digits, lowest first. For example, code
        // 27 gives x0 = 3, x1 = 2, x2 = 1, x3 = 0.
        for (int code = 0; code < (top + 1) * (top + 1) * (top + 1) * (top + 1); ++code) {
            int rest = code;
            for (unsigned v = 0; v < n; ++v) {
                value[v] = rest % (top + 1);
                rest /= top + 1;
            }
            bool ok = true;
            for (std::size_t c = 0; c < clause_vars.size() && ok; ++c) {
                bool sat = false;
                for (std::size_t k = 0; k < clause_vars[c].size(); ++k)
                    sat = sat || clause_sets[c][k].contains(value[clause_vars[c][k]]);
                ok = sat;
            }
            if (!ok)
                continue;
            any_solution = true;
            // Domains are compared only when propagation succeeded. Every value used by a solution
            // must still be in its variable's domain.
            if (consistent) {
                for (unsigned v = 0; v < n; ++v)
                    ASSERT_TRUE(s.domain(v).contains(value[v])) << "round " << round;
            }
        }
        // Unit propagation need not find every contradiction, but it never
        // reports one where a solution exists.
        if (any_solution) {
            ASSERT_TRUE(consistent) << "round " << round;
        }
    }
}

TEST(EventQueue, ServesMoreRemovedValuesAndYoungerChangesFirst) {
    struct row {
        int removed_a, removed_b; // values removed from a, then from b
        unsigned first_served;    // 0: a, 1: b
    } rows[] = {
        {1, 5, 1}, // b lost more of its domain
        {5, 1, 0},
        {3, 3, 0}, // a tie in removals: the smaller age (the earlier change) first
    };
    // Each row builds a fresh solver with one recorder watching a, one watching b, and a driver
    // that narrows both in one activation.
    for (const row& r : rows) {
        solver s;
        s.add_var(iset(range(0, 9)), "a", false);
        s.add_var(iset(range(0, 9)), "b", false);
        std::vector<unsigned> served;
        for (unsigned v = 0; v < 2; ++v) {
            // Only activations that come from the variable queue are recorded, so served lists the
            // order in which the two domain changes woke their watchers.
            auto recorder = std::make_unique<scripted>([&served, v](constraint_runtime_info& ri) {
                if (ri.originating_queue() == constraint_runtime_info::VARIABLE_QUEUE)
                    served.push_back(v);
                return propagation_types::CONSISTENT;
            });
            s.add_constraint(std::move(recorder)) << v;
        }
        bool done = false;
        // The flag makes the driver narrow only on its first run. Narrowing to removed..9 drops
        // that many values: row {1, 5, 1} removes 1 value from a and 5 from b, so b's watcher must
        // run first.
        auto driver = std::make_unique<scripted>([&, r](constraint_runtime_info& ri) {
            if (!done) {
                done = true;
                ri.set_domain(0, iset(range(r.removed_a, 9)));
                ri.set_domain(1, iset(range(r.removed_b, 9)));
            }
            return propagation_types::CONSISTENT;
        });
        s.add_constraint(std::move(driver)) << 0 << 1;
        ASSERT_TRUE(propagate_at_level0(s));
        // Exactly two recorded wakes, one per recorder, before the order is compared.
        ASSERT_EQ(served.size(), 2u);
        EXPECT_EQ(served[0], r.first_served) << r.removed_a << " " << r.removed_b;
    }
}

// A constraint that narrows a variable in several steps in one activation
// (as the arithmetic propagators do, bounds rounds then pair by pair) wakes
// every watch on what the whole activation removed, not only the last step:
// random steps over 0..9 against a value watch on each value and the two
// bound watches.
TEST(EventQueue, SeveralNarrowingsInOneActivationWakeEveryWatch) {
    // Adds an init override so each watcher allocates its own watch when the solver initializes
    // it. Returning true lets initialization succeed, unlike failing_init below.
    struct watching : scripted {
        std::function<void(constraint_runtime_info&)> setup;
        watching(std::function<result_type(constraint_runtime_info&)> f,
                 std::function<void(constraint_runtime_info&)> g)
            : scripted(std::move(f)), setup(std::move(g)) {}
        bool init(constraint_runtime_info& ri) override {
            setup(ri);
            return true;
        }
    };
    std::mt19937 gen(51);
    const int top = 9;
    for (int round = 0; round < 300; ++round) {
        // Nested subsets of 0..9, each a strict subset of the one before.
        std::vector<iset> steps;
        iset current(range(0, top));
        const int count = 1 + static_cast<int>(gen() % 4);
        // The loop stops once the domain is a singleton. Each value survives a step with chance
        // two thirds. A step that removes nothing or everything becomes {min}, so every step is a
        // strict subset.
        for (int k = 0; k < count && current.size() > 1; ++k) {
            iset next;
            for (int v : current)
                if (gen() % 3 != 0)
                    next.insert(range(v, v));
            if (next.empty() || same(next, current))
                next = iset(current.min());
            steps.push_back(next);
            current = next;
        }
        solver s;
        s.add_var(iset(range(0, top)), "x", false);
        // Watchers 0..9 watch the values, 10 the lower bound, 11 the upper.
        std::vector<bool> woken(top + 3, false);
        for (int w = 0; w < top + 3; ++w) {
            auto record = [&woken, w](constraint_runtime_info& ri) {
                if (ri.originating_queue() == constraint_runtime_info::VARIABLE_QUEUE)
                    woken[static_cast<unsigned>(w)] = true;
                return propagation_types::CONSISTENT;
            };
            // Watcher w below 10 watches value w of x; watcher 10 watches the lower bound and
            // watcher 11 the upper bound.
            auto setup = [w](constraint_runtime_info& ri) {
                if (w <= top)
                    ri.allocate_value_watch(0, w);
                else
                    ri.allocate_watch(0, w == top + 1 ? watch_types::LOWER_BOUND_WATCH
                                                      : watch_types::UPPER_BOUND_WATCH);
            };
            s.add_constraint(std::make_unique<watching>(record, setup)) << 0;
        }
        bool done = false;
        // All steps are applied within one activation of this constraint, so the watchers can only
        // react to what the whole sequence removed.
        s.add_constraint(std::make_unique<scripted>([&](constraint_runtime_info& ri) {
            if (!done) {
                done = true;
                for (const iset& step : steps)
                    ri.set_domain(0, step);
            }
            return propagation_types::CONSISTENT;
        })) << 0;
        ASSERT_TRUE(propagate_at_level0(s));
        ASSERT_TRUE(same(s.domain(0), current));
        // A value watch must fire exactly when its value is gone at the end. With steps {2,4,7}
        // then {2}, watchers 0, 1 and 3 to 9 wake, and so do both bound watches, since the minimum
        // moved off 0 and the maximum off 9.
        for (int v = 0; v <= top; ++v)
            EXPECT_EQ(woken[static_cast<unsigned>(v)], !current.contains(v))
                << "round " << round << ", value " << v;
        EXPECT_EQ(woken[top + 1], current.min() != 0) << "round " << round << ", lower bound";
        EXPECT_EQ(woken[top + 2], current.max() != top) << "round " << round << ", upper bound";
    }
}

TEST(ConstraintQueue, PostponeKeepsTheClockAndTheQueueRunsLater) {
    solver s;
    s.add_var(iset(range(0, 9)), nullptr, false);
    int runs = 0;
    // The first run queues the constraint on the constraint queue and returns POSTPONE. The second
    // run must come from that queue, and it returns VALID.
    auto postponing = std::make_unique<scripted>([&](constraint_runtime_info& ri) {
        if (++runs == 1) {
            ri.put_in_queue(constraint_runtime_info::CONSTRAINT_QUEUE);
            return propagation_types::POSTPONE;
        }
        EXPECT_EQ(ri.originating_queue(), constraint_runtime_info::CONSTRAINT_QUEUE);
        return propagation_types::VALID;
    });
    s.add_constraint(std::move(postponing)) << 0;
    s.prepare_for_solve();
    s.m_solving = true;
    // The clock is read after prepare_for_solve, so only the activations of the propagation below
    // are measured.
    std::uint64_t clock = s.m_activation_counter;
    ASSERT_TRUE(s.first_time_propagate_constraints());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(s.m_activation_counter, clock + 1); // only the finished activation counts
    // The entailed constraint keeps its mark: it cannot be queued again.
    EXPECT_TRUE(s.constraint_queue().is_in_queue(0));
    // Queuing through the solver is allowed only for the constraint queue. A variable-queue
    // request throws, and the try block below checks its message.
    EXPECT_THROW(s.put_in_queue(0, constraint_runtime_info::VARIABLE_QUEUE), std::runtime_error);
    try {
        s.put_in_queue(0, constraint_runtime_info::VARIABLE_QUEUE);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "solver::put_in_queue() works only for CONSTRAINT_QUEUE");
    }
}

// The clause is constraint 0 and the failing one is constraint 1. Its init returning false makes
// level-0 propagation fail, and the solver reports index 1 as the last one activated.
TEST(ConstraintQueue, InitFailureNamesTheConstraint) {
    struct failing_init : scripted {
        failing_init() : scripted([](constraint_runtime_info&) { return CONSISTENT; }) {}
        bool init(constraint_runtime_info&) override { return false; }
    };
    solver s;
    s.add_var(iset(range(0, 9)), nullptr, false);
    post_clause(s, {0}, {iset(range(0, 5))});
    s.add_constraint(std::make_unique<failing_init>()) << 0;
    EXPECT_FALSE(propagate_at_level0(s));
    EXPECT_EQ(s.last_activated_constraint(), 1u);
}

TEST(ConstraintQueue, ClockOverflowIsATimeout) {
    solver s;
    s.add_var(iset(range(0, 9)), nullptr, false);
    s.add_constraint(std::make_unique<scripted>(
        [](constraint_runtime_info&) { return propagation_types::CONSISTENT; })) << 0;
    s.prepare_for_solve();
    s.m_solving = true;
    // With the counter already at its largest value, the first activation cannot be counted, and
    // propagation is expected to throw the timeout exception.
    s.m_activation_counter = UINT64_MAX;
    EXPECT_THROW(s.first_time_propagate_constraints(), solver::timeout_exception);
    // The message is checked on a freshly built exception, apart from the throw above.
    EXPECT_STREQ(solver::timeout_exception().what(), "timeout exception");
}

TEST(UniqueQueue, FifoMembershipAndShrinking) {
    unique_queue<void> q;
    // Valid indices are 0..69. The expected word counts here and below (70 → 3, 64 → 2, 35 → 2)
    // agree with one word per 32 indices, rounded up.
    q.set_max_elements(70);
    EXPECT_EQ(q.word_count(), 3u);
    EXPECT_TRUE(q.insert(5));
    // A second insert of a queued index returns false and queues nothing.
    EXPECT_FALSE(q.insert(5));
    EXPECT_TRUE(q.insert(66));
    // 70 is one past the largest valid index.
    EXPECT_THROW(q.insert(70), std::out_of_range);
    EXPECT_EQ(q.pop(), 5u);
    EXPECT_FALSE(q.is_in_queue(5));

    // Shrinking below a queued index fails and changes nothing.
    try {
        // 66 is still queued and does not fit below 64, so the shrink must throw without changing
        // the size or the contents, as the next two checks confirm.
        q.set_max_elements(64);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "At least one element is too big");
    }
    EXPECT_EQ(q.max_elements(), 70u);
    EXPECT_TRUE(q.is_in_queue(66));
    EXPECT_EQ(q.pop(), 66u);
    // A mark alone does not stop it, and is dropped.
    q.mark(67);
    q.set_max_elements(64);
    EXPECT_EQ(q.word_count(), 2u);
    // 40 lies beyond the new limit of 35. The shrink keeps two words but drops the mark, so it is
    // gone when the limit grows back to 64.
    q.mark(40);
    q.set_max_elements(35);
    EXPECT_EQ(q.word_count(), 2u);
    q.set_max_elements(64);
    EXPECT_FALSE(q.is_in_queue(40));
    try {
        unique_queue<void> empty;
        // Popping an empty queue throws instead of returning an index.
        empty.pop();
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Popping out of an empty queue");
    }
}

TEST(SolverObject, DefaultsAndResultNames) {
    // A freshly built solver's starting values, several of which the search tests change per run.
    solver s;
    EXPECT_EQ(s.m_backtrack_limit, 1000000000u);
    EXPECT_EQ(s.m_initial_restart_interval, 16u);
    EXPECT_EQ(s.m_max_conflict_clause, 100u);
    EXPECT_EQ(s.m_opportunistic_threshold, 1000u);
    EXPECT_EQ(s.m_effort_boost_after, 4u);
    EXPECT_EQ(s.m_erase_period, 256u);
    EXPECT_EQ(s.m_keep_window, 512u);
    EXPECT_EQ(s.m_literal_relaxation, 2);
    EXPECT_DOUBLE_EQ(s.assignment().cost_growth(), 24.0 / 23.0);
    EXPECT_DOUBLE_EQ(s.m_analysis_cost_factor, 2.0);
    EXPECT_DOUBLE_EQ(s.m_conflict_cost_factor, 8.0);
    EXPECT_EQ(s.m_activation_counter, 2u);
    EXPECT_EQ(s.m_objective_var, -1);
    EXPECT_TRUE(s.m_minimize);
    EXPECT_EQ(s.m_comment_prefix, "c");
    EXPECT_EQ(s.m_status_prefix, "s");
    EXPECT_EQ(s.m_objective_prefix, "o");
    EXPECT_FALSE(s.proof_collector().want_proof());
    std::ostringstream names;
    // Values 0 to 6 print their names and 7 prints an empty string, which gives the two trailing
    // commas.
    for (int r = 0; r <= 7; ++r)
        names << static_cast<solver::result_type>(r) << ',';
    EXPECT_EQ(names.str(), "SAT,UNSAT,BACKTRACK_LIMIT,TIMEOUT,MEMOUT,SAT_DONE,OPTIMAL,,");
}

TEST(SolverObject, PrintsTheSolutionAndItsQueries) {
    solver s;
    // x is {3}, V1 is unnamed with domain {1,2}, and hidden is left out because only two variables
    // are printed. The expected text shows the unnamed one as V1 and a two-value domain as "1,2".
    s.add_var(iset(3), "x", false);
    s.add_var(iset(range(1, 2)), nullptr, false);
    s.add_var(iset(7), "hidden", false);
    s.m_vars_to_print = 2;
    std::ostringstream out;
    s.print_solution(out);
    EXPECT_EQ(out.str(), "c x=3, V1=1,2, \nv 3 1,2 \n");
    s.m_objective_var = 1;
    // With V1 as the objective and its domain {1,2}, the objective is expected to read 2.
    EXPECT_EQ(s.evaluate_objective(), 2);
    EXPECT_FALSE(s.has_empty_domains());
    post_clause(s, {0, 1}, {iset(1), iset(2)});
    // The first posted constraint gets index 0, and its variables come back in the order they were
    // posted.
    EXPECT_TRUE(s.is_clause(0));
    EXPECT_EQ(s.clause_literals(0).size(), 2u);
    std::vector<unsigned> vars;
    s.get_constraint_variables(0, vars);
    EXPECT_EQ(vars, (std::vector<unsigned>{0, 1}));
    // Setting an empty domain by hand is enough for has_empty_domains to report it.
    s.set_var_domain(2, iset(), -1);
    EXPECT_TRUE(s.has_empty_domains());
    s.forget_learned_constraints(); // before any search: nothing
    EXPECT_EQ(s.constraint_count(), 1u);
    // No proof was asked for (want_proof was false above), and printing one is expected to throw.
    EXPECT_THROW(s.print_recent_proof(out), std::runtime_error);
}

}  // namespace propagation_test
