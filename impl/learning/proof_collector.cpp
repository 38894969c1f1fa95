// The proof collectors: one that records nothing, and one that records every
// derivation and walks it back from the final conflict for its visitors (the
// printer and the checker here, the interpolant builder elsewhere).
#include "impl/learning/proof_collector.h"

#include <algorithm>

#include "impl/engine/solver.h"
#include "impl/support/errors.h"

namespace qarn {

bool proof_collector_dummy::want_proof() const {
    return false;
}

void proof_collector_dummy::name_conflict_clause(unsigned) {}

// The rule is destroyed on return.
void proof_collector_dummy::record_conflict(unsigned, const std::vector<iset>&,
                                            std::unique_ptr<explanation_rule>) {}

void proof_collector_dummy::record_resolution(unsigned, const std::vector<iset>&, int,
                                              std::unique_ptr<explanation_rule>) {}

void proof_collector_dummy::pop_resolution_entry() {}

void proof_collector_dummy::save_clause(unsigned, const clause_data&) {}

void proof_collector_dummy::prepare_to_print() {}

const char* proof_collector_dummy::missing_proof() const {
    return nullptr;
}

void proof_collector_dummy::print_proof(std::ostream&) const {
    throw_runtime_error("solver::generate_proofs() was not called, no proof available");
}

void proof_collector_dummy::traverse_proof(proof_visitor&) const {}

} // namespace qarn

// ---------------------------------------------------------------------------
// The recording collector

