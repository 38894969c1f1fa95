// Solver construction, model building, output and queries.
#include "impl/engine/solver.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <typeinfo>

#include "impl/propagators/clause_propagator.h"

namespace qarn {

// Prints the name at the result's enum value, so the table's order must follow the enum's; any
// value past OPTIMAL prints nothing.
std::ostream& operator<<(std::ostream& os, solver::result_type result) {
    static const char* const names[] = {"SAT",     "UNSAT",    "BACKTRACK_LIMIT", "TIMEOUT",
                                        "MEMOUT",  "SAT_DONE", "OPTIMAL"};
    // The unsigned cast turns a negative value into a large one, so a single comparison rejects
    // both ends.
    if (static_cast<unsigned>(result) <= solver::OPTIMAL)
        os << names[result];
    return os;
}

// Output goes to standard output and proofs go to a dummy collector until produce_proof(true)
// installs a real one.
solver::solver()
    : m_out(&std::cout),
      m_proof_collector(std::make_unique<proof_collector_dummy>()),
      m_dependencies(std::make_unique<conflict_constraint_dependency>(0)),
      m_events(m_assignment) {}

solver::~solver() = default;

// ---------------------------------------------------------------------------
// Model building

unsigned solver::add_var(iset domain, const char* name, bool register_constant) {
    return m_assignment.add_var(std::move(domain), name, register_constant);
}

unsigned solver::singleton_var(int c) {
    return m_assignment.singleton_var(c);
}

// Outside a search the value becomes the variable's initial domain, and a declared variable's
// narrowing is recorded while the model is unsolved; inside a search it is a trail change stamped
// with the activation counter and the cause (search.cpp passes -1 for decisions).
void solver::set_var_domain(unsigned var, iset domain, int cause) {
    if (!m_solving) {
        if (is_declared(var) && !m_model_solved)
            record_narrowing(var, domain, NO_CONSTRAINT, {});
        m_assignment.set_var_initial_domain(var, std::move(domain));
    } else
        m_assignment.set_var_domain(var, std::move(domain), m_activation_counter, cause);
}

void solver::declare_var(unsigned var) {
    // Grows on demand; the new slots start undeclared.
    if (var >= m_declared.size())
        m_declared.resize(var + 1, false);
    m_declared[var] = true;
}

void solver::narrow_var_domain(unsigned var, iset domain, unsigned constraint,
                               std::vector<iset> clause) {
    if (is_declared(var) && !m_model_solved)
        record_narrowing(var, domain, constraint, std::move(clause));
    m_assignment.set_var_initial_domain(var, std::move(domain));
}

// Each narrowing links back to the previous narrowing of the same variable and, when a constraint
// caused it, to the latest narrowing of each of that constraint's variables. For example,
// narrowing variable 3 from {1..5} to {1..3} stores {1..5} as its declared domain and creates
// entry 0 with no predecessor; a later narrowing to {2..3} creates entry 1, which points back to
// entry 0.
void solver::record_narrowing(unsigned var, const iset& domain, unsigned constraint,
                              std::vector<iset> clause) {
    const iset& old = m_assignment.domain(var);
    // A domain that keeps every current value removes nothing, so nothing is recorded.
    if (domain.contains_all_of(old))
        return;
    if (var >= m_last_narrowing.size())
        m_last_narrowing.resize(var + 1, NO_ENTRY);
    // Only the first narrowing saves the old domain, so declared_domain() returns the domain from
    // before any narrowing.
    if (m_last_narrowing[var] == NO_ENTRY)
        m_declared_domains.emplace(var, old);
    model_narrowing n{var, constraint, std::move(clause), m_last_narrowing[var], {}};
    if (constraint != NO_CONSTRAINT)
        for (unsigned w : m_records.at(constraint).variables())
            n.parameter_narrowings.push_back(last_model_narrowing(w));
    m_last_narrowing[var] = static_cast<unsigned>(m_narrowings.size());
    m_narrowings.push_back(std::move(n));
}

void solver::note_fixed_arguments(unsigned first, const unsigned* args, const unsigned* end) {
    for (const unsigned* a = args; a != end; ++a) {
        if (last_model_narrowing(*a) == NO_ENTRY || domain(*a).size() != 1)
            continue;
        for (unsigned c = first; c < constraint_count(); ++c) {
            const std::vector<unsigned>& vars = m_records[c].variables();
            if (std::find(vars.begin(), vars.end(), *a) != vars.end())
                continue;
            if (c >= m_uses_fixed_value.size())
                m_uses_fixed_value.resize(c + 1, false);
            m_uses_fixed_value[c] = true;
        }
    }
}

// The record and propagator vectors share the index. If the push fails, the record is popped again
// so both vectors keep the same length.
constraint_connectivity_info& solver::add_constraint(
    std::unique_ptr<constraint_propagator> propagator) {
    unsigned index = constraint_count();
    m_records.emplace_back(this, index);
    try {
        m_propagators.push_back(std::move(propagator));
    } catch (...) {
        m_records.pop_back();
        throw;
    }
    return m_records.back();
}

// Either branch replaces the current collector, so any proof gathered so far is dropped.
void solver::produce_proof(bool on) {
    if (on)
        m_proof_collector = std::make_unique<qarn::proof_collector>(*this);
    else
        m_proof_collector = std::make_unique<proof_collector_dummy>();
}

// A variable gets its own labels, ORed with the labels of every constraint that lists it.
std::vector<solver::label_type> solver::variables_touched_by_labels() const {
    std::vector<label_type> labels(var_count());
    for (unsigned v = 0; v < var_count(); ++v)
        labels[v] = m_assignment.variable_labels(v);
    for (const constraint_connectivity_info& record : m_records)
        for (unsigned v : record.variables())
            labels.at(v) |= record.labels();
    return labels;
}

// ---------------------------------------------------------------------------
// Queries

bool solver::has_empty_domains() const {
    for (unsigned v = 0; v < var_count(); ++v)
        if (m_assignment.domain(v).empty())
            return true;
    return false;
}

// Returns the values present in the trail entry's domain but missing now. For example, an entry of
// {1..5} and a current domain of {2,3} give {1,4,5}.
iset solver::removed_values(unsigned var, unsigned entry) const {
    iset removed(m_assignment.entry(entry).m_domain);
    removed.erase_all_of(m_assignment.domain(var));
    return removed;
}

void solver::get_constraint_variables(unsigned c, std::vector<unsigned>& vars) const {
    const std::vector<unsigned>& params = m_records.at(c).variables();
    vars.assign(params.begin(), params.end());
}

void solver::print_constraint(std::ostream& os, unsigned c) const {
    m_propagators.at(c)->print(os, &m_records.at(c));
}

// An erased slot holds a null pointer, and the dynamic_cast of a null pointer yields null, so an
// erased slot reports false.
bool solver::is_clause(unsigned c) const {
    return dynamic_cast<const clause_propagator*>(m_propagators.at(c).get()) != nullptr;
}

const std::vector<iset>& solver::clause_literals(unsigned c) const {
    // The reference cast throws std::bad_cast for a propagator that is not a clause, so callers
    // check is_clause() first.
    return dynamic_cast<const clause_propagator&>(*m_propagators.at(c)).literals();
}

void solver::show_self() const {
    for (unsigned v = 0; v < var_count(); ++v) {
        std::cout << v << ": ";
        m_assignment.print_var_name(std::cout, v);
        std::cout << '=' << m_assignment.domain(v) << '\n';
    }
}

// This check runs at the start of every search, so enabling proofs later still triggers it.
void solver::validate_flags_consistency() const {
    if (m_intersect_with_ground && m_proof_collector->want_proof())
        throw std::runtime_error("Proofs are invalid with should_intersect_with_ground()");
}

void solver::print_recent_proof(std::ostream& os) const {
    m_proof_collector->print_proof(os);
}

void solver::reset() {
    m_assignment.clear();
}

void solver::forget_learned_constraints() {
    // Every constraint from m_first_learned on is dropped, along with the dirty-list entries that
    // name them, so no stale index remains; a zero m_first_learned leaves everything in place.
    if (m_first_learned == 0)
        return;
    std::erase_if(m_dirty_learned,
                  [this](const constraint_run_level& e) { return e.constraint >= m_first_learned; });
    m_records.erase(m_records.begin() + m_first_learned, m_records.end());
    while (m_propagators.size() > m_first_learned)
        m_propagators.pop_back();
}

// ---------------------------------------------------------------------------
// Output

void solver::print_solution(std::ostream& os) const {
    unsigned count = var_count();
    // A negative limit prints every variable. With 10 variables and a limit of 4, only variables 0
    // to 3 are printed: first a commented line with names, then a "v" line with the domains alone.
    if (m_vars_to_print >= 0 && static_cast<unsigned>(m_vars_to_print) < count)
        count = static_cast<unsigned>(m_vars_to_print);
    os << m_comment_prefix << ' ';
    for (unsigned v = 0; v < count; ++v) {
        m_assignment.print_var_name(os, v);
        os << '=' << m_assignment.domain(v) << ", ";
    }
    os << "\nv ";
    for (unsigned v = 0; v < count; ++v)
        os << m_assignment.domain(v) << ' ';
    os << std::endl;
}

std::vector<unsigned> solver::shown_vars() const {
    unsigned count = var_count();
    // This uses the same cap as print_solution(), so the returned indices match the printed
    // variables.
    if (m_vars_to_print >= 0 && static_cast<unsigned>(m_vars_to_print) < count)
        count = static_cast<unsigned>(m_vars_to_print);
    std::vector<unsigned> vars(count);
    for (unsigned v = 0; v < count; ++v)
        vars[v] = v;
    return vars;
}

int solver::evaluate_objective() const {
    // This requires m_objective_var to be nonnegative. It returns the domain's maximum, which is
    // the objective's value once the domain is a single value.
    return m_assignment.domain(static_cast<unsigned>(m_objective_var)).max();
}

} // namespace qarn
