// The OPB reader: normal forms of constraints, and what the linearisation
// posts for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/common/unsupported.h"
#include "frontends/opb/opb_model.h"
#include "impl/engine/solver.h"
#include "opb_parser.hh"
#include "tests/unit/test_helpers.h"

namespace opb_model_test {

using qarn::opb::context;

// A solver that takes the objective's value from the OPB model, as the
// program's does: the objective variable only bounds it.
struct model_solver : qarn::solver {
    const context* model = nullptr;
    int evaluate_objective() const override {
        return model ? model->evaluate_objective() : qarn::solver::evaluate_objective();
    }
};

// A solver with the model of `text` parsed into its context.
struct parsed {
    model_solver s;
    std::istringstream input;
    context ctx;

    explicit parsed(const std::string& text) : input(text), ctx(s, &input, "t.opb") {
        s.model = &ctx;
        yy::opb_parser parser(ctx);
        EXPECT_EQ(parser.parse(), 0) << text;
    }
    std::string constraints() const {
        std::ostringstream os;
        os << ctx;
        return os.str();
    }
    unsigned var_named(const std::string& name) const {
        for (unsigned v = 0; v < s.var_count(); ++v)
            if (s.assignment().var_name(v) == name)
                return v;
        ADD_FAILURE() << "no variable " << name;
        return 0;
    }
};

TEST(OpbNormalForm, Constraints) {
    const struct {
        const char* text;
        const char* normal;
    } cases[] = {
        {"+1 x x >= 1 ;", "+1 x>=1;"},
        {"+1 x ~x >= 1 ;", "empty_sum>=1, i.e., false;"},
        {"+1 x ~x = 0 ;", "empty_sum=0, i.e., true;"},
        {"+2 x y -2 y x >= 1 ;", "empty_sum>=1, i.e., false;"},
        {"+1 ~x >= 1 ;", "+1 ~x>=1;"},
        {"-3 x >= -1 ;", "+3 ~x>=2;"},
        {"+1 x < 1 ;", "+1 ~x>=1;"},
        {"+1 x <= 1 ;", "+1 ~x>=0, i.e., true;"},
        {"+1 x > 0 ;", "+1 x>=1;"},
        {"-1 x y >= 0 ;", "+1 ~(x y)>=1;"},
        {"-2 x ~y +1 y >= 0 ;", "+2 ~(x ~y) +1 y>=2;"},
        {"+1 x2 +1 x10 +1 ~x1 = 2 ;", "+1 ~x1 +1 x10 +1 x2=2;"},
        {"c1 : +2 b +2 a +1 b = 3 ;", "+2 a +3 b=3;"},
    };
    for (const auto& c : cases) {
        parsed p(c.text);
        EXPECT_EQ(p.constraints(), std::string("constraint[0]: ") + c.normal + "\n") << c.text;
    }
}

TEST(OpbNormalForm, ProductsAreShared) {
    parsed p("+1 x y >= 1 ; +2 y x +1 ~z >= 2 ;");
    const auto& a = p.ctx.constraints()[0]->sum().atoms();
    const auto& b = p.ctx.constraints()[1]->sum().atoms();
    EXPECT_EQ(a[0].product, b[0].product);
}

// Constraint count, variable count and satisfiability of small models.
TEST(OpbLinearization, WhatIsPosted) {
    const struct {
        const char* text;
        unsigned constraints;
        unsigned variables;
        bool satisfiable;
    } cases[] = {
        {"+1 x +1 y >= 1 ;", 1, 2, true},       // one clause over x and y
        {"+2 x +3 y >= 1 ;", 1, 2, true},       // the same clause
        {"-1 x y >= 0 ;", 2, 3, true},          // the product's link and one clause
        {"+1 x +1 y = 1 ;", 1, 3, true},        // an exact sum fixed to 1
        {"+1 x +1 y >= 3 ;", 1, 3, false},      // beyond the sum's range
        {"+1 x +1 y = 3 ;", 1, 3, false},
        {"+1 x ~x >= 1 ;", 0, 1, false},        // trivially false
        {"+3 x >= 2 ;", 1, 2, true},            // k between the atom's values
        {"-3 x >= -1 ;", 1, 2, true},
        {"+3 x >= 4 ;", 1, 2, false},
        {"+1 x >= -5 ;", 0, 1, true},           // k <= 0: nothing to post
    };
    for (const auto& c : cases) {
        parsed p(c.text);
        EXPECT_EQ(p.ctx.build_solver(), c.satisfiable) << c.text;
        if (c.satisfiable) {
            EXPECT_EQ(p.s.constraint_count(), c.constraints) << c.text;
            EXPECT_EQ(p.s.var_count(), c.variables) << c.text;
        }
    }
}

TEST(OpbLinearization, ClauseOverThePlainVariables) {
    parsed p("+1 x +1 y >= 1 ;");
    ASSERT_TRUE(p.ctx.build_solver());
    ASSERT_TRUE(p.s.is_clause(0));
    EXPECT_EQ(p.s.record(0).variables(), (std::vector<unsigned>{0, 1}));
}

TEST(OpbLinearization, AtLeastKeepsTheValuesFromK) {
    // +3 x >= 2 holds exactly when x is 1; -3 x >= -1 exactly when x is 0.
    const struct {
        const char* text;
        int x;
    } cases[] = {{"+3 x >= 2 ;", 1}, {"-3 x >= -1 ;", 0}, {"+2 x +3 y >= 4 ; +1 y = 0 ;", -1}};
    for (const auto& c : cases) {
        parsed p(c.text);
        ASSERT_TRUE(p.ctx.build_solver());
        const auto result = p.s.solve(nullptr);
        if (c.x < 0) {
            EXPECT_EQ(result, qarn::solver::UNSAT) << c.text;
            continue;
        }
        ASSERT_EQ(result, qarn::solver::SAT) << c.text;
        EXPECT_EQ(p.s.domain(0).min(), c.x) << c.text;
    }
}

TEST(OpbLinearization, Objectives) {
    parsed min("min: +1 x +2 y ; +1 x +1 y >= 1 ;");
    ASSERT_TRUE(min.ctx.build_solver());
    const unsigned m = min.var_named("min::objective");
    const unsigned neg = min.var_named("max::neg::objective");
    EXPECT_EQ(min.s.m_objective_var, static_cast<int>(m));
    EXPECT_TRUE(min.s.m_minimize);
    EXPECT_TRUE(qarn_test::same(min.s.domain(m), qarn::iset(0, 3)));
    EXPECT_TRUE(qarn_test::same(min.s.domain(neg), qarn::iset(-3, 0)));

    // One plain variable with coefficient 1 is its own objective variable.
    parsed max("max: +1 x ; +1 x +1 y >= 1 ;");
    ASSERT_TRUE(max.ctx.build_solver());
    EXPECT_EQ(max.s.m_objective_var, 0);
    EXPECT_FALSE(max.s.m_minimize);
    EXPECT_EQ(max.s.var_count(), 2u);
}

// Sums whose normal form leaves 32 bits: posted in an exact form whose sums
// stay within them, or refused with what does not fit.
TEST(OpbLinearization, SumsBeyond32Bits) {
    const char* const negated = "its terms can sum beyond the 32-bit range however its literals "
                                "are negated";
    const struct {
        const char* text;
        int x; // x in the solution; -1: unsatisfiable; -2: refused
        const char* message;
    } cases[] = {
        // The written terms fit: some atoms negated.
        {"-2147483647 x -1 y >= -5 ;", 0, nullptr},
        {"-2147483648 x <= -2147483648 ;", 1, nullptr},
        {"-2147483648 x = -2147483648 ;", 1, nullptr},
        {"-2147483648 x = 0 ;", 0, nullptr},
        {"+2147483647 x -2147483647 ~x = 2147483647 ;", 1, nullptr}, // unmerged
        {"+2147483647 x -2147483647 y +1 z = 1 ; +1 y = 0 ;", 0, nullptr}, // 2^31 below 0
        // Saturated: no coefficient weighs more than k (k + 1 in an equation).
        {"+2147483647 x +2147483647 y +2 z >= 5 ; +1 y = 0 ;", 1, nullptr},
        {"+2000000000 x +2000000000 y >= 2 ; +1 y = 0 ;", 1, nullptr},
        {"+2147483647 x +2147483647 y +2147483647 z = 1 ; +1 ~y = 1 ; +1 ~z = 1 ;", -1, nullptr},
        // Divided by the coefficients' common divisor.
        {"+2000000000 x +2000000000 x >= 2 ;", 1, nullptr},
        {"+1073741824 x +1073741824 y +1073741824 z +1073741824 w >= 2147483647 ; +1 y = 0 ; "
         "+1 z = 0 ;",
         1, nullptr},
        {"+1073741824 x +1073741824 y +1073741824 z +1073741824 w = 1073741824 ; +1 y = 0 ; "
         "+1 z = 0 ; +1 w = 0 ;",
         1, nullptr},
        // Beyond every sum of the terms, or none of them.
        {"-2147483648 x >= 1 ;", -1, nullptr},
        {"+2147483647 x +2147483647 y = -1 ;", -1, nullptr},
        {"+1073741824 x +1073741824 y +1073741824 z = 1073741823 ;", -1, nullptr},
        // No negation fits: the terms span 2^32 or more, or no split fits.
        {"+2147483647 x +2147483647 y +2 z >= 2147483647 ;", -2, negated},
        {"+1431655765 x +1431655764 y +1431655766 z <= 1431655765 ;", -2, negated},
        {"+1431655765 x +1431655765 y +1431655765 z +1 w >= 2147483647 ;", -2, negated},
        {"min: -2147483648 x ;", -2,
         "its terms can sum to -2147483648, and minimising needs the negation of every sum "
         "within the 32-bit range"},
        {"min: -2147483647 x -2 y ;", -2, "its terms can sum beyond the 32-bit range"},
        {"max: +2147483647 x +1 y ;", -2, "its terms can sum beyond the 32-bit range"},
    };
    for (const auto& c : cases) {
        parsed p(c.text);
        if (c.x == -2) {
            if (c.message) {
                const std::string message = qarn_test::error_of([&] { p.ctx.build_solver(); });
                EXPECT_NE(message.find(c.message), std::string::npos) << c.text << ": " << message;
            }
            continue;
        }
        if (!p.ctx.build_solver()) {
            EXPECT_EQ(c.x, -1) << c.text;
            continue;
        }
        const auto result = p.s.solve(nullptr);
        if (c.x == -1) {
            EXPECT_EQ(result, qarn::solver::UNSAT) << c.text;
            continue;
        }
        ASSERT_EQ(result, qarn::solver::SAT) << c.text;
        EXPECT_EQ(p.s.domain(p.var_named("x")).min(), c.x) << c.text;
    }
    // A clause does not add coefficients.
    parsed clause("+2000000000 x +2000000000 y >= 1 ;");
    EXPECT_TRUE(clause.ctx.build_solver());
    // The least sum of a maximised objective may be -2^31.
    parsed max("max: -2147483648 x ;");
    ASSERT_TRUE(max.ctx.build_solver());
    ASSERT_EQ(max.s.solve(nullptr), qarn::solver::OPTIMAL);
    EXPECT_EQ(max.s.domain(max.var_named("x")).min(), 0);
}

// Objectives whose written terms can leave 32 bits but whose normal form
// (products that never hold dropped, x and ~x on one atom, repeated
// products merged) stays within them: solved to their true optimum.
TEST(OpbLinearization, ObjectivesJudgedInNormalForm) {
    const char* const beyond = "its terms can sum beyond the 32-bit range";
    const struct {
        const char* text;
        int optimum;
        const char* message; // the refusal, if any
    } cases[] = {
        {"max: +2147483647 x +1 x ~x ;", 2147483647, nullptr},
        {"min: -2147483648 x y ~y +1 z ;", 0, nullptr},
        {"max: +2147483647 x +1 ~x ;", 2147483647, nullptr},
        {"min: -2147483647 x -1 ~x ;", -2147483647, nullptr},
        {"max: +5 x y -5 y x +2147483647 z +1 z ;", 0, beyond}, // merged: 2^31 z
        // A constant: x and ~x weigh the same.
        {"max: +2147483647 x +2147483647 ~x ;", 2147483647, nullptr},
        {"min: +2147483647 x +2147483647 ~x +1 y ~y ;", 2147483647, nullptr},
        {"max: +2147483647 x +2147483647 ~x +2147483647 y +2147483647 ~y ;", 0, beyond},
        // Merged, z weighs 2505397589, more than an atom after the first can.
        {"min: -1073741824 ~z -1431655765 z ~z -1073741822 a +1431655765 z ;", -2147483646,
         nullptr},
        {"max: -1073741824 ~z -1431655765 z ~z -1073741822 a +1431655765 z ;", 1431655765,
         nullptr},
        {"min: -1073741824 ~x -1073741824 ~x ;", 0,
         "its terms can sum to -2147483648, and minimising needs the negation"},
    };
    for (const auto& c : cases) {
        parsed p(c.text);
        if (c.message) {
            const std::string message = qarn_test::error_of([&] { p.ctx.build_solver(); });
            EXPECT_NE(message.find(std::string("objective: ") + c.message), std::string::npos)
                << c.text << ": " << message;
            continue;
        }
        ASSERT_TRUE(p.ctx.build_solver()) << c.text;
        ASSERT_EQ(p.s.solve(nullptr), qarn::solver::OPTIMAL) << c.text;
        EXPECT_EQ(p.ctx.evaluate_objective(), c.optimum) << c.text;
    }
}

// The choice of negated terms against every choice, on random magnitudes
// near 2^31, 2^30 and 2^32 / 3.
TEST(OpbLinearization, SplitWithin32BitsAgainstBruteForce) {
    const std::int64_t anchors[] = {1, 2, 1073741824, 1431655765, 2147483647, 2147483648};
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::int64_t> magnitudes(1 + random() % 6);
        for (std::int64_t& m : magnitudes)
            m = std::max<std::int64_t>(1, anchors[random() % 6] + static_cast<int>(random() % 5) - 2);
        bool fits = false;
        for (unsigned negated = 0; negated < (1u << magnitudes.size()) && !fits; ++negated) {
            std::int64_t below = 0, above = 0;
            for (std::size_t i = 0; i < magnitudes.size(); ++i)
                ((negated >> i) & 1 ? below : above) += magnitudes[i];
            fits = below <= 2147483648 && above <= 2147483647;
        }
        bool exhaustive = false;
        const auto picked = qarn::opb::split_within_32_bits(magnitudes, exhaustive);
        ASSERT_EQ(picked.has_value(), fits) << round;
        EXPECT_TRUE(exhaustive);
        if (!picked)
            continue;
        std::int64_t below = 0, above = 0;
        for (std::size_t i = 0; i < magnitudes.size(); ++i)
            ((*picked)[i] ? below : above) += magnitudes[i];
        EXPECT_LE(below, 2147483648) << round;
        EXPECT_LE(above, 2147483647) << round;
    }
    // A search that gives up says so.
    const std::vector<std::int64_t> thirds(12, 1431655765);
    bool exhaustive = true;
    EXPECT_FALSE(qarn::opb::split_within_32_bits(thirds, exhaustive, 0, 0).has_value());
    EXPECT_TRUE(exhaustive); // 12 thirds span beyond 2^32: no search needed
    std::vector<std::int64_t> hard{1431655765, 1431655764, 1431655766};
    EXPECT_FALSE(qarn::opb::split_within_32_bits(hard, exhaustive, 0, 0).has_value());
    EXPECT_FALSE(exhaustive);
    EXPECT_FALSE(qarn::opb::split_within_32_bits(hard, exhaustive, 0).has_value());
    EXPECT_TRUE(exhaustive); // decided by the exact search
    EXPECT_FALSE(qarn::opb::split_within_32_bits(hard, exhaustive).has_value());
    EXPECT_TRUE(exhaustive);
}