namespace qarn {

proof_collector::proof_collector(const solver& owner) : m_solver(owner) {}

bool proof_collector::want_proof() const {
    return true;
}

// The code assumes names run consecutively from the first one seen: name k lives in slot k -
// m_first_name, and each slot holds the entry where that conflict's derivation begins, as set by
// the latest record_conflict. derivation_range and traverse_proof both index by this offset.
void proof_collector::name_conflict_clause(unsigned constraint) {
    if (m_conflict_names.empty())
        m_first_name = constraint;
    m_conflict_names.push_back(m_conflict_start);
}

// A non-negative entry id names a solver clause, whose literals can be read back later, so its
// rule is dropped. Any other constraint gets an explanation record and the entry id ~index: index
// 0 becomes -1 and index 2 becomes -3. The sign alone tells the two kinds apart.
void proof_collector::append_entry(unsigned constraint, const std::vector<iset>& sets,
                                   unsigned variable, std::unique_ptr<explanation_rule> rule) {
    if (m_solver.is_clause(constraint)) {
        m_entries.push_back({static_cast<int>(constraint), variable});
        return;
    }
    explanation_record record{constraint, std::move(rule), {}};
    // With a rule, get_clause rebuilds the sets from it when needed, so the sets are copied only
    // when no rule is given.
    if (!record.rule)
        record.sets = sets;
    m_explanations.push_back(std::move(record));
    m_entries.push_back({~static_cast<int>(m_explanations.size() - 1), variable});
}

void proof_collector::record_conflict(unsigned constraint, const std::vector<iset>& sets,
                                      std::unique_ptr<explanation_rule> rule) {
    // The conflict entry opens a new derivation. Its NO_VARIABLE marker is where derivation_range
    // stops the previous one.
    m_conflict_start = static_cast<unsigned>(m_entries.size());
    append_entry(constraint, sets, NO_VARIABLE, std::move(rule));
}

void proof_collector::record_resolution(unsigned constraint, const std::vector<iset>& sets,
                                        int variable, std::unique_ptr<explanation_rule> rule) {
    append_entry(constraint, sets, static_cast<unsigned>(variable), std::move(rule));
}

// Undoes the latest record. The explanation record is dropped only when the entry points at the
// last one, so earlier records keep their indices and ids already handed out stay valid.
void proof_collector::pop_resolution_entry() {
    if (m_entries.empty())
        return;
    const int id = m_entries.back().id;
    m_entries.pop_back();
    if (id < 0 && static_cast<unsigned>(~id) + 1 == m_explanations.size())
        m_explanations.pop_back();
}

void proof_collector::save_clause(unsigned id, const clause_data& clause) {
    // A learned clause never changes: one copy per id serves every walk
    // (live prerequisites are offered again at every erasure).
    if (id >= m_saved_ids.size())
        m_saved_ids.resize(id + 1, false);
    // m_saved_ids is a flag per id, grown with false on demand. A second save of the same id is
    // ignored, so each id has at most one saved copy.
    if (m_saved_ids[id])
        return;
    m_saved_ids[id] = true;
    m_saved_clauses.push_back({id, clause});
}

// This must run before saved clauses are looked up, because find_saved_clause binary-searches the
// list by id. The narrowings' explanation records are added only on the first call, so repeated
// calls do not duplicate them.
void proof_collector::prepare_to_print() {
    if (!m_narrowings_named) {
        // Each narrowing a model constraint shows is an explanation of it.
        m_narrowings_named = true;
        const std::vector<solver::model_narrowing>& narrowings = m_solver.model_narrowings();
        // A slot stays 0 for a narrowing without a constraint. A complemented index is always
        // negative, so 0 can stand for "not shown", and latest_shown skips such slots.
        m_narrowing_ids.assign(narrowings.size(), 0);
        for (std::size_t i = 0; i < narrowings.size(); ++i) {
            if (narrowings[i].constraint == solver::NO_CONSTRAINT)
                continue;
            // The rule is null, so the narrowing's clause is stored as the record's sets and read
            // back by get_clause.
            m_explanations.push_back({narrowings[i].constraint, nullptr, narrowings[i].clause});
            m_narrowing_ids[i] = ~static_cast<int>(m_explanations.size() - 1);
        }
    }
    // Clauses saved under one id are ordered by their variables; the sets
    // (which may hold billions of values) are not compared.
    auto variable_less = [](const literal_data& a, const literal_data& b) {
        return a.variable < b.variable;
    };
    // Sorting by id first gives the order that the lower_bound in find_saved_clause depends on.
    std::stable_sort(m_saved_clauses.begin(), m_saved_clauses.end(),
                     [&](const saved_clause& a, const saved_clause& b) {
                         if (a.id != b.id)
                             return a.id < b.id;
                         return std::lexicographical_compare(a.clause.begin(), a.clause.end(),
                                                             b.clause.begin(), b.clause.end(),
                                                             variable_less);
                     });
}

// Returns the saved copy for id, or null if none exists. This is only correct after
// prepare_to_print has sorted the list.
const clause_data* proof_collector::find_saved_clause(unsigned id) const {
    auto it = std::lower_bound(m_saved_clauses.begin(), m_saved_clauses.end(), id,
                               [](const saved_clause& s, unsigned key) { return s.id < key; });
    return it != m_saved_clauses.end() && it->id == id ? &it->clause : nullptr;
}

bool proof_collector::is_explanation_clause(int id) const {
    // Complementing maps -1 to 0, -2 to 1 and so on. A non-negative id complements to a negative
    // int, which becomes at least 2^31 when cast to unsigned and so fails the test. A fresh id
    // from traverse_proof complements to explanation_count() or more.
    return static_cast<unsigned>(~id) < m_explanations.size();
}

const proof_collector::explanation_record& proof_collector::get_explanation_data(int id) const {
    // at() throws std::out_of_range for any id that has no explanation record.
    return m_explanations.at(static_cast<unsigned>(~id));
}

unsigned proof_collector::get_constraint_explained_by(int id) const {
    return get_explanation_data(id).constraint;
}

// For a live clause, the i-th literal set is paired with the i-th variable of its connectivity
// record. An erased clause is read from its saved copy instead, and a missing copy throws.
void proof_collector::get_solver_clause(unsigned c, clause_data& out) const {
    out.clear();
    if (!m_solver.propagator(c)) {
        // An erased learned clause: its copy was saved before the erasure.
        const clause_data* saved = find_saved_clause(c);
        if (!saved)
            throw_runtime_error("Can't find this constraint_it");
        out = *saved;
        return;
    }
    if (!m_solver.is_clause(c))
        throw_runtime_error("proof_collector::get_solver_clause(): not a clause");
    const std::vector<iset>& literals = m_solver.clause_literals(c);
    const constraint_connectivity_info& record = m_solver.record(c);
    out.reserve(literals.size());
    for (unsigned i = 0; i < literals.size(); ++i)
        out.emplace_back(record.variable(i), literals[i]);
}

// Lists the constraint's variables with empty value sets, in the positional order get_clause fills
// from an explanation. An erased constraint falls back to the variables of its saved copy.
void proof_collector::get_constraint_variables(unsigned c, clause_data& out) const {
    out.clear();
    if (m_solver.propagator(c)) {
        for (unsigned v : m_solver.record(c).variables())
            out.emplace_back(v, iset());
        return;
    }
    const clause_data* saved = find_saved_clause(c);
    if (!saved)
        throw_runtime_error("Can't find this constraint_it");
    for (const literal_data& literal : *saved)
        out.emplace_back(literal.variable, iset());
}

// Non-negative ids read a solver clause. Negative ids read an explanation record, whose sets fill
// the constraint's variables by position. Fresh intermediate ids are rejected, since their clauses
// exist only during a walk.
void proof_collector::get_clause(int id, clause_data& out) const {
    if (id >= 0) {
        get_solver_clause(static_cast<unsigned>(id), out);
        return;
    }
    if (!is_explanation_clause(id))
        throw_runtime_error(
            "proof_collector::get_clause(): non-explanation intermediate constraints are not "
            "supported");
    const explanation_record& record = get_explanation_data(id);
    get_constraint_variables(record.constraint, out);
    const std::vector<iset>* sets = &record.sets;
    std::vector<iset> derived;
    // A rule rebuilds its sets on every call; nothing is cached in the record.
    if (record.rule) {
        record.rule->get_explanation(derived);
        sets = &derived;
    }
    // Sets beyond the variable count are ignored. Variables beyond the set count keep empty values
    // and are removed below.
    const std::size_t n = std::min(out.size(), sets->size());
    for (std::size_t i = 0; i < n; ++i)
        out[i].values = (*sets)[i];
    // Empty literals go; the last literal fills the gap.
    for (std::size_t i = out.size(); i-- > 0;) {
        // Walking backwards means the literal moved in from the end has already been checked and
        // is non-empty. Example: [x:A, y:{}, z:B, w:{}] pops w at i=3, keeps z at i=2, then moves
        // z into slot 1, leaving [x:A, z:B].
        if (!out[i].values.empty())
            continue;
        if (i + 1 != out.size())
            out[i] = std::move(out.back());
        out.pop_back();
    }
}

// Resolves on v over set-valued literals. Each clause's literals on v are merged into a and b,
// every other literal is carried over, and v keeps only the values both sides allow. Example: c1 =
// [x:{1,2}, y:{3}] and c2 = [x:{2,5}] on x give y:{3} and x:{2}. Disjoint sets drop x entirely.
void proof_collector::resolve(const clause_data& c1, const clause_data& c2, unsigned v,
                              clause_data& out) {
    iset a, b;
    out.clear();
    out.reserve(c1.size() + c2.size());
    for (const literal_data& literal : c1) {
        if (literal.variable == v)
            a.insert_all_of(literal.values);
        else
            out.push_back(literal);
    }
    for (const literal_data& literal : c2) {
        if (literal.variable == v)
            b.insert_all_of(literal.values);
        else
            out.push_back(literal);
    }
    out.canonicalize();
    a.intersect(b);
    if (!a.empty())
        out.emplace_back(v, std::move(a));
}

// A derivation runs from its conflict entry up to, but not including, the next NO_VARIABLE entry,
// or to the end. A derivation with no resolution step therefore has end = begin + 1. at() throws
// for a name never given.
void proof_collector::derivation_range(unsigned name, std::size_t& begin, std::size_t& end) const {
    begin = m_conflict_names.at(name - m_first_name);
    end = begin + 1;
    while (end < m_entries.size() && m_entries[end].variable != NO_VARIABLE)
        ++end;
}

int proof_collector::resolved_id(int id) const {
    // A learned clause whose derivation has no step is the clause of its
    // conflict: the walk names that clause in its place, so a checker
    // compares the two and an interpolant takes the conflict's side.
    const unsigned names = static_cast<unsigned>(m_conflict_names.size());
    // Follows chains of such derivations. If name 12's only entry is learned clause 9, and 9's
    // only entry is clause 4, then 12 resolves to 4. A real resolution step, or an entry naming
    // itself, stops the chain.
    while (id >= 0 && static_cast<unsigned>(id) >= m_first_name &&
           static_cast<unsigned>(id) - m_first_name < names) {
        std::size_t begin = 0, end = 0;
        derivation_range(static_cast<unsigned>(id), begin, end);
        if (end != begin + 1 || m_entries[begin].id == id)
            break;
        id = m_entries[begin].id;
    }
    return id;
}

void proof_collector::visit_derivation(unsigned name, bool root, int& fresh,
                                       proof_visitor& visitor) const {
    std::size_t begin = 0, end = 0;
    derivation_range(name, begin, end);
    // The visitor is given the resolved id, but the literals are read from the entry as recorded.
    // A checker holding the resolved id's clause therefore compares the two.
    int current_id = resolved_id(m_entries[begin].id);
    clause_data current, other, resolvent;
    if (is_explanation_clause(current_id))
        visitor.visit_explanation(current_id);
    get_clause(m_entries[begin].id, current);
    for (std::size_t i = begin + 1; i < end; ++i) {
        const resolution_entry& entry = m_entries[i];
        const int id = resolved_id(entry.id);
        // Intermediate resolvents take fresh negative ids, counting down. The last step's
        // resolvent takes the learned clause's own name, so derivations that use it later refer to
        // an id already seen.
        const int new_id = i + 1 < end ? fresh-- : static_cast<int>(name);
        if (is_explanation_clause(id))
            visitor.visit_explanation(id);
        get_clause(entry.id, other);
        resolve(current, other, entry.variable, resolvent);
        visitor.visit_resolution(entry.variable, current_id, current, id, other, new_id,
                                 resolvent);
        current.swap(resolvent);
        current_id = new_id;
    }
    if (!root)
        return;
    // The final clause is false on the domains the search began with:
    // resolving each of its literals away with its variable's initial
    // domain (after its narrowings) leaves [].
    initial_walk walk{visitor, fresh};
    // Each discharge removes current's literal on v, either through a narrowing lemma or by
    // erasing it against a domain. The loop therefore ends at the empty clause.
    while (!current.empty()) {
        const unsigned v = current.back().variable;
        discharge(v, m_solver.last_model_narrowing(v), current, current_id, walk);
    }
    // These flags accumulate over the whole traversal, are reset by traverse_proof, and are read
    // by missing_proof.
    m_missing_narrowing = m_missing_narrowing || walk.missing;
    m_narrowing_too_long =
        m_narrowing_too_long || walk.too_long || walk.narrowing_steps > MAX_NARROWING_STEPS;
}

// A variable narrowed while the model was built starts from its declared domain, and its
// narrowings are derived separately. Any other variable uses the assignment's domain at NO_ENTRY.
const iset& proof_collector::initial_domain(unsigned v) const {
    if (m_solver.last_model_narrowing(v) != NO_ENTRY)
        return *m_solver.declared_domain(v);
    return m_solver.assignment().var_domain_after_modification(v, NO_ENTRY);
}

namespace {

// Returns end() when the clause has no literal on v. Callers that dereference the result rely on
// such a literal being present.
clause_data::iterator literal_on(clause_data& clause, unsigned v) {
    return std::find_if(clause.begin(), clause.end(),
                        [v](const literal_data& l) { return l.variable == v; });
}

} // namespace

// Steps back along previous links past narrowings without an explanation id: those with no
// constraint, or those added after prepare_to_print named them. Returns the newest narrowing that
// has an id, or NO_ENTRY.
unsigned proof_collector::latest_shown(unsigned narrowing) const {
    while (narrowing != NO_ENTRY &&
           (narrowing >= m_narrowing_ids.size() || m_narrowing_ids[narrowing] == 0))
        narrowing = m_solver.model_narrowings()[narrowing].previous;
    return narrowing;
}

// Precondition: current holds a literal on v. If a shown narrowing exists and the literal still
// allows a value of v's starting domain, the narrowing's lemma is derived and resolved in, and the
// function returns if that removed v. Otherwise the literal is resolved away against a domain as
// an initial resolution.
void proof_collector::discharge(unsigned v, unsigned narrowing, clause_data& current,
                                int& current_id, initial_walk& walk) const {
    const iset* domain = &initial_domain(v);
    clause_data resolvent;
    narrowing = latest_shown(narrowing);
    if (narrowing != NO_ENTRY && literal_on(current, v)->values.contains_any_of(*domain) &&
        walk.can_derive()) {
        clause_data lemma;
        int lemma_id = 0;
        derive_narrowing(narrowing, lemma, lemma_id, walk);
        resolve(current, lemma, v, resolvent);
        const int new_id = walk.fresh--;
        walk.visitor.visit_resolution(v, current_id, current, lemma_id, lemma, new_id, resolvent);
        ++walk.narrowing_steps;
        current.swap(resolvent);
        current_id = new_id;
        if (literal_on(current, v) == current.end())
            return;
    }
    // The checker rejects an initial resolution whose literal meets the domain, so the missing
    // flag records that this walk cannot be printed as a proof.
    if (literal_on(current, v)->values.contains_any_of(*domain)) {
        // Not shown: the walk goes on with the domain the search began with
        // (no proof is printed from it).
        if (!walk.too_long && walk.narrowing_steps <= MAX_NARROWING_STEPS)
            walk.missing = true;
        domain = &m_solver.assignment().var_domain_after_modification(v, NO_ENTRY);
    }
    // The resolvent is current minus its literal on v, which is exactly what the checker expects
    // to be left.
    resolvent = current;
    resolvent.erase(literal_on(resolvent, v));
    const int new_id = walk.fresh--;
    walk.visitor.visit_initial_resolution(v, *domain, current_id, current, new_id, resolvent);
    current.swap(resolvent);
    current_id = new_id;
}

void proof_collector::derive_narrowing(unsigned n, clause_data& out, int& out_id,
                                       initial_walk& walk) const {
    // Each nested derivation is a frame on the stack: deep chains of
    // narrowings are cut off (and no proof is printed) before it runs out.
    struct nesting {
        // depth refers to walk.depth itself. It is increased on entry and decreased when the frame
        // unwinds, including when an exception is thrown.
        std::size_t& depth;
        explicit nesting(std::size_t& d) : depth(++d) {}
        ~nesting() { --depth; }
    } nested(walk.depth);
    // n must have an explanation id, as latest_shown guarantees for both callers.
    const solver::model_narrowing& narrowing = m_solver.model_narrowings()[n];
    const int id = m_narrowing_ids[n];
    walk.visitor.visit_explanation(id);
    // narrowing_steps counts each explanation and resolution this derivation adds, and is compared
    // with MAX_NARROWING_STEPS.
    ++walk.narrowing_steps;
    get_clause(id, out);
    out_id = id;
    // The other parameters' literals are false on their domains then.
    const std::vector<unsigned>& params = m_solver.record(narrowing.constraint).variables();
    // Each other parameter's literal is discharged against the narrowing in effect for that
    // parameter, removing those literals one at a time.
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i] != narrowing.var && literal_on(out, params[i]) != out.end())
            discharge(params[i], narrowing.parameter_narrowings[i], out, out_id, walk);
    const unsigned previous = latest_shown(narrowing.previous);
    // The previous shown narrowing of the same variable is derived recursively and resolved in on
    // narrowing.var. walk.can_derive() cuts this chain short.
    if (previous == NO_ENTRY || !walk.can_derive())
        return;
    clause_data lemma, resolvent;
    int lemma_id = 0;
    derive_narrowing(previous, lemma, lemma_id, walk);
    resolve(out, lemma, narrowing.var, resolvent);
    const int new_id = walk.fresh--;
    walk.visitor.visit_resolution(narrowing.var, out_id, out, lemma_id, lemma, new_id, resolvent);
    ++walk.narrowing_steps;
    out.swap(resolvent);
    out_id = new_id;
}

