// The model builder's predicates and global constraints: interval
// predicates, all-different (given, and detected among recorded
// differences), weighted sums and parity.
#include <climits>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "impl/model/ast_builder.h"
#include "impl/model/expression_tree.h"
#include "impl/propagators/all_different_propagator.h"
#include "impl/propagators/interval_propagators.h"
#include "impl/propagators/linear_combination.h"
#include "impl/propagators/neq_propagators.h"
#include "impl/propagators/sum_propagators.h"

namespace qarn {

namespace {

// True only for a set holding exactly one value.
bool holds_one_value(const iset& d) { return !d.empty() && d.size() == 1; }

} // namespace

// Argument 0 names the predicate, and the remaining arguments are built as variables in both
// directions before the name is checked. Only overlap, sub_interval and all_diff are accepted.
// all_diff with a result fixed to 1 gets the global propagator; any other all_diff becomes a
// conjunction of pairwise differences tied to the result.
void AST_builder::connect_predicate(const var_args& args, unsigned result,
                                    const xcsp::AST& expr, usage_type usage) {
    std::vector<unsigned> vars;
    for (int i = 1; i < expr.nbArg(); ++i)
        vars.push_back(expression_to_variable(args, *expr.getArg(i), NO_VARIABLE, BOTH_WAYS));
    const xcsp::AST* head = expr.nbArg() > 0 ? expr.getArg(0) : nullptr;
    const std::string name =
        head && head->getType() == xcsp::VAR ? static_cast<const xcsp::ASTVar*>(head)->name() : "";
    if (name != "overlap" && name != "sub_interval" && name != "all_diff")
        throw unsupported(name + ": unsupported predicate");
    if (result != NO_VARIABLE && vacuous(result, usage))
        return;
    if (name == "overlap")
        connect_overlap(result, vars);
    else if (name == "sub_interval")
        connect_sub_interval(result, vars);
    else if (result != NO_VARIABLE && holds_one_value(m_solver.domain(result)) &&
             m_solver.domain(result).min() == 1)
        connect_all_diff(vars, true);
    else
        connect_pairwise_different(result, vars, usage);
}

// Accepts only a result fixed to 0, so the two intervals must not overlap. Both lengths must be
// single values; the propagator then receives the lengths as constants and the two starts as
// variables.
void AST_builder::connect_overlap(unsigned result, const std::vector<unsigned>& vars) {
    if (result == NO_VARIABLE || !holds_one_value(m_solver.domain(result)) ||
        m_solver.domain(result).min() != 0)
        throw unsupported("Only an unconditional !overlap(...) is supported");
    if (vars.size() != 4)
        throw unsupported("Expecting exactly 4 arguments for overlap(start1,len1,start2,len2)");
    const iset& l1 = m_solver.domain(vars[1]);
    const iset& l2 = m_solver.domain(vars[3]);
    if (!holds_one_value(l1) || !holds_one_value(l2))
        throw unsupported(
            "Expecting singletons for the length in overlap(start1,len1,start2,len2)");
    add_constraint<no_overlap_propagator>(2, l1.min(), l2.min()) << vars[0] << vars[2];
}

// The result must be fixed: 0 posts the negated form, and any other value posts the inclusion.
// from2 and to2 must be single values. The optional k may hold at most one value, and k is 0 when
// absent or empty.
void AST_builder::connect_sub_interval(unsigned result, const std::vector<unsigned>& vars) {
    if (result == NO_VARIABLE || !holds_one_value(m_solver.domain(result)))
        throw unsupported("Only an unconditional sub_interval(...) is supported");
    const bool positive = m_solver.domain(result).min() != 0;
    if (vars.size() < 4 || vars.size() > 5)
        throw unsupported(
            "Expecting 4 or 5 arguments for sub_interval(from1,to1,from2,to2[,k]), which means "
            "[from1, to1-k] subseteq[from2,to2]");
    const iset k_domain = vars.size() > 4 ? m_solver.domain(vars[4]) : iset();
    const iset& from2 = m_solver.domain(vars[2]);
    const iset& to2 = m_solver.domain(vars[3]);
    if (!holds_one_value(from2) || !holds_one_value(to2) || k_domain.size() > 1)
        throw unsupported(
            "Need constant arguments const_from2,const_to2,k for "
            "sub_interval(from1,to1,const_from2,const_to2[,k])");
    const int k = k_domain.empty() ? 0 : k_domain.min();
    if (!positive) {
        add_constraint<no_sub_interval_propagator>(2, from2.min(), to2.min(), k)
            << vars[0] << vars[1];
        return;
    }
    // [from1, to1 - k] is empty or inside [from2, to2]. With k > 0 that is
    // [from1 + k, to1] inside [from2 + k, to2 + k], which shifts values up
    // (no new negative value for a set without them); else to1 - k is the
    // interval's end. The shifted end is a variable of its own where that is
    // exact: from1 + k and from2 + k have 32 bits, or to1 - k never falls
    // below -2^31 (one above 2^31 - 1, for k < 0, ends an interval neither
    // empty nor inside [from2, to2], and the variable rightly lacks it).
    // Elsewhere the propagator takes k and forms to1 - k in 64 bits, exact
    // over the integers.
    const auto shifted = [&](unsigned v, std::unique_ptr<xcsp::ASTAbstractFunction> f) {
        f->setArg(0, std::make_unique<xcsp::ASTVar>(var_name(v), 0));
        f->setArg(1, std::make_unique<xcsp::ASTInteger>(k));
        return expression_to_variable({v}, *f, NO_VARIABLE, BOTH_WAYS);
    };
    // Bounds are held in 64 bits so that adding or subtracting k cannot overflow here.
    const long long lo = from2.min(), hi = to2.min();
    const iset& x = m_solver.domain(vars[0]);
    const iset& y = m_solver.domain(vars[1]);
    // Example: from2 = 0, to2 = 10, k = 3 posts from1 + 3 in a new variable against [3, 13] with k
    // = 0. For k = -2 the end to1 + 2 becomes the new variable instead, and the bounds stay [0,
    // 10].
    const bool shift_first = k > 0 && hi + k <= INT_MAX;
    bool shift_ok = k != 0 && !x.empty() && !y.empty();
    if (shift_ok && shift_first)
        shift_ok = lo + k <= INT_MAX && x.max() + static_cast<long long>(k) <= INT_MAX;
    else if (shift_ok)
        shift_ok = y.min() - static_cast<long long>(k) >= INT_MIN;
    unsigned first = vars[0], last = vars[1];
    long long shift = 0;
    if (shift_ok && shift_first) {
        first = shifted(first, std::make_unique<xcsp::FunctionAdd>());
        shift = k;
    } else if (shift_ok) {
        last = shifted(last, std::make_unique<xcsp::FunctionSub>());
    }
    // A shifted form passes k as 0, because the shift is then carried by the new variable and the
    // moved bounds. An unshifted form passes k for the propagator to apply.
    add_constraint<sub_interval_propagator>(2, static_cast<int>(lo + shift),
                                            static_cast<int>(hi + shift), shift_ok ? 0 : k)
        << first << last;
}

// Handles n variables through n(n-1)/2 terms. Each term's argument indices j and i refer to
// positions in vars, which is passed as the argument list below. Four variables give 6 terms,
// which are joined into 3, then 2, then 1. An odd leftover is carried up one level unchanged.
void AST_builder::connect_pairwise_different(unsigned result, const std::vector<unsigned>& vars,
                                             usage_type usage) {
    // The conjunction of the pairs' differences, tied to the result; a
    // balanced tree of ands, as shallow as the pairs allow.
    std::vector<std::unique_ptr<xcsp::AST>> terms;
    for (std::size_t i = 1; i < vars.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            auto pair = std::make_unique<xcsp::FunctionNE>();
            pair->setArg(0, std::make_unique<xcsp::ASTVar>(var_name(vars[j]), static_cast<int>(j)));
            pair->setArg(1, std::make_unique<xcsp::ASTVar>(var_name(vars[i]), static_cast<int>(i)));
            terms.push_back(std::move(pair));
        }
    // Zero or one variable yields no pairs, so the conjunction is the constant true.
    if (terms.empty())
        terms.push_back(std::make_unique<xcsp::ASTBoolean>(true)); // one value differs from none
    while (terms.size() > 1) {
        std::vector<std::unique_ptr<xcsp::AST>> joined;
        for (std::size_t k = 0; k + 1 < terms.size(); k += 2) {
            auto both = std::make_unique<xcsp::FunctionAnd>();
            both->setArg(0, std::move(terms[k]));
            both->setArg(1, std::move(terms[k + 1]));
            joined.push_back(std::move(both));
        }
        if (terms.size() % 2)
            joined.push_back(std::move(terms.back()));
        terms.swap(joined);
    }
    const xcsp::AST& all = *terms.front();
    if (result == NO_VARIABLE)
        result = full_aux_var("_internal_subexpression_");
    connect_expr(vars, result, all, usage);
}

// Posts a global all-different over vars and prints the deduction. The first report in a run
// starts with a newline and the comment prefix, and each report ends with a newline and the
// prefix.
void AST_builder::connect_all_diff(const std::vector<unsigned>& vars, bool first) {
    constraint_connectivity_info& record =
        add_constraint<all_different_propagator>(static_cast<unsigned>(vars.size()));
    for (unsigned v : vars)
        record << v;
    const std::string& prefix = m_solver.m_comment_prefix;
    if (first)
        std::cout << "\n" << prefix;
    std::cout << "deduced all_different(";
    for (std::size_t i = 0; i < vars.size(); ++i) {
        if (i)
            std::cout << ",";
        m_solver.assignment().print_var_name(std::cout, vars[i]);
    }
    std::cout << ")\n" << prefix;
}

// Up to 31 variables (at most 465 pairs) get pairwise disequalities, and 4 or more also get the
// global propagator. So 2 or 3 variables get only pairs, 4 to 31 get both, and 32 or more get only
// the global one.
void AST_builder::instantiate_all_different(const std::vector<unsigned>& vars) {
    const std::size_t n = vars.size();
    if (n <= 31)
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                add_constraint<neq_propagator>(2) << vars[i] << vars[j];
    if (n >= 4) {
        constraint_connectivity_info& record =
            add_constraint<all_different_propagator>(static_cast<unsigned>(n));
        for (unsigned v : vars)
            record << v;
    }
}

// True when v has a recorded difference with every member of list; an empty list gives true. A
// list longer than v's set cannot fit inside it, so that case returns early.
bool AST_builder::is_diff_with_all(unsigned v, const std::vector<unsigned>& list) const {
    const std::set<unsigned>& diff = m_diff_sets.at(v);
    if (list.size() > diff.size())
        return false;
    for (unsigned w : list)
        if (!diff.count(w))
            return false;
    return true;
}

// Greedy clique search over the recorded differences. For each variable i not yet used that has at
// least two differences, its neighbours with two or more differences are scanned. Each one that
// differs from all those already chosen is kept, and i is appended last. A clique of three or more
// posts an all-different. used only stops a variable from starting a search; it may still join
// later cliques.
void AST_builder::detect_all_diff() {
    std::vector<bool> used(m_diff_sets.size(), false);
    unsigned cliques = 0;
    for (unsigned i = 0; i < m_diff_sets.size(); ++i) {
        if (used[i] || m_diff_sets[i].size() < 2)
            continue;
        std::vector<unsigned> candidates;
        for (unsigned c : m_diff_sets[i])
            if (c < m_diff_sets.size() && m_diff_sets[c].size() >= 2)
                candidates.push_back(c);
        if (candidates.size() < 2)
            continue;
        std::vector<unsigned> clique;
        for (unsigned c : candidates)
            if (is_diff_with_all(c, clique))
                clique.push_back(c);
        clique.push_back(i);
        if (clique.size() >= 3) {
            // cliques == 0 makes only the first report open a fresh comment line.
            connect_all_diff(clique, cliques == 0);
            for (unsigned v : clique)
                used[v] = true;
            ++cliques;
        }
    }
}

// Posts sum(c_i * x_i) >= limit when ge is set, and <= limit otherwise. For example, 2x + 3y <= 7
// becomes -2x - 3y >= -7. INT_MIN cannot be negated in int, so such a coefficient is rejected, and
// a limit outside int range after negation is rejected too.
void AST_builder::instantiate_weighted_sum(const std::vector<int>& coefficients,
                                           const std::vector<unsigned>& vars, bool ge,
                                           long long limit) {
    // Only limit > 0 under >=, or limit < 0 under <=, fails for the empty sum.
    if (vars.empty()) {
        // A sum over no variables is 0: nothing to post when the relation
        // holds, no solution when it fails.
        if (ge ? limit > 0 : limit < 0)
            mark_unsat();
        return;
    }
    std::vector<int> c(coefficients);
    if (!ge) {
        for (int& x : c) {
            if (x == INT_MIN)
                throw unsupported("coefficients of weightedsum are overflowing");
            x = -x;
        }
        limit = -limit;
    }
    if (limit < INT_MIN || limit > INT_MAX)
        throw unsupported("Limit of weightedsum is overflowing");
    constraint_connectivity_info& record = add_constraint<linear_combination_ge_propagator>(
        static_cast<unsigned>(vars.size()), static_cast<int>(limit), std::move(c));
    for (unsigned v : vars)
        record << v;
}

// Requires the xor of vars to equal parity. Fixed members are folded into p, the parity the free
// members must still produce. For example, vars {a, 1, r} with parity 1 leave p = 0, so a and r
// are made equal. Otherwise one free member is fixed to p, and three or more (or two with p = 1)
// get a sum-mod-2 propagator.
void AST_builder::connect_parity(const std::vector<unsigned>& vars, bool parity) {
    bool p = parity;
    std::vector<unsigned> free;
    for (unsigned v : vars) {
        const iset& d = m_solver.domain(v);
        if (holds_one_value(d))
            p = (d.min() != 0) != p; // a 1 flips the parity still to make
        else
            free.push_back(v);
    }
    if (free.empty()) {
        if (p) {
            mark_unsat();
            std::cout << m_solver.m_comment_prefix << " UNSAT because XOR of ";
            for (unsigned v : vars) {
                m_solver.assignment().print_var_name(std::cout, v);
                std::cout << ", ";
            }
            std::cout << "does not give " << (parity ? 1 : 0) << "\n";
        }
        return;
    }
    if (free.size() == 1) {
        intersect_variable(iset(p ? 1 : 0), free[0]);
        return;
    }
    if (free.size() == 2 && !p) {
        equate_variables(free[0], free[1]);
        return;
    }
    constraint_connectivity_info& record =
        add_constraint<sum_mod_propagator>(static_cast<unsigned>(free.size()), 2, p ? 1 : 0);
    for (unsigned v : free)
        record << v;
}

} // namespace qarn
