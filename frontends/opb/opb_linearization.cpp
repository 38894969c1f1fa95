// Turns the OPB model into solver variables, propagators and clauses: one
// 0/1 variable per OPB variable, one variable per product of several
// literals (or negated literal) and per distinct pair of atom values on it,
// a chain of partial sums per constraint, clauses tying products to their
// literals, and the objective variable.
//
// An at-least constraint is posted as a lower bound: every atom variable is
// at most its atom's value and every partial sum at most the sum of its two
// parts, so the last partial sum is a variable the search may push up to the
// real sum; the constraint keeps only its values from k up. An equation is
// posted as an exact sum fixed to k.
#include <algorithm>
#include <iostream>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "frontends/common/unsupported.h"
#include "frontends/opb/opb_model.h"
#include "impl/engine/solver.h"
#include "impl/propagators/abs_propagators.h"
#include "impl/propagators/clause_propagator.h"
#include "impl/propagators/sum_propagators.h"

namespace qarn::opb {

namespace {

const iset& bool_domain() {
    static const iset domain(0, 1);
    return domain;
}

constexpr std::int64_t LEAST_INT = std::numeric_limits<int>::min();

constexpr const char* TERMS_BEYOND = "its terms can sum beyond the 32-bit range";

void add_range(std::int64_t coefficient, std::int64_t& lo, std::int64_t& hi, std::int64_t least) {
    lo += std::min<std::int64_t>(coefficient, 0);
    hi += std::max<std::int64_t>(coefficient, 0);
    if (lo < least || hi > MAX_SUM)
        throw unsupported(TERMS_BEYOND);
}

// The least and the greatest sum of the atoms plus offset, each atom
// counted as 0 or its coefficient. Every partial sum lies between them.
std::pair<std::int64_t, std::int64_t> sum_range(const expression& e, std::int64_t offset) {
    std::int64_t lo = offset, hi = offset;
    for (const expression::atom_type& a : e.atoms()) {
        lo += std::min<std::int64_t>(a.coefficient, 0);
        hi += std::max<std::int64_t>(a.coefficient, 0);
    }
    return {lo, hi};
}

// sum_range, which must lie within least..MAX_SUM.
void check_range(const expression& e, std::int64_t offset, std::int64_t least, std::int64_t& lo,
                 std::int64_t& hi) {
    std::tie(lo, hi) = sum_range(e, offset);
    if (lo < least || hi > MAX_SUM)
        throw unsupported(TERMS_BEYOND);
}

void post_clause(solver& s, const std::vector<unsigned>& vars, std::vector<iset> literals) {
    auto clause = std::make_unique<clause_propagator>();
    clause->update_literals() = std::move(literals);
    constraint_connectivity_info& record = s.add_constraint(std::move(clause));
    record.variables().reserve(vars.size());
    for (unsigned v : vars)
        record << v;
}

// The clause (p in ps) or (q in qs).
void insert_clause(solver& s, unsigned p, iset ps, unsigned q, iset qs) {
    std::vector<iset> literals;
    literals.reserve(2);
    literals.push_back(std::move(ps));
    literals.push_back(std::move(qs));
    post_clause(s, {p, q}, std::move(literals));
}

iset all_but(int value) {
    iset s(value);
    s.complement();
    return s;
}

} // namespace

void variable::associate(solver& s) {
    m_index = s.add_var(bool_domain(), m_name, false);
    s.declare_var(m_index);
}

// ---------------------------------------------------------------------------
// Products

unsigned conjunction::get_atom_variable(context& ctx, std::int64_t coefficient, bool negated,
                                        unsigned eval, const char* name, std::int64_t offset) {
    if (m_contradictory || coefficient == 0)
        return ctx.owner().singleton_var(static_cast<int>(offset));
    if (m_literals.size() == 1 && m_literals[0].polarity > 0 && m_variable == NO_VARIABLE) {
        // A plain variable is its own product variable, tied both ways.
        m_variable = m_literals[0].var->index();
        m_false_value = 0;
        m_true_value = 1;
        m_false_link_posted = m_true_link_posted = true;
        m_atoms[atom_values_t(0, 1)] = {m_variable, true, true};
    }
    atom_connectivity_t wanted;
    wanted.false_link = (eval & FALSE_LINK) != 0;
    wanted.true_link = (eval & TRUE_LINK) != 0;
    if (coefficient < 0)
        std::swap(wanted.false_link, wanted.true_link);
    if (negated)
        std::swap(wanted.false_link, wanted.true_link);
    const int off = static_cast<int>(offset);
    const int on = static_cast<int>(offset + coefficient);
    const atom_values_t values = negated ? atom_values_t(on, off) : atom_values_t(off, on);
    const unsigned v = variable_for_coefficient(ctx, values, wanted, name);
    if ((wanted.false_link && !m_false_link_posted) || (wanted.true_link && !m_true_link_posted))
        strengthen_conjunction_result(ctx, wanted);
    return v;
}

unsigned conjunction::variable_for_coefficient(context& ctx, atom_values_t values,
                                               const atom_connectivity_t& wanted,
                                               const char* name) {
    auto [entry, inserted] = m_atoms.try_emplace(values);
    if (inserted) {
        iset domain(values.first);
        domain.insert({values.second, values.second});
        entry->second.variable = ctx.owner().add_var(std::move(domain), name, false);
        if (m_variable == NO_VARIABLE) {
            m_variable = entry->second.variable;
            m_false_value = values.first;
            m_true_value = values.second;
            return m_variable;
        }
    }
    strengthen_variable(ctx, values, wanted, entry->second);
    return entry->second.variable;
}

void conjunction::strengthen_variable(context& ctx, atom_values_t values,
                                      const atom_connectivity_t& wanted,
                                      atom_connectivity_t& entry) const {
    if (entry.variable == m_variable)
        return;
    solver& s = ctx.owner();
    if (wanted.true_link && !entry.true_link) {
        insert_clause(s, m_variable, all_but(m_true_value), entry.variable, iset(values.second));
        entry.true_link = true;
    }
    if (wanted.false_link && !entry.false_link) {
        insert_clause(s, m_variable, all_but(m_false_value), entry.variable, iset(values.first));
        entry.false_link = true;
    }
}

void conjunction::strengthen_conjunction_result(context& ctx, const atom_connectivity_t& wanted) {
    if (wanted.false_link && !m_false_link_posted) {
        a_false_literal_implies_zero_atom(ctx.owner(), m_variable);
        m_false_link_posted = true;
    }
    if (wanted.true_link && !m_true_link_posted) {
        true_literals_imply_conjunction(ctx.owner(), m_variable);
        m_true_link_posted = true;
    }
}

void conjunction::a_false_literal_implies_zero_atom(solver& s, unsigned product_var) const {
    for (const literal_type& l : m_literals)
        insert_clause(s, l.var->index(), iset(l.polarity > 0 ? 1 : 0), product_var,
                      iset(m_false_value));
}

void conjunction::true_literals_imply_conjunction(solver& s, unsigned product_var) const {
    std::vector<unsigned> vars;
    std::vector<iset> literals;
    vars.reserve(m_literals.size() + 1);
    literals.reserve(m_literals.size() + 1);
    for (const literal_type& l : m_literals) {
        vars.push_back(l.var->index());
        literals.emplace_back(l.polarity > 0 ? 0 : 1);
    }
    vars.push_back(product_var);
    literals.emplace_back(m_true_value);
    post_clause(s, vars, std::move(literals));
}

// ---------------------------------------------------------------------------
// Sums

unsigned expression::get_evaluating_variable(context& ctx, constraint_type type,
                                             const char* name, std::int64_t least,
                                             std::int64_t offset) const {
    if (m_atoms.empty())
        return NO_VARIABLE;
    // Every partial sum lies within the range of the whole sum, and so do
    // the first atom's values, which hold the offset; every later atom
    // needs its own values within 32 bits.
    std::int64_t lo, hi;
    check_range(*this, offset, least, lo, hi);
    for (std::size_t i = 1; i < m_atoms.size(); ++i)
        if (m_atoms[i].coefficient < std::numeric_limits<int>::min() ||
            m_atoms[i].coefficient > std::numeric_limits<int>::max())
            throw unsupported(TERMS_BEYOND);

    const unsigned eval = type == LOWER_BOUND ? FALSE_LINK : FALSE_LINK | TRUE_LINK;
    const char* atom_name = m_atoms.size() == 1 ? name : nullptr;
    std::vector<unsigned> atom_vars;
    atom_vars.reserve(m_atoms.size());
    for (const atom_type& a : m_atoms)
        atom_vars.push_back(a.product->get_atom_variable(ctx, a.coefficient, a.negated, eval,
                                                         atom_name, atom_vars.empty() ? offset : 0));

    solver& s = ctx.owner();
    unsigned running = atom_vars[0];
    lo = hi = offset;
    add_range(m_atoms[0].coefficient, lo, hi, least);
    for (std::size_t i = 1; i < m_atoms.size(); ++i) {
        add_range(m_atoms[i].coefficient, lo, hi, least);
        const char* sum_name = i + 1 == m_atoms.size() ? name : nullptr;
        const unsigned sum = s.add_var(iset(static_cast<int>(lo), static_cast<int>(hi)), sum_name, false);
        std::unique_ptr<constraint_propagator> p;
        if (type == EXACT_SUM)
            p = std::make_unique<sum_wrap_propagator>();
        else
            p = std::make_unique<less_equal_sum_propagator>();
        s.add_constraint(std::move(p)) << sum << running << atom_vars[i];
        running = sum;
    }
    return running;
}

void expression::add_or_between_conjunctions(context& ctx) const {
    if (ctx.trace_construction())
        std::cout << '[' << *this << "].add_or_between_conjunctions()\n";
    std::vector<unsigned> vars;
    vars.reserve(m_atoms.size());
    for (const atom_type& a : m_atoms)
        vars.push_back(a.product->get_atom_variable(ctx, 1, a.negated, FALSE_LINK, nullptr));
    post_clause(ctx.owner(), vars, std::vector<iset>(vars.size(), iset(1)));
}

// ---------------------------------------------------------------------------
// Constraints and the whole model

bool constraint::apply(context& ctx) const {
    if (ctx.trace_construction())
        std::cout << '[' << *this << "].apply()\n";
    if (m_trivially_true)
        return true;
    if (m_trivially_false) {
        if (ctx.trace_failure())
            std::cout << "constraint is trivially false: " << *this << "\n";
        return false;
    }
    if (m_beyond_32_bits)
        throw unsupported(m_beyond_32_bits);
    if (m_direction == AT_LEAST && m_k == 1 && m_expression->all_coefficients_positive()) {
        m_expression->add_or_between_conjunctions(ctx);
        return true;
    }
    // Some atoms may have been negated so that the sums stay within 32 bits:
    // they may reach -2^31.
    const unsigned v = m_expression->get_evaluating_variable(
        ctx, m_direction == EQUAL ? expression::EXACT_SUM : expression::LOWER_BOUND, nullptr,
        LEAST_INT);
    solver& s = ctx.owner();
    iset domain(s.domain(v));
    // The sum's values lie within 32 bits; k may not.
    if (m_direction == AT_LEAST && m_k <= domain.max()) {
        if (m_k > domain.min())
            domain.erase({domain.min(), static_cast<int>(m_k) - 1});
        s.set_var_domain(v, std::move(domain), -1);
        return true;
    }
    if (m_direction == EQUAL && m_k >= domain.min() && m_k <= domain.max() &&
        domain.contains(static_cast<int>(m_k))) {
        s.set_var_domain(v, iset(static_cast<int>(m_k)), -1);
        return true;
    }
    if (ctx.trace_failure())
        std::cout << "can't satisfy constraint: " << *this << "\n";
    return false;
}

bool context::build_solver() {
    for (const std::unique_ptr<variable>& v : m_variables)
        v->associate(m_solver);
    for (std::size_t i = 0; i < m_constraints.size(); ++i) {
        bool satisfiable;
        try {
            satisfiable = m_constraints[i]->apply(*this);
        } catch (const unsupported& e) {
            throw unsupported(m_name + ": constraint " + std::to_string(i + 1) + ": " + e.what());
        }
        if (!satisfiable)
            return false;
    }
    if (m_direction == NO_OBJECTIVE)
        return true;
    try {
        return m_direction == MINIMIZE ? connect_minimization() : connect_maximization();
    } catch (const unsupported& e) {
        throw unsupported(m_name + ": objective: " + e.what());
    }
}

std::unique_ptr<expression> context::objective_to_post(std::int64_t least,
                                                       std::int64_t& offset) {
    auto posted = std::make_unique<expression>(*m_objective);
    offset = 0;
    const auto [lo, hi] = sum_range(*posted, 0);
    if (lo >= least && hi <= MAX_SUM)
        return posted;
    std::int64_t k = 0;
    posted->normalize(*this, k);
    offset = -k; // the written sum is the normal form's minus k
    // The offset goes to the first atom, whose two values then lie within
    // the sum's range. Put there, the largest coefficient needs no value of
    // its own: it is the only one that may reach 2^31 when the range fits.
    posted->put_largest_first();
    return posted;
}

unsigned context::objective_sum(const expression& e, std::int64_t offset, const char* name,
                                std::int64_t least) {
    if (!e.atoms().empty())
        return e.get_evaluating_variable(*this, expression::LOWER_BOUND, name, least, offset);
    std::int64_t lo, hi;
    check_range(e, offset, least, lo, hi);
    return m_solver.add_var(iset(static_cast<int>(offset)), name, false);
}

bool context::connect_maximization() {
    std::int64_t offset;
    const std::unique_ptr<expression> posted = objective_to_post(LEAST_INT, offset);
    const unsigned v = objective_sum(*posted, offset, "max::objective", LEAST_INT);
    m_objective_variable = v;
    m_solver.m_objective_var = static_cast<int>(v);
    m_solver.m_minimize = false;
    return true;
}

bool context::connect_minimization() {
    // s is at most minus the objective, so m = -s is at least the objective:
    // both lie in -MAX_SUM..MAX_SUM. An objective whose least sum is -2^31
    // fits 32 bits, but its negation does not.
    std::int64_t offset;
    const std::unique_ptr<expression> posted = objective_to_post(-MAX_SUM, offset);
    std::int64_t least, greatest;
    check_range(*posted, offset, LEAST_INT, least, greatest);
    if (least == LEAST_INT)
        throw unsupported("its terms can sum to -2147483648, and minimising needs the negation "
                          "of every sum within the 32-bit range");
    posted->negate_coefficients();
    const unsigned s = objective_sum(*posted, -offset, "max::neg::objective", -MAX_SUM);
    const iset& range = m_solver.domain(s);
    const int lo = range.min(), hi = range.max();
    const unsigned m = m_solver.add_var(iset(-hi, -lo), "min::objective", false);
    m_solver.add_constraint(std::make_unique<neg_propagator>()) << s << m;
    m_objective_variable = m;
    m_solver.m_objective_var = static_cast<int>(m);
    m_solver.m_minimize = true;
    return true;
}

} // namespace qarn::opb