// Walks learned clauses depth-first with an explicit stack, starting from the root, which is the
// last name. Each derivation is visited once, after every learned clause it uses.
void proof_collector::traverse_proof(proof_visitor& visitor) const {
    if (m_entries.empty() || m_conflict_names.empty())
        throw_runtime_error("No unsatisfiability record available");
    const unsigned names = static_cast<unsigned>(m_conflict_names.size());
    const unsigned root = m_first_name + names - 1;
    std::vector<bool> visited(names, false);
    // A learned constraint (by name) and the next entry of its derivation
    // to look at; learned clauses used by a derivation are walked before it.
    struct pending {
        unsigned name;
        std::size_t next;
        std::size_t end;
    };
    std::vector<pending> stack;
    auto push = [&](unsigned name) {
        visited[name - m_first_name] = true;
        std::size_t begin = 0, end = 0;
        derivation_range(name, begin, end);
        stack.push_back({name, begin, end});
    };
    // Fresh ids start at -explanation_count()-1, below every explanation id, and count down from
    // there.
    int fresh = -static_cast<int>(explanation_count()) - 1;
    m_missing_narrowing = m_narrowing_too_long = false;
    push(root);
    while (!stack.empty()) {
        pending& top = stack.back();
        bool descended = false;
        while (top.next < top.end) {
            // Only ids inside the name range are learned clauses with their own derivation. Solver
            // clauses and explanation ids need no descent.
            const int id = m_entries[top.next++].id;
            if (id >= 0 && static_cast<unsigned>(id) >= m_first_name &&
                static_cast<unsigned>(id) - m_first_name < names &&
                !visited[static_cast<unsigned>(id) - m_first_name]) {
                // push may reallocate the stack and invalidate top, so the scan stops here and the
                // outer loop fetches the new top.
                push(static_cast<unsigned>(id));
                descended = true;
                break;
            }
        }
        if (descended)
            continue;
        const unsigned name = top.name;
        stack.pop_back();
        // Every entry has been scanned, so each learned clause this derivation uses was visited
        // before it.
        visit_derivation(name, name == root, fresh, visitor);
    }
}

