// Variables, trail and decision levels: model building, domain changes and
// their undoing, and the queries conflict analysis makes on the history.
#include "impl/engine/assignment_stack.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace qarn {

assignment_stack::assignment_stack()
    : m_cost_increment(1.0), m_cost_growth(24.0 / 23.0), m_print_strategy(this) {}

// ---------------------------------------------------------------------------
// Model building

unsigned assignment_stack::add_var(iset domain, const char* name, bool register_constant) {
    // The new index is the count before appending, and every per-variable vector grows by one
    // entry in step; validate checks the saved values against this. A singleton domain starts with
    // its value recorded as assigned.
    unsigned index = var_count();
    bool singleton = is_singleton(domain);
    int value = singleton ? domain.min() : 0;
    m_variables.emplace_back();
    m_variables.back().m_domain = std::move(domain);
    m_labels.push_back(0);
    m_names.emplace_back(name ? name : "");
    m_saved_values.emplace_back(singleton, value);
    // emplace keeps an existing key, so the first variable registered for a value stays the one
    // singleton_var returns.
    if (singleton && register_constant)
        m_constants.emplace(value, index);
    return index;
}

// Constants are shared: a second request for the same value returns the same variable.
unsigned assignment_stack::singleton_var(int c) {
    auto it = m_constants.find(c);
    if (it != m_constants.end())
        return it->second;
    std::string name = "the_constant_" + std::to_string(c);
    return add_var(iset(c), name.c_str(), true);
}

// Replaces the domain without writing to the trail, so undo_level and clear never bring back the
// earlier domain.
void assignment_stack::set_var_initial_domain(unsigned var, iset domain) {
    m_variables.at(var).m_domain = std::move(domain);
    complete_var_update(var);
}

// Only records a singleton's value; a saved value for a non-singleton domain is left as it was.
void assignment_stack::complete_var_update(unsigned var) {
    const iset& d = m_variables.at(var).m_domain;
    if (is_singleton(d))
        m_saved_values.at(var) = std::make_pair(true, d.min());
}

// Appends only for variables beyond the current size, so variables added after an earlier call get
// their level-0 domain on the next call.
void assignment_stack::construct_level0_domains() {
    m_level0_domains.reserve(m_variables.size());
    for (std::size_t v = m_level0_domains.size(); v < m_variables.size(); ++v)
        m_level0_domains.push_back(m_variables[v].m_domain);
}

// ---------------------------------------------------------------------------
// Changes during the search

void assignment_stack::set_var_domain(unsigned var, iset domain, std::uint64_t time, int cause) {
    variable_state& state = m_variables.at(var);
    // Checked before anything changes, so a refused change leaves no trace.
    if (m_trail.size() >= MAX_TRAIL_ENTRIES)
        throw std::overflow_error("Too many modification entries");
    // While no level is open, the level-0 cache follows each change, so var_domain_end_level(var,
    // 0) sees it.
    if (m_levels.empty() && var < m_level0_domains.size())
        m_level0_domains[var] = domain;
    bool singleton = is_singleton(domain);
    if (singleton)
        state.m_stamp = time;
    // The entry keeps the old domain and the previous chain head. Each variable thus has a
    // backward chain through the trail, whose stored domains are the ones in effect before each
    // entry.
    m_trail.emplace_back(state.m_latest_modification, std::move(state.m_domain), time, var, cause);
    state.m_latest_modification = static_cast<unsigned>(m_trail.size() - 1);
    state.m_domain = std::move(domain);
    // A domain that becomes singleton moves down in the heap, and one that stays wider moves up;
    // restore_from_entry applies the opposite moves.
    if (heap_holds(var)) {
        if (singleton)
            heap_move_down(var);
        else
            heap_move_up(var);
    }
}

// A level is recorded as the trail size when it opens, which is the index of its first
// modification.
void assignment_stack::open_level(unsigned decision_variable) {
    m_levels.push_back(single_decision_data{decision_variable, trail_size()});
}

void assignment_stack::restore_from_entry(variable_modification_entry& e) {
    variable_state& state = m_variables[e.m_variable];
    bool was_singleton = is_singleton(state.m_domain);
    state.m_domain = std::move(e.m_domain);
    state.m_latest_modification = e.m_previous;
    if (heap_holds(e.m_variable)) {
        if (was_singleton)
            heap_move_up(e.m_variable);
        else
            heap_move_down(e.m_variable);
    }
}

