// Proofs over domains the model builder narrowed: a declared variable's
// initial domain is the declared one; narrowings made by merging equal
// variables are derived from the equality, and a refutation needing one that
// no model constraint shows prints "no proof". Random models of equalities,
// clauses and unary narrowings are checked against brute force. Also: -V
// refuses a narrowed domain stated as initial, and accepts a model
// constraint false by itself.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "impl/engine/solver.h"
#include "impl/learning/proof_collector.h"
#include "impl/model/ast_builder.h"
#include "impl/propagators/linear_combination.h"
#include "tests/unit/test_helpers.h"

namespace proof_narrowing_test {

using namespace qarn;
using qarn_test::post_clause;

// A dynamic_cast to a reference throws std::bad_cast instead of giving null, so every caller
// assumes the solver's collector really is a proof_collector.
const proof_collector& collector_of(const solver& s) {
    return dynamic_cast<const proof_collector&>(s.proof_collector());
}

// produce_proof(true) runs before the two direct assignments, so print and validate alone settle
// m_produce_proof and m_validate_unsat, whatever that call set.
void proofs_on(solver& s, bool print, bool validate) {
    s.m_intersect_with_ground = false;
    s.produce_proof(true);
    s.m_produce_proof = print;
    s.m_validate_unsat = validate;
}

// declare_var marks the variable as declared, so declared_domain(v) later gives this domain.
// Variables made with add_var alone, like y in CheckerRefusesANarrowedDomainAsInitial, are not
// declared.
unsigned declare(solver& s, const char* name, const iset& domain) {
    const unsigned v = s.add_var(domain, name, false);
    s.declare_var(v);
    return v;
}

// Every initial domain a walk states, by variable.
class initial_domains : public proof_visitor {
public:
    void visit_explanation(int) override {}
    void visit_resolution(unsigned, int, const clause_data&, int, const clause_data&, int,
                          const clause_data&) override {}
    // Records each variable and domain that a proof walk states as initial. Explanations and
    // ordinary resolutions are ignored, so `stated` holds only these pairs, in walk order.
    void visit_initial_resolution(unsigned v, const iset& domain, int, const clause_data&, int,
                                  const clause_data&) override {
        stated.emplace_back(v, domain);
    }
    std::vector<std::pair<unsigned, iset>> stated;
};

const char* const NARROWED =
    "the refutation needs a domain narrowed while the model was built, which no model "
    "constraint shows";

// Variables are indexes 0..n-1 into `declared`; equalities, unary narrowings and binary clauses
// all refer to these indexes.
struct random_model {
    std::vector<iset> declared;
    std::vector<std::pair<unsigned, unsigned>> equalities;
    std::vector<std::pair<unsigned, iset>> unary; // narrowings without a constraint
    std::vector<std::pair<std::vector<unsigned>, std::vector<iset>>> clauses;
    bool unary_first = false;

    // Equalities through the builder and unary narrowings (in either
    // order), then clauses.
    void build(solver& s) const {
        // The loop index is used directly as the solver variable in equalities, unary narrowings
        // and clauses. The declarations must therefore come first and in index order.
        for (unsigned v = 0; v < declared.size(); ++v)
            declare(s, ("x" + std::to_string(v)).c_str(), declared[v]);
        AST_builder builder(s);
        for (unsigned round = 0; round < 2; ++round) {
            // Round 0 runs the unary narrowings when unary_first is true, since (true == true)
            // holds, and the equalities otherwise; round 1 runs the other kind. Both orders of
            // narrowing are covered this way.
            if ((round == 0) == unary_first)
                for (const auto& [v, set] : unary)
                    builder.intersect_variable(set, v);
            else
                for (const auto& [a, b] : equalities)
                    builder.equate_variables(a, b);
        }
        for (const auto& [vars, sets] : clauses)
            post_clause(s, vars, sets);
    }

    bool satisfied_by(const std::vector<int>& x) const {
        for (const auto& [a, b] : equalities)
            if (x[a] != x[b])
                return false;
        for (const auto& [v, set] : unary)
            if (!set.contains(x[v]))
                return false;
        // A clause holds when any one of its variables has its value in the paired set.
        for (const auto& [vars, sets] : clauses) {
            bool any = false;
            for (std::size_t i = 0; i < vars.size(); ++i)
                any = any || sets[i].contains(x[vars[i]]);
            if (!any)
                return false;
        }
        return true;
    }