namespace {

// Finds whether a walk uses a model constraint posted with a fixed value in
// place of a variable.
class fixed_value_use_visitor : public proof_visitor {
public:
    explicit fixed_value_use_visitor(const proof_collector& collector) : m_collector(collector) {}
    void visit_explanation(int id) override {
        // The explained constraint's id is what uses_fixed_value is asked about.
        note(static_cast<int>(m_collector.get_constraint_explained_by(id)));
    }
    void visit_resolution(unsigned, int id1, const clause_data&, int id2, const clause_data&, int,
                          const clause_data&) override {
        note(id1);
        note(id2);
    }
    void visit_initial_resolution(unsigned, const iset&, int id1, const clause_data&, int,
                                  const clause_data&) override {
        note(id1);
    }
    bool found = false;

private:
    void note(int id) {
        // Only non-negative ids are tested; fresh and explanation ids are skipped.
        found = found || (id >= 0 && m_collector.owner().uses_fixed_value(static_cast<unsigned>(id)));
    }
    const proof_collector& m_collector;
};

} // namespace

const char* proof_collector::missing_proof() const {
    // A full traversal, which also recomputes the narrowing flags, runs only when narrowings
    // exist. Reasons are checked in a fixed order, so a fixed-value use is reported ahead of a
    // missing or too-long narrowing.
    if (m_entries.empty() || m_conflict_names.empty() || m_solver.model_narrowings().empty())
        return nullptr;
    fixed_value_use_visitor walker(*this);
    traverse_proof(walker);
    if (walker.found)
        return "the refutation uses a constraint the model builder posted with a fixed value in "
               "place of a variable";
    if (m_missing_narrowing)
        return "the refutation needs a domain narrowed while the model was built, which no "
               "model constraint shows";
    if (m_narrowing_too_long)
        return "deriving the domains narrowed while the model was built takes too many steps";
    return nullptr;
}