// Removes level `level` and every level above it. The trail is walked forward from that level's
// first entry. The first entry met for each variable holds its domain from before the level.
// Restoring it moves the chain head below i, so later entries of the same variable are skipped.
// Example: with x changed at entries 10 and 12 and first = 10, entry 10 restores x, and entry 12
// is skipped.
void assignment_stack::undo_level(unsigned level) {
    assert_level(level, "undo_level(level_to_forget)");
    unsigned first = m_levels[level - 1].m_first_modification;
    for (unsigned i = first; i < m_trail.size(); ++i) {
        variable_modification_entry& e = m_trail[i];
        variable_state& state = m_variables[e.m_variable];
        // Already restored by an earlier entry of this stretch.
        if (state.m_latest_modification == NO_ENTRY || state.m_latest_modification < i)
            continue;
        // The last assigned value is remembered before the domain is widened again.
        if (is_singleton(state.m_domain))
            m_saved_values[e.m_variable] = std::make_pair(true, state.m_domain.min());
        restore_from_entry(e);
    }
    m_trail.truncate(first);
    m_levels.resize(level - 1);
}

// Pops and restores entries from the top of the trail for as long as they were caused by this
// constraint. It stops at the first entry with another cause or a negative cause, and it leaves
// the level records as they are.
void assignment_stack::erase_conflicting_modifications(unsigned constraint) {
    while (!m_trail.empty() && m_trail.back().m_cause >= 0 &&
           static_cast<unsigned>(m_trail.back().m_cause) == constraint) {
        restore_from_entry(m_trail.back());
        m_trail.pop_back();
    }
}

void assignment_stack::clear() {
    m_level0_domains.clear();
    for (auto& saved : m_saved_values)
        saved = std::make_pair(false, 0);
    // Each variable's chain is followed back to its oldest entry, whose stored domain is the one
    // before any trail change.
    for (variable_state& state : m_variables) {
        if (state.m_latest_modification == NO_ENTRY)
            continue;
        unsigned e = state.m_latest_modification;
        while (m_trail[e].m_previous != NO_ENTRY)
            e = m_trail[e].m_previous;
        state.m_domain = std::move(m_trail[e].m_domain);
        state.m_latest_modification = NO_ENTRY;
    }
    // Saved values were reset above, so they are now derived only from domains that are singleton
    // after restoring.
    for (unsigned v = 0; v < var_count(); ++v)
        complete_var_update(v);
    m_trail.truncate(0);
    m_levels.clear();
}

// ---------------------------------------------------------------------------
// Levels and history

void assignment_stack::throw_out_of_range(const char* context) {
    if (!context)
        throw std::out_of_range("Out of range");
    throw std::out_of_range(std::string("Out of range while calling ") + context);
}

// Levels are numbered from 1; index level - 1 is valid only for 1..level_count().
void assignment_stack::assert_level(unsigned level, const char* context) const {
    if (level < 1 || level > m_levels.size())
        throw_out_of_range(context);
}

// Returns the highest level whose first modification is not after the entry. For example, with
// levels starting at entries 5 and 9, entry 7 gives level 1 and entry 3 gives level 0.
unsigned assignment_stack::decision_level_of(unsigned entry) const {
    if (entry == NO_ENTRY)
        return 0;
    for (unsigned level = level_count(); level > 0; --level) {
        unsigned first = m_levels[level - 1].m_first_modification;
        if (first == NO_ENTRY || first <= entry)
            return level;
    }
    return 0;
}

unsigned assignment_stack::decision_variable(unsigned level) const {
    assert_level(level, "decision_variable(level)");
    return m_levels[level - 1].m_variable;
}

// The current maximum is used when the domain is not empty. Otherwise the value comes from the
// domain in effect just after the level's first modification.
int assignment_stack::decision_value(unsigned level) const {
    assert_level(level, "decision_value()");
    unsigned var = m_levels[level - 1].m_variable;
    const iset& current = domain(var);
    if (!current.empty())
        return current.max();
    return var_domain_after_modification(var, m_levels[level - 1].m_first_modification).max();
}

std::uint64_t assignment_stack::var_modification_time(unsigned var) const {
    unsigned latest = m_variables.at(var).m_latest_modification;
    // A variable never changed reports time 1.
    return latest == NO_ENTRY ? 1 : m_trail[latest].m_time;
}

// Returns the oldest of the consecutive chain entries that share the latest entry's time and
// cause. An entry with a negative cause stands alone.
unsigned assignment_stack::first_modification_of_latest_activation(unsigned var) const {
    unsigned first = m_variables.at(var).m_latest_modification;
    if (first == NO_ENTRY)
        return NO_ENTRY;
    const variable_modification_entry& latest = m_trail[first];
    if (latest.m_cause < 0)
        return first;
    for (unsigned e = latest.m_previous; e != NO_ENTRY; e = m_trail[e].m_previous) {
        if (m_trail[e].m_time != latest.m_time || m_trail[e].m_cause != latest.m_cause)
            break;
        first = e;
    }
    return first;
}