    // Depth-first enumeration over the declared domains. Values only run over 0..5, which covers
    // every domain, because random_set draws from 0..5 alone. With at most 6 variables that is at
    // most 6^6 = 46656 leaves.
    bool satisfiable() const {
        std::vector<int> x(declared.size());
        std::function<bool(unsigned)> extend = [&](unsigned v) {
            if (v == declared.size())
                return satisfied_by(x);
            for (int value = 0; value <= 5; ++value) {
                if (!declared[v].contains(value))
                    continue;
                x[v] = value;
                if (extend(v + 1))
                    return true;
            }
            return false;
        };
        return extend(0);
    }
};

// Each value 0..5 joins with chance one half, and the draw repeats until the set has at least
// `least` values. For example, least 2 rejects the empty set and every singleton.
iset random_set(std::mt19937& rng, unsigned least) {
    for (;;) {
        iset s;
        for (int value = 0; value <= 5; ++value)
            if (rng() % 2)
                s.insert(iset::range_type(value, value));
        if (s.size() >= least)
            return s;
    }
}

random_model make_random_model(std::mt19937& rng, bool with_unary) {
    random_model m;
    // n is 3 to 6 variables. Up to three equality draws and 3 to 10 clause draws are made, and
    // self-pairs are dropped, so a model may end up with fewer of either.
    const unsigned n = 3 + rng() % 4;
    for (unsigned v = 0; v < n; ++v)
        m.declared.push_back(random_set(rng, 2));
    for (unsigned k = rng() % 4; k > 0; --k) {
        const unsigned a = rng() % n, b = rng() % n;
        if (a != b)
            m.equalities.emplace_back(a, b);
    }
    if (with_unary) {
        // At most one unary narrowing, on a random variable, to a set of at least one value.
        m.unary.emplace_back(rng() % n, random_set(rng, 1));
        m.unary_first = rng() % 2 == 0;
    }
    for (unsigned k = 3 + rng() % 8; k > 0; --k) {
        const unsigned a = rng() % n, b = rng() % n;
        if (a == b)
            continue;
        m.clauses.push_back({{a, b}, {random_set(rng, 1), random_set(rng, 1)}});
    }
    return m;
}

TEST(ProofNarrowing, RandomModelsAgainstBruteForce) {
    std::mt19937 rng(4301);
    unsigned derived = 0, missing = 0, unsat = 0;
    for (unsigned instance = 0; instance < 2000; ++instance) {
        const bool with_unary = instance % 3 == 0;
        const random_model m = make_random_model(rng, with_unary);
        SCOPED_TRACE("instance " + std::to_string(instance));
        solver s;
        m.build(s);
        proofs_on(s, true, true);
        std::ostringstream out;
        const solver::result_type r = s.solve(&out);
        ASSERT_EQ(r, m.satisfiable() ? solver::SAT : solver::UNSAT) << out.str();
        // A narrowing's clause holds wherever its equality does.
        for (const solver::model_narrowing& n : s.model_narrowings()) {
            // Only a narrowing tied to a constraint carries a two-set clause. If both merged
            // variables take any value 0..5, one of the sets must contain it.
            if (n.constraint == solver::NO_CONSTRAINT)
                continue;
            ASSERT_EQ(n.clause.size(), 2u);
            for (int value = 0; value <= 5; ++value)
                EXPECT_TRUE(n.clause[0].contains(value) || n.clause[1].contains(value));
        }
        // SAT answers and models with an empty domain at build time are not counted as
        // refutations.
        if (r != solver::UNSAT || s.has_empty_domains())
            continue;
        ++unsat;
        // A null reason means a proof was recorded and can be checked.
        const char* reason = collector_of(s).missing_proof();
        if (reason) {
            // Only a narrowing no constraint shows leaves a refutation unproven.
            ASSERT_TRUE(with_unary);
            EXPECT_STREQ(reason, NARROWED);
            // With both printing and validation on, the no-proof line is the whole output and ends
            // with the validation note.
            EXPECT_EQ(out.str(), std::string("c no proof: ") + NARROWED +
                                     "; nothing was validated\n");
            ++missing;
            continue;
        }
        EXPECT_TRUE(s.is_correctly_unsat()) << out.str();
        // The last printed step ends in an empty clause, as in "consequent: [-1] []" followed by a
        // blank line.
        EXPECT_EQ(out.str().substr(out.str().size() - 6), "] []\n\n");
        initial_domains walk;
        collector_of(s).traverse_proof(walk);
        // Each initial domain a proof states must contain the declared one. A domain narrowed at
        // build time, stated as initial, would fail here.
        for (const auto& [v, domain] : walk.stated)
            EXPECT_TRUE(domain.contains_all_of(m.declared[v])) << "x" << v << out.str();
        // A merge prints its constraint with "==", as in "constraint[0](X==Y)", so this counts
        // proofs that used one.
        if (out.str().find("==") != std::string::npos)
            ++derived; // an equality's narrowing was derived
    }
    // The table covers both outcomes.
    EXPECT_GT(unsat, 300u);
    std::cout << unsat << " refutations: " << derived << " derive an equality's narrowing, "
              << missing << " print no proof\n";
    // Thresholds on the fixed seed's counts make sure both the derived branch and the no-proof
    // branch really ran.
    EXPECT_GT(derived, 20u);
    EXPECT_GT(missing, 5u);
}

TEST(ProofNarrowing, MergedVariablesAreDerivedFromTheirEquality) {
    // X in 0..2 and Y in {2,3,5} merged: both are 2, which [X!=2, Y!=2] refutes.
    solver s;
    const unsigned x = declare(s, "X", iset(0, 2));
    iset y_domain(2);
    y_domain.insert(iset::range_type(3, 3));
    y_domain.insert(iset::range_type(5, 5));
    const unsigned y = declare(s, "Y", y_domain);
    AST_builder builder(s);
    builder.equate_variables(x, y);
    // All values but 2, so the clause [X!=2, Y!=2] fails exactly when both are 2.
    iset not_two(MIN_DOMAIN, MAX_DOMAIN);
    not_two.erase(iset::range_type(2, 2));
    post_clause(s, {x, y}, {not_two, not_two});
    // The merge narrows the current domain to {2}, the intersection of 0..2 and {2,3,5}. The
    // declared domains stay unchanged, as the next two lines check.
    ASSERT_TRUE(iset::same_elements(s.domain(x), iset(2)));
    ASSERT_TRUE(iset::same_elements(*s.declared_domain(x), iset(0, 2)));
    ASSERT_TRUE(iset::same_elements(*s.declared_domain(y), y_domain));
    // One narrowing per merged variable. The first is tied to constraint 0, the equality.
    ASSERT_EQ(s.model_narrowings().size(), 2u);
    EXPECT_EQ(s.model_narrowings()[0].constraint, 0u);
    proofs_on(s, true, true);
    std::ostringstream out;
    ASSERT_EQ(s.solve(&out), solver::UNSAT);
    EXPECT_NE(out.str().find("constraint[0](X==Y)\nconsequent: "), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(" with initial domain (X:{0:2})\n"), std::string::npos);
    EXPECT_NE(out.str().find(" with initial domain (Y:{2,3,5})\n"), std::string::npos);
    // The narrowed singletons never appear as initial domains; only the declared ones do.
    EXPECT_EQ(out.str().find("initial domain (X=2)"), std::string::npos);
    EXPECT_EQ(out.str().find("initial domain (Y=2)"), std::string::npos);
    EXPECT_TRUE(s.is_correctly_unsat());
}

TEST(ProofNarrowing, UnshownNarrowingPrintsNoProof) {
    // x in 0..3 narrowed to {1,2} with no constraint, then x, y, z pairwise
    // different over {1,2}.
    const struct {
        bool print, validate;
        const char* suffix;
    } cases[] = {{true, false, "\n"}, {false, true, "; nothing was validated\n"},
                 {true, true, "; nothing was validated\n"}};
    for (const auto& c : cases) {
        solver s;
        const unsigned x = declare(s, "x", iset(0, 3));
        const unsigned y = declare(s, "y", iset(1, 2));
        const unsigned z = declare(s, "z", iset(1, 2));
        // The -1 leaves this narrowing without a constraint. Then x, y and z need three different
        // values from {1,2}, which is impossible.
        s.set_var_domain(x, iset(1, 2), -1);
        AST_builder builder(s);
        builder.differentiate_variables(x, y);
        builder.differentiate_variables(x, z);
        builder.differentiate_variables(y, z);
        proofs_on(s, c.print, c.validate);
        std::ostringstream out;
        ASSERT_EQ(s.solve(&out), solver::UNSAT);
        EXPECT_EQ(out.str(), std::string("c no proof: ") + NARROWED + c.suffix);
        // Checked all the same, the record's initial domain of x is refused.
        std::ostringstream messages;
        // The checker's messages go to m_out, which is redirected here to capture them.
        s.m_out = &messages;
        EXPECT_FALSE(s.is_correctly_unsat());
        EXPECT_NE(messages.str().find("Initial domain of x does not contain its declared "
                                      "domain\n"),
                  std::string::npos)
            << messages.str();
    }
}

TEST(ProofNarrowing, CheckerRefusesANarrowedDomainAsInitial) {
    solver s;
    const unsigned x = declare(s, "x", iset(0, 3));
    s.set_var_domain(x, iset(1, 2), -1);
    const unsigned y = s.add_var(iset(0, 3), "y", false);
    // y is never declared, so its built domain {1,2} is what the checker compares against.
    s.set_var_domain(y, iset(1, 2), -1); // not declared: its built domain counts
    post_clause(s, {x, y}, {iset(5), iset(5)});
    s.produce_proof(true);
    // c0 is the model clause [x=5, y=5]. Resolving x out of it leaves y5, and resolving y out
    // leaves x5.
    const clause_data c0{{x, iset(5)}, {y, iset(5)}}, x5{{x, iset(5)}}, y5{{y, iset(5)}};
    const struct {
        const char* name;
        unsigned variable;
        iset domain;
        const clause_data* resolvent;
        const char* message;
    } cases[] = {
        {"declared domain", x, iset(0, 3), &y5, ""},
        {"narrowed domain", x, iset(1, 2), &y5,
         "Initial domain of x does not contain its declared domain\n"},
        {"built domain of an auxiliary variable", y, iset(1, 2), &x5, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        proof_checker_visitor checker(collector_of(s), &os);
        checker.visit_initial_resolution(c.variable, c.domain, 0, c0, -1, *c.resolvent);
        EXPECT_EQ(os.str(), c.message) << c.name;
    }
}

TEST(ProofNarrowing, ConstraintFalseByItselfRefutes) {
    // 0 * x >= 5: no term left.
    solver s;
    declare(s, "x", iset(0, 1));
    // An empty coefficient list makes the sum 0, and 0 >= 5 is false whatever x is. The proof is
    // that constraint alone, with an empty consequent.
    s.add_constraint(std::make_unique<linear_combination_ge_propagator>(5, std::vector<int>{}));
    proofs_on(s, true, true);
    std::ostringstream out;
    ASSERT_EQ(s.solve(&out), solver::UNSAT);
    EXPECT_EQ(out.str(), "constraint[0](>=5)\nconsequent: [-1] []\n\n");
    EXPECT_TRUE(s.is_correctly_unsat());
}

TEST(ProofNarrowing, LongChainsOfMergesAreDerivedOrRefusedWithoutRunningOutOfStack) {
    // x_i in 0..i+2 merged with x_{i+1} in turn: x_{n-1}'s domain {0:2}
    // comes from n - 1 nested narrowings, and three more variables over
    // {0:2} pairwise different from it and from each other refute it. A
    // chain within the nesting limit is derived; a far longer one (which
    // overflowed the stack) gets the no-proof line.
    const struct {
        unsigned length;
        bool derived;
    } cases[] = {{300, true}, {40000, false}};
    // The longest chain's first variable has domain 0..40001, which needs MAX_DOMAIN of at least
    // 40001.
    if (MAX_DOMAIN < 40001)
        GTEST_SKIP() << "the one-word set holds no domain as long as the chain";
    for (const auto& c : cases) {
        solver s;
        std::vector<unsigned> x;
        for (unsigned i = 0; i < c.length; ++i)
            x.push_back(declare(s, ("x" + std::to_string(i)).c_str(),
                                iset(0, static_cast<int>(i) + 2)));
        const unsigned last = x.back();
        std::vector<unsigned> others{last};
        for (const char* name : {"y", "z", "w"})
            others.push_back(declare(s, name, iset(0, 2)));
        AST_builder builder(s);
        // x[i+1] is merged with x[i] in turn, so x_{n-1}'s domain becomes 0..2 only through n-1
        // nested narrowings. For n = 300, that is 299 of them.
        for (unsigned i = 0; i + 1 < c.length; ++i)
            builder.equate_variables(x[i + 1], x[i]);
        // Every pair among last, y, z and w differs, so four variables need four distinct values
        // from {0,1,2}, which is impossible.
        for (std::size_t i = 0; i < others.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                builder.differentiate_variables(others[i], others[j]);
        // The builder's connectivity makes its constraints here, after every equality and
        // difference has been given.
        builder.connectivity().create_all_constraints();
        proofs_on(s, true, true);
        std::ostringstream out;
        ASSERT_EQ(s.solve(&out), solver::UNSAT) << c.length;
        // This too-many-steps reason differs from NARROWED: the chain's narrowings are shown by
        // equalities but are nested too deep to derive.
        const bool no_proof =
            out.str().find("no proof: deriving the domains narrowed while the model was built "
                           "takes too many steps; nothing was validated\n") != std::string::npos;
        EXPECT_EQ(no_proof, !c.derived) << c.length << "\n" << out.str().substr(0, 2000);
        if (c.derived) {
            // A derived proof prints at least one consequent that starts with a negative literal.
            EXPECT_NE(out.str().find("consequent: [-"), std::string::npos);
            EXPECT_TRUE(s.is_correctly_unsat());
        }
    }
}

} // namespace proof_narrowing_test
