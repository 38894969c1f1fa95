// The process-wide operator registry and the per-builder connectivity that
// shares identical operator applications and posts them in tightness order.
#include "impl/model/operator_registry.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "impl/engine/solver.h"
#include "impl/model/expression_tree.h"

namespace qarn {

// ---- registry

operator_definition_registry::operator_definition_registry() {
    // By node type of the expression tree, ascending.
    m_types.emplace_back(xcsp::F_ABS, std::make_unique<abs_definition>());
    m_types.emplace_back(xcsp::F_ADD, std::make_unique<sum_definition>());
    m_types.emplace_back(xcsp::F_SUB, std::make_unique<sub_definition>());
    m_types.emplace_back(xcsp::F_MUL, std::make_unique<mul_definition>());
    m_types.emplace_back(xcsp::F_DIV, std::make_unique<div_definition>());
    m_types.emplace_back(xcsp::F_MOD, std::make_unique<mod_definition>());
    m_types.emplace_back(xcsp::F_GE, std::make_unique<ge_definition>());
    m_types.emplace_back(xcsp::F_GT, std::make_unique<gt_definition>());
    m_types.emplace_back(xcsp::F_LE, std::make_unique<le_definition>());
    m_types.emplace_back(xcsp::F_LT, std::make_unique<lt_definition>());
    m_types.emplace_back(xcsp::F_NOT, std::make_unique<not_definition>());
    // find_predicate uses a binary search on this vector, so any further predicate must be added
    // where its name keeps the names in ascending string order.
    m_predicates.emplace_back("difference_ge", std::make_unique<difference_ge_definition>());
}

// The function-local static is built on the first call and then reused; since C++11 that first
// construction is thread-safe.
operator_definition_registry& operator_definition_registry::get() {
    static operator_definition_registry registry;
    return registry;
}

const operator_definition* operator_definition_registry::find(unsigned node_type) {
    const auto& table = get().m_types;
    // lower_bound returns the first entry whose type is not below node_type, so the equality test
    // rejects the next larger type; a type that is not registered yields null.
    auto it = std::lower_bound(table.begin(), table.end(), node_type,
                               [](const auto& entry, unsigned t) { return entry.first < t; });
    return it != table.end() && it->first == node_type ? it->second.get() : nullptr;
}

const operator_definition* operator_definition_registry::find_predicate(const std::string& name) {
    const auto& table = get().m_predicates;
    auto it = std::lower_bound(
        table.begin(), table.end(), name,
        [](const auto& entry, const std::string& n) { return entry.first < n; });
    return it != table.end() && it->first == name ? it->second.get() : nullptr;
}

// ---- connectivity

bool operator<(const operator_connectivity::operator_entry_key& a,
               const operator_connectivity::operator_entry_key& b) {
    // Higher tightness sorts first, so for example an entry with tightness 2.0 is posted before
    // one with 1.0. Ties fall back to comparing argument vectors lexicographically, then operator
    // names. Keys equal on all three are one map entry.
    const double ta = a.definition->tightness(), tb = b.definition->tightness();
    if (ta != tb)
        return ta > tb;
    if (a.args != b.args)
        return a.args < b.args;
    return std::strcmp(a.definition->name(), b.definition->name()) < 0;
}

operator_connectivity::operator_connectivity(solver& s)
    : m_solver(s),
      m_classes(std::make_unique<equivalence_classes>()),
      m_entries(std::make_unique<std::map<operator_entry_key, operator_entry_data>>()) {}

operator_connectivity::~operator_connectivity() = default;

const iset& operator_connectivity::var_domain(unsigned var) const {
    return m_solver.domain(var);
}

unsigned operator_connectivity::record_operator(const operator_definition* def, eval_type t,
                                                const unsigned* first, const unsigned* last,
                                                unsigned result, const iset& domain,
                                                unsigned flags) {
    // The arguments are copied and put into the definition's canonical order before the lookup, so
    // applications that canonize alike find the same entry.
    operator_entry_key key{def, std::vector<unsigned>(first, last)};
    def->canonize_order(*this, key.args.data(), key.args.data() + key.args.size());
    auto it = m_entries->find(key);
    // For a duplicate, the evaluation types and flags are merged into the existing entry and the
    // caller's result is ignored. Callers must use the returned variable.
    if (it != m_entries->end()) {
        it->second.type = it->second.type | t;
        it->second.flags |= flags;
        return it->second.result;
    }
    // The new variable is named after the entry count at this moment. For example, with three
    // entries already recorded, it gets the operator's name followed by "3".
    if (result == NO_VARIABLE) {
        const std::string name = def->name() + std::to_string(m_entries->size());
        result = m_solver.add_var(domain, name.c_str(), false);
    }
    m_entries->emplace(std::move(key), operator_entry_data{result, t, flags, {}});
    return result;
}

void operator_connectivity::tie_result(const operator_definition* def, eval_type t,
                                       const unsigned* first, const unsigned* last,
                                       unsigned result, bool enforced) {
    operator_entry_key key{def, std::vector<unsigned>(first, last)};
    def->canonize_order(*this, key.args.data(), key.args.data() + key.args.size());
    auto it = m_entries->find(key);
    // A new application, or one already recorded with this very result, goes through
    // record_operator. The full domain passed there is unused, because the result is given.
    if (it == m_entries->end() || it->second.result == result) {
        record_operator(def, t, first, last, result, everything(), 0);
        return;
    }
    if (enforced)
        return;
    // Several tied results are allowed, but each appears only once; tying the same result again
    // only merges its evaluation type.
    auto& tied = it->second.tied;
    const auto same = std::find_if(tied.begin(), tied.end(),
                                   [result](const auto& r) { return r.first == result; });
    if (same != tied.end())
        same->second = same->second | t;
    else
        tied.emplace_back(result, t);
}

void operator_connectivity::create_all_constraints() {
    // Iteration follows key order, so tighter operators are posted first. Every tied result is
    // posted with the entry's own merged flags.
    for (const auto& [key, data] : *m_entries) {
        // The constraint count taken before posting lets note_fixed_arguments tell which
        // constraints this entry added.
        const unsigned created = m_solver.constraint_count();
        const unsigned* first = key.args.data();
        const unsigned* last = first + key.args.size();
        key.definition->create_constraints(m_solver, data.type, data.flags, data.result, first,
                                           last);
        for (const auto& [result, type] : data.tied)
            key.definition->create_constraints(m_solver, type, data.flags, result, first, last);
        m_solver.note_fixed_arguments(created, first, last);
    }
}

void operator_connectivity::mark_unsat() {
    // A model without variables gets an empty one to carry the mark.
    if (m_solver.var_count() == 0)
        m_solver.add_var(iset(), nullptr, false);
    else
        m_solver.set_var_domain(0, iset(), -1);
}

std::optional<std::pair<std::int64_t, std::int64_t>>
operator_connectivity::value_bounds(unsigned var) const {
    // An empty domain has no min or max, so it is checked before the bounds are read.
    const iset& d = m_solver.domain(var);
    if (d.empty())
        return std::nullopt;
    std::pair<std::int64_t, std::int64_t> bounds(d.min(), d.max());
    const auto it = m_value_ranges.find(var);
    if (it != m_value_ranges.end()) {
        // The recorded range only narrows the domain's bounds. For example, domain 0..100 with
        // range -5..50 gives 0..50, and if the two do not overlap the result is none.
        bounds.first = std::max(bounds.first, it->second.first);
        bounds.second = std::min(bounds.second, it->second.second);
    }
    if (bounds.first > bounds.second)
        return std::nullopt;
    return bounds;
}

void operator_connectivity::fit_value_range(unsigned var, std::int64_t lo, std::int64_t hi) {
    auto to_int = [](std::int64_t v) {
        // Clamping keeps out-of-int values from wrapping in the cast; for example, -2^40 becomes
        // INT_MIN.
        return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
    };
    if (lo <= hi) { // else an argument has no value: the model is contradictory
        const iset fits(to_int(lo), to_int(hi));
    }
    // The unclamped 64-bit range is stored, replacing any range recorded earlier for the same
    // variable.
    m_value_ranges[var] = {lo, hi};
}

const iset& operator_connectivity::everything() {
    // Complementing an empty set gives a set of every value; the lambda runs only once, on the
    // first call.
    static const iset all = [] {
        iset s;
        s.complement();
        return s;
    }();
    return all;
}

} // namespace qarn