void proof_collector::print_proof(std::ostream& os) const {
    proof_print_visitor printer(os, *this);
    traverse_proof(printer);
}

void proof_collector::print_explanation(std::ostream& os, int id) const {
    proof_print_visitor printer(os, *this);
    // Prints one explanation record in the printer's format, without walking any derivation.
    printer.visit_explanation(id);
}

// ---------------------------------------------------------------------------
// Printing

proof_print_visitor::proof_print_visitor(std::ostream& os, const proof_collector& collector)
    : m_os(os), m_collector(collector) {}

void proof_print_visitor::print_clause(int id, const clause_data& clause) {
    // Every clause is printed as "[id] " followed by its literals, so steps can be matched up by
    // id.
    m_os << '[' << id << "] ";
    clause.print(m_os, m_collector.owner().assignment().print_strategy());
}

void proof_print_visitor::print_variable(unsigned variable) {
    m_os << variable_printer{&m_collector.owner().assignment().print_strategy(), variable};
}

void proof_print_visitor::visit_explanation(int id) {
    const solver& s = m_collector.owner();
    const proof_collector::explanation_record& record = m_collector.get_explanation_data(id);
    // A record with a rule prints that rule over the constraint's variables, then ": ", before the
    // constraint itself.
    if (record.rule) {
        std::vector<unsigned> vars;
        s.get_constraint_variables(record.constraint, vars);
        m_os << "rule ";
        record.rule->print(m_os, s.assignment().print_strategy(), vars);
        m_os << ": ";
    }
    s.print_constraint(m_os, record.constraint);
    m_os << "\nconsequent: ";
    clause_data clause;
    m_collector.get_clause(id, clause);
    print_clause(id, clause);
    m_os << "\n\n";
}