// Where the depth-first search gives up at once, the exact search decides:
// random magnitudes of 1 to 18 terms, against every choice.
TEST(OpbLinearization, SplitFoundExactlyWhereTheSearchGivesUp) {
    std::mt19937 random(11);
    unsigned found = 0, none = 0;
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = 1 + random() % 18;
        // Magnitudes below 2^31 that sum to 2^32 - 1 less a slack of any
        // order: the negated ones must sum to within the slack of 2^31.
        const std::int64_t slack = random() % (std::uint32_t{1} << (random() % 32));
        const std::int64_t total =
            std::min<std::int64_t>(4294967295 - slack, 2147483647 * static_cast<std::int64_t>(n));
        std::vector<std::int64_t> weights(n);
        std::int64_t weight_sum = 0;
        for (std::int64_t& w : weights)
            weight_sum += w = 1 + random() % 1000;
        std::vector<std::int64_t> magnitudes;
        for (std::int64_t w : weights)
            magnitudes.push_back(std::clamp<std::int64_t>(total * w / weight_sum, 1, 2147483647));
        bool fits = false;
        for (std::uint32_t negated = 0; negated < (1u << n) && !fits; ++negated) {
            std::int64_t below = 0, above = 0;
            for (std::size_t i = 0; i < n; ++i)
                ((negated >> i) & 1 ? below : above) += magnitudes[i];
            fits = below <= 2147483648 && above <= 2147483647;
        }
        bool exhaustive = false;
        const auto picked = qarn::opb::split_within_32_bits(magnitudes, exhaustive, 0);
        ASSERT_EQ(picked.has_value(), fits) << round;
        EXPECT_TRUE(exhaustive);
        if (!picked) {
            ++none;
            continue;
        }
        ++found;
        std::int64_t below = 0, above = 0;
        for (std::size_t i = 0; i < n; ++i)
            ((*picked)[i] ? below : above) += magnitudes[i];
        EXPECT_LE(below, 2147483648) << round;
        EXPECT_LE(above, 2147483647) << round;
    }
    EXPECT_GT(found, 50u);
    EXPECT_GT(none, 50u);
    // Beyond the exact search's terms, a search that gives up says so: no
    // 21 of 41 equal terms fit, nor 20 reach 2^31 less the slack.
    const std::vector<std::int64_t> equal(41, 104755299);
    bool exhaustive = true;
    EXPECT_FALSE(qarn::opb::split_within_32_bits(equal, exhaustive, 0).has_value());
    EXPECT_FALSE(exhaustive);
    EXPECT_FALSE(qarn::opb::split_within_32_bits(equal, exhaustive).has_value());
    EXPECT_TRUE(exhaustive); // equal terms are skipped: the search ends
}