// Each stored domain is the one before its entry. Walking back while `entry` is earlier than the
// chain entry therefore ends at the domain in effect just after `entry`.
const iset& assignment_stack::var_domain_after_modification(unsigned var, unsigned entry) const {
    const variable_state& state = m_variables.at(var);
    const iset* result = &state.m_domain;
    for (unsigned e = state.m_latest_modification; e != NO_ENTRY && is_earlier_modification(entry, e);
         e = m_trail[e].m_previous)
        result = &m_trail[e].m_domain;
    return *result;
}

// A negative level asks for the domain before any recorded entry, and the current level gives the
// live domain. Level 0 uses the cache when one exists. Any other level reads the domain at the
// entry just before decision_modification(l + 1).
const iset& assignment_stack::var_domain_end_level(unsigned var, int level) const {
    if (level >= 0 && static_cast<unsigned>(level) > level_count())
        throw_out_of_range("var_domain_end_level(variable, level)");
    if (level < 0)
        return var_domain_after_modification(var, NO_ENTRY);
    unsigned l = static_cast<unsigned>(level);
    if (l == level_count())
        return domain(var);
    if (l == 0 && var < m_level0_domains.size())
        return m_level0_domains[var];
    return var_domain_after_modification(var, decision_modification(l + 1) - 1);
}

// Gives the variable's latest entry strictly before `entry`, or NO_ENTRY if there is none.
unsigned assignment_stack::var_modification_entry_before(unsigned var, unsigned entry) const {
    if (entry == NO_ENTRY)
        return NO_ENTRY;
    unsigned e = m_variables.at(var).m_latest_modification;
    while (e != NO_ENTRY && e >= entry)
        e = m_trail[e].m_previous;
    return e;
}

// For an entry with a non-negative cause, returns the entry just before the consecutive run of
// trail entries sharing that cause. For example, with causes 1,2,2,2 at entries 4..7, entry 7
// gives 4. A run reaching the start of the trail gives NO_ENTRY.
unsigned assignment_stack::before_propagation(unsigned entry) const {
    if (entry == NO_ENTRY || m_trail.empty())
        return NO_ENTRY;
    if (entry >= m_trail.size())
        return trail_size() - 1;
    int cause = m_trail[entry].m_cause;
    if (cause < 0)
        return entry - 1;
    for (unsigned k = entry; k > 0; --k)
        if (m_trail[k - 1].m_cause != cause)
            return k - 1;
    return NO_ENTRY;
}

// Moves at most `steps` entries back along the variable's chain, never past its oldest entry or
// below `limit`.
unsigned assignment_stack::go_back_to(unsigned entry, unsigned limit, unsigned steps) const {
    for (; steps > 0; --steps) {
        unsigned prev = m_trail.at(entry).m_previous;
        if (prev == NO_ENTRY || (limit != NO_ENTRY && prev < limit))
            break;
        entry = prev;
    }
    return entry;
}

unsigned assignment_stack::relax(unsigned entry, const iset& literal) const {
    if (entry == NO_ENTRY)
        return NO_ENTRY;
    // The literal is false after `entry`; walk back while it was already false
    // before each entry. Along a chain the stored domains only grow towards
    // the past, so the test is monotone and we may gallop: jump 1, 3, 7, ...
    // entries at a time, and start again from step 1 after overshooting.
    auto already_false = [&](unsigned e) { return !m_trail[e].m_domain.contains_any_of(literal); };
    unsigned cur = entry;
    if (!already_false(cur))
        return cur;
    unsigned step = 1;
    for (;;) {
        unsigned far = cur;
        unsigned taken = 0;
        while (taken < step && m_trail[far].m_previous != NO_ENTRY) {
            far = m_trail[far].m_previous;
            ++taken;
        }
        if (taken == 0)
            return cur; // the first entry of the chain
        if (already_false(far)) {
            cur = far;
            // Steps grow 1, 3, 7, 15, ...; the cap keeps the doubling from overflowing an unsigned
            // value.
            step = step < 0x3FFFFFFFu ? 2 * step + 1 : 0x7FFFFFFEu;
        } else if (step == 1) {
            // With step 1, `far` is the entry just older than `cur` whose stored domain still
            // contains part of the literal.
            return far;
        } else {
            step = 1;
        }
    }
}