void proof_print_visitor::visit_resolution(unsigned variable, int id1, const clause_data& clause1,
                                           int id2, const clause_data& clause2, int id3,
                                           const clause_data& resolvent) {
    m_os << "resolve[";
    print_variable(variable);
    m_os << "] ";
    print_clause(id1, clause1);
    m_os << " with ";
    print_clause(id2, clause2);
    m_os << "\nconsequent: ";
    print_clause(id3, resolvent);
    m_os << "\n\n";
}

void proof_print_visitor::visit_initial_resolution(unsigned variable, const iset& initial_domain,
                                                   int id1, const clause_data& clause1, int id2,
                                                   const clause_data& resolvent) {
    m_os << "resolve[";
    print_variable(variable);
    m_os << "] ";
    print_clause(id1, clause1);
    m_os << " with initial domain (";
    print_variable(variable);
    // A single-value domain prints as x=v; any other domain prints as x:{...}.
    if (initial_domain.size() == 1)
        m_os << '=' << initial_domain;
    else
        m_os << ":{" << initial_domain << '}';
    m_os << ")\nconsequent: ";
    print_clause(id2, resolvent);
    m_os << "\n\n";
}

// ---------------------------------------------------------------------------
// Checking

proof_checker_visitor::proof_checker_visitor(const proof_collector& collector, std::ostream* os)
    : m_collector(collector), m_os(os) {}