// A number out of range is reported where it starts: at its sign when it has
// one, however far the digits are beyond the range; the number is named by
// its value.
TEST(OpbReader, NumbersBeyond32BitsAreUnsupported) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"+2147483648 x >= 1 ;", "t.opb:1.1: number 2147483648 is outside the 32-bit range"},
        {"+4294967297 x >= 1 ;", "t.opb:1.1: number 4294967297 is outside the 32-bit range"},
        {"-2147483649 x >= 1 ;", "t.opb:1.1: number -2147483649 is outside the 32-bit range"},
        {"+1 x + 0002147483648 y >= 1 ;",
         "t.opb:1.6: number 2147483648 is outside the 32-bit range"},
        {"+1 x + 0004294967297 y >= 1 ;",
         "t.opb:1.6: number 4294967297 is outside the 32-bit range"},
        {"+1 x >= 2147483648 ;", "t.opb:1.9: number 2147483648 is outside the 32-bit range"},
        {"+1 x >= 4294967297 ;", "t.opb:1.9: number 4294967297 is outside the 32-bit range"},
        {"+1 x\n >= -99999999999999999999 ;",
         "t.opb:2.5: number -99999999999999999999 is outside the 32-bit range"},
    };
    for (const auto& c : cases) {
        qarn::solver s;
        std::istringstream input(c.text);
        context ctx(s, &input, "t.opb");
        yy::opb_parser parser(ctx);
        EXPECT_EQ(qarn_test::error_of([&] { parser.parse(); }), c.message);
    }
    parsed lowest("-2147483648 x >= -2147483648 ;");
    EXPECT_EQ(lowest.constraints(), "constraint[0]: +2147483648 ~x>=0, i.e., true;\n");
}

TEST(OpbReader, SolutionLineAndObjectiveValue) {
    parsed p("max: +2 b +3 a +5 a b ; +1 a +1 b >= 1 ; +1 ~x10 +1 ~x2 >= 2 ;");
    ASSERT_TRUE(p.ctx.build_solver());
    ASSERT_EQ(p.s.solve(nullptr), qarn::solver::OPTIMAL);
    std::ostringstream os;
    p.ctx.print_solution(os);
    EXPECT_EQ(os.str(), "v  a b -x10 -x2\n");
    EXPECT_EQ(p.ctx.evaluate_objective(), 10);
}

}  // namespace opb_model_test