// Walks the chain while the stored domain excludes the literal. With a limit, reaching the chain's
// end or an entry below the limit returns that next entry, which may be NO_ENTRY.
unsigned assignment_stack::relax_before(unsigned entry, const iset& literal, unsigned limit) const {
    if (entry == NO_ENTRY)
        return NO_ENTRY;
    unsigned cur = entry;
    while (!m_trail[cur].m_domain.contains_any_of(literal)) {
        unsigned next = m_trail[cur].m_previous;
        if (limit != NO_ENTRY && (next == NO_ENTRY || next < limit))
            return next;
        if (next == NO_ENTRY)
            break;
        cur = next;
    }
    return entry;
}

unsigned assignment_stack::nth_modification(unsigned n,
                                            const std::vector<implication_node>& nodes) const {
    // When n is the last position, a linear scan for the latest entry replaces the selection.
    if (n + 1 == nodes.size()) {
        unsigned latest = nodes[0].m_modification;
        for (const implication_node& node : nodes)
            if (is_earlier_modification(latest, node.m_modification))
                latest = node.m_modification;
        return latest;
    }
    // The static scratch vector keeps its storage from one call to the next; nth_element orders it
    // by is_earlier_modification, so position n holds the n-th earliest entry.
    static std::vector<unsigned> entries;
    entries.clear();
    for (const implication_node& node : nodes)
        entries.push_back(node.m_modification);
    auto nth = entries.begin() + n;
    std::nth_element(entries.begin(), nth, entries.end(), is_earlier_modification);
    return *nth;
}

// A single node gives level 0. For nodes earlier than the n-th modification, each entry is relaxed
// with its literal, and the latest result decides the returned level.
unsigned assignment_stack::asserting_level_of_nth(unsigned n,
                                                  const std::vector<implication_node>& nodes,
                                                  const std::vector<iset>& literals) const {
    if (nodes.empty())
        throw_out_of_range("Can't pass an empty vector to asserting_level(variables)");
    if (nodes.size() == 1)
        return 0;
    unsigned e = nth_modification(n, nodes);
    unsigned m = NO_ENTRY;
    if (e != NO_ENTRY) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            unsigned entry = nodes[i].m_modification;
            if (!is_earlier_modification(entry, e))
                continue;
            // relax never returns an entry later than its argument.
            if (!is_earlier_modification(m, entry))
                continue;
            unsigned r = relax(entry, literals.at(i));
            if (is_earlier_modification(m, r))
                m = r;
        }
    }
    return decision_level_of(m);
}

// Collects the cause of each trail entry whose cause is at least `first`, in trail order and with
// repeats kept.
std::vector<unsigned> assignment_stack::get_busy_constraints(unsigned first) const {
    std::vector<unsigned> busy;
    for (std::size_t i = 0; i < m_trail.size(); ++i) {
        const int cause = m_trail[i].m_cause;
        if (cause >= 0 && static_cast<unsigned>(cause) >= first)
            busy.push_back(static_cast<unsigned>(cause));
    }
    return busy;
}

// ---------------------------------------------------------------------------
// Saved values, names, validation

void assignment_stack::forget_previously_assigned_var_values() {
    // Resets the saved values so they record only the variables that are singleton now.
    if (m_saved_values.empty())
        return;
    for (unsigned v = 0; v < var_count(); ++v) {
        const iset& d = m_variables[v].m_domain;
        m_saved_values[v] = is_singleton(d) ? std::make_pair(true, d.min())
                                            : std::make_pair(false, 0);
    }
}

void assignment_stack::print_var_name(std::ostream& os, unsigned var) const {
    const std::string& name = m_names.at(var);
    // Unnamed variables print as V followed by their index.
    if (name.empty())
        os << 'V' << var;
    else
        os << name;
}

void assignment_stack::print_singleton_variables(std::ostream& os) const {
    if (m_constants.empty())
        return;
    os << "Singletons: ";
    const char* separator = "";
    for (const auto& [value, var] : m_constants) {
        os << separator;
        print_var_name(os, var);
        os << '=' << value;
        separator = ", ";
    }
}

bool assignment_stack::validate() const {
    if (m_saved_values.size() != m_variables.size())
        throw std::runtime_error("inconsistent m_previously_assigned_value.size()");
    for (unsigned v = 0; v < var_count(); ++v)
        validate_var_state(v);
    return true;
}

// Any singleton domain must have its value recorded in m_saved_values; otherwise the variable is
// reported by index and name.
void assignment_stack::validate_var_state(unsigned var) const {
    const iset& d = m_variables.at(var).m_domain;
    if (!is_singleton(d) || m_saved_values.at(var).first)
        return;
    std::ostringstream text;
    text << "(var_index=" << var << ") ";
    print_var_name(text, var);
    text << ", " << d << " is singleton, but its assignment was not recorded";
    throw std::runtime_error(text.str());
}

} // namespace qarn