// Marks the proof as failed and returns the message stream. That stream is null when none was
// given, so messages are written only if a stream exists.
std::ostream* proof_checker_visitor::fail() {
    m_ok = false;
    return m_os;
}

// An id's first clause is stored, and every later use must match it. Operands and explanation ids
// are also checked against the collector's own copy. A new resolvent that is not an explanation is
// accepted as given, since this step defines it.
void proof_checker_visitor::remember_clause(int id, const clause_data& clause, bool operand) {
    auto it = m_clauses.find(id);
    if (it != m_clauses.end()) {
        if (!clause.equivalent(it->second))
            if (std::ostream* os = fail())
                *os << "clause[" << id << "] " << "has different literals than previously\n";
        return;
    }
    if (operand || m_collector.is_explanation_clause(id)) {
        clause_data actual;
        m_collector.get_clause(id, actual);
        if (!clause.equivalent(actual))
            if (std::ostream* os = fail())
                *os << "clause[" << id << "] " << "has different literals than passed by "
                    << "the proof algorithm\n";
    }
    m_clauses.emplace(id, clause);
}

// An explanation must explain a model constraint, meaning one below model_constraint_count(). Any
// other operand must be a model constraint itself or an earlier resolvent. Learned clauses qualify
// because their last step is recorded under their name.
void proof_checker_visitor::require_known(int id) {
    const unsigned model = m_collector.owner().model_constraint_count();
    if (m_collector.is_explanation_clause(id)) {
        const unsigned c = m_collector.get_constraint_explained_by(id);
        if (c >= model)
            if (std::ostream* os = fail())
                *os << "clause[" << id << "] explains constraint[" << c
                    << "], which is not a model constraint\n";
        return;
    }
    if ((id >= 0 && static_cast<unsigned>(id) < model) || m_derived.count(id) != 0)
        return;
    if (std::ostream* os = fail())
        *os << "clause[" << id << "] is neither a model constraint nor derived by an earlier "
            << "step\n";
}

void proof_checker_visitor::visit_explanation(int id) {
    clause_data clause;
    // The clause is stored under its id, replacing any earlier copy, so the resolution step that
    // follows is compared against it.
    m_collector.get_clause(id, clause);
    // A model constraint false by itself (a sum whose terms all vanished)
    // refutes the model at once.
    if (clause.empty() &&
        m_collector.get_constraint_explained_by(id) < m_collector.owner().model_constraint_count())
        m_refuted = true;
    m_clauses[id] = std::move(clause);
}

void proof_checker_visitor::visit_resolution(unsigned variable, int id1,
                                             const clause_data& clause1, int id2,
                                             const clause_data& clause2, int id3,
                                             const clause_data& resolvent) {
    // Both operands must be known. The step is then recomputed with the collector's resolve and
    // compared with the resolvent passed in, and an empty resolvent marks the model as refuted.
    require_known(id1);
    require_known(id2);
    remember_clause(id1, clause1, true);
    remember_clause(id2, clause2, true);
    remember_clause(id3, resolvent, false);
    m_derived.insert(id3);
    m_refuted = m_refuted || resolvent.empty();
    clause_data expected;
    proof_collector::resolve(clause1, clause2, variable, expected);
    if (!expected.equivalent(resolvent))
        if (std::ostream* os = fail())
            *os << "Resolution between clause[" << id1 << "] and clause[" << id2
                << "] gave wrong clause[" << id3 << "]\n";
    forget_used(id1);
    forget_used(id2);
}

void proof_checker_visitor::forget_used(int id) {
    // An intermediate resolvent and an explanation record each serve one
    // step of a walk; only learned clauses are met again.
    if (id < 0)
        m_clauses.erase(id);
}

void proof_checker_visitor::visit_initial_resolution(unsigned variable,
                                                     const iset& initial_domain, int id1,
                                                     const clause_data& clause1, int id2,
                                                     const clause_data& resolvent) {
    // The step is valid when clause1's literals on variable allow no value of the initial domain,
    // that domain covers the declared one, and the resolvent is clause1 without variable. Example:
    // [x:{7}, y:{1}] against x's domain {1..5} meets nothing and leaves [y:{1}].
    require_known(id1);
    remember_clause(id1, clause1, true);
    remember_clause(id2, resolvent, false);
    m_derived.insert(id2);
    m_refuted = m_refuted || resolvent.empty();
    iset met;
    clause_data rest;
    for (const literal_data& literal : clause1) {
        if (literal.variable != variable) {
            rest.push_back(literal);
            continue;
        }
        iset values(literal.values);
        values.intersect(initial_domain);
        met.insert_all_of(values);
    }
    const variable_printer name{&m_collector.owner().assignment().print_strategy(), variable};
    const iset* declared = m_collector.owner().declared_domain(variable);
    // A variable with no declared domain also fails here.
    if (!declared || !initial_domain.contains_all_of(*declared))
        if (std::ostream* os = fail())
            *os << "Initial domain of " << name << " does not contain its declared domain\n";
    if (!met.empty())
        if (std::ostream* os = fail())
            *os << "Resolution of clause[" << id1 << "] with initial domain of " << name
                << " does not empty the domain\n";
    if (!rest.equivalent(resolvent))
        if (std::ostream* os = fail())
            *os << "Resolution of clause[" << id1 << "] with initial domain of " << name
                << " is different than passed clause[" << id2 << "]\n";
    forget_used(id1);
}

} // namespace qarn
