// The parser context: declarations, postponed and on-demand constraints,
// the objective, the posting helpers of the constraint kinds and the
// FlatZinc solution printer.
#include "frontends/common/parser_context.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <set>
#include <stdexcept>

#include "impl/model/expression_tree.h"
#include "impl/propagators/element_propagators.h"
#include "impl/propagators/equal_propagator.h"

namespace qarn {

namespace parser_context_detail {

// On-demand definitions nest at most this deep, and a definition is copied
// into a use only up to this many nodes; beyond either the variable itself is
// used, which its own tie to the definition keeps sound. Without the limits a
// long chain of definitions recursed as deep as the chain, and definitions
// that use each other twice grew exponentially.
constexpr unsigned MAX_DEFINITION_DEPTH = 32;
constexpr unsigned MAX_DEFINITION_NODES = 256;

// Whether expr has more than `limit` nodes (walked without recursion).
bool larger_than(const xcsp::AST& expr, unsigned limit) {
    // Depth-first with an explicit stack, and it stops as soon as the count passes the limit, so a
    // huge tree costs at most limit+1 visits. Null arguments are neither pushed nor counted.
    // Example: with limit 2, mul(add(a,b),c) returns true at the third node popped.
    std::vector<const xcsp::AST*> work{&expr};
    unsigned count = 0;
    while (!work.empty()) {
        const xcsp::AST* e = work.back();
        work.pop_back();
        if (++count > limit)
            return true;
        for (int i = 0; i < e->nbArg(); ++i)
            if (const xcsp::AST* a = e->getArg(i))
                work.push_back(a);
    }
    return false;
}

// Linear scan by name only; the annotation's arguments are ignored, so any form of the annotation
// counts.
bool has_annotation(const parser_context::annotation_list& list, const char* name) {
    for (const auto& a : list)
        if (a.name == name)
            return true;
    return false;
}

void erase_annotation(parser_context::annotation_list& list, const char* name) {
    // The erase-remove idiom drops every annotation with that name, not only the first.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [name](const parser_context::annotation_type& a) {
                                  return a.name == name;
                              }),
               list.end());
}

} // namespace parser_context_detail

using namespace parser_context_detail;

// ---- argument kinds and annotations

parser_context::argument_list parser_context::clone_arguments(const argument_list& args) {
    // Deep copy through each argument's own clone. Null entries stay null, so positions keep
    // matching the original list.
    argument_list copy;
    copy.reserve(args.size());
    for (const auto& a : args)
        copy.push_back(a ? a->clone() : nullptr);
    return copy;
}

parser_context::annotation_type::annotation_type(const annotation_type& other)
    : name(other.name),
      arguments(other.arguments ? std::make_unique<argument_list>(clone_arguments(*other.arguments))
                                : nullptr) {}

parser_context::annotation_type&
parser_context::annotation_type::operator=(const annotation_type& other) {
    // The copy is built before *this is touched, so a throw while cloning the arguments leaves
    // this object as it was. The self-check skips copying an object onto itself.
    if (this != &other) {
        annotation_type copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::unique_ptr<parser_context::argument_type> parser_context::var_argument::clone() const {
    return std::make_unique<var_argument>(value);
}

std::unique_ptr<parser_context::argument_type> parser_context::array_argument::clone() const {
    return std::make_unique<array_argument>(values);
}

parser_context::ast_argument::ast_argument(std::unique_ptr<xcsp::AST> e) : expr(std::move(e)) {}
parser_context::ast_argument::~ast_argument() = default;

std::unique_ptr<parser_context::argument_type> parser_context::ast_argument::clone() const {
    // The clone owns its own copy of the expression tree; a null expression stays null.
    return std::make_unique<ast_argument>(expr ? deep_copy(*expr) : nullptr);
}

parser_context::ast_array_argument::ast_array_argument() = default;
parser_context::ast_array_argument::~ast_array_argument() = default;

std::unique_ptr<parser_context::argument_type> parser_context::ast_array_argument::clone() const {
    auto copy = std::make_unique<ast_array_argument>();
    copy->exprs.reserve(exprs.size());
    for (const auto& e : exprs)
        copy->exprs.push_back(e ? deep_copy(*e) : nullptr);
    return copy;
}

std::unique_ptr<parser_context::argument_type> parser_context::annotation_argument::clone() const {
    return std::make_unique<annotation_argument>(annotation);
}

std::unique_ptr<parser_context::argument_type>
parser_context::array_dimension_argument::clone() const {
    return std::make_unique<array_dimension_argument>(ranges);
}

// Prints the symbol the way it was declared: the name, followed by [1..n] for an array of n
// elements.
void parser_context::symbol_info::print(std::ostream& os, const std::string& name) const {
    os << name;
    if (is_array)
        os << "[1.." << values.size() << "]";
}

// Prints file:line:column, leaving out the file when the position has none.
std::ostream& operator<<(std::ostream& os, const parser_context::position_point& p) {
    if (p.file)
        os << *p.file;
    return os << ':' << p.line << ':' << p.column;
}

unsigned parser_context::var_or_value::to_id(parser_context& ctx) const {
    // Constants are requested with fresh set to false, unlike make_unique_vars, which asks for a
    // fresh variable for each repeat.
    return is_constant() ? ctx.singleton_var(value, false) : var;
}

// ---- construction

parser_context::parser_context(solver& s, const scanner_methods& scanner,
                               table_propagator_base::memory_manager& tables, std::istream* input,
                               std::string file_name)
    : m_input(input), m_file_name(std::move(file_name)), m_builder(s), m_solver(s),
      m_scanner_methods(scanner), m_tables(tables) {
    // Default is on; the solver classes reset it from their options after the context is built.
    m_builder.detect_all_different(true);
    // A null input is allowed. Otherwise whitespace skipping is turned off, so formatted character
    // reads on the stream also return blanks and newlines.
    if (m_input)
        m_input->unsetf(std::ios::skipws);
    // Paired with destroy_scanner in the destructor.
    m_scanner_methods.start_scanner(*this);
}

parser_context::~parser_context() { m_scanner_methods.destroy_scanner(*this); }

// ---- declarations

bool parser_context::redefined(std::ostream& os, const named_position& name,
                               const unsigned* size) const {
    // On a clash, prints the new name (with [1..size] when an array size is given) and the
    // position where the existing symbol was declared. Callers treat true as failure.
    const auto it = m_symbols.find(name.first);
    if (it == m_symbols.end())
        return false;
    os << name.second << ": redefinition of " << name.first;
    if (size)
        os << "[1.." << *size << "]";
    os << "\n" << it->second.position << ": ";
    it->second.print(os, it->first);
    os << " was previously defined here\n";
    return true;
}

void parser_context::record_var_name(unsigned v, const std::string& name) {
    // Grows to twice the index plus two, so rising indices do not resize on every call; for
    // example, v=5 on an empty table gives size 12. Unfilled slots stay empty, and symbol_of_var
    // returns null for them.
    if (v >= m_var_names.size())
        m_var_names.resize(2 * static_cast<std::size_t>(v) + 2);
    m_var_names[v] = name;
}

const parser_context::symbol_info* parser_context::symbol_of_var(unsigned v) const {
    // Maps a solver variable back to its symbol through the name recorded for it. Only
    // define_variable's new variables are recorded, so array elements, aliases and constants yield
    // null.
    if (v >= m_var_names.size() || m_var_names[v].empty())
        return nullptr;
    const auto it = m_symbols.find(m_var_names[v]);
    return it == m_symbols.end() ? nullptr : &it->second;
}

parser_context::symbol_info* parser_context::symbol_of_var(unsigned v) {
    // Reuses the const lookup; casting the result back is sound because this object is non-const
    // here.
    return const_cast<symbol_info*>(std::as_const(*this).symbol_of_var(v));
}

bool parser_context::define_variables(std::ostream& os, const iset& domain, const name_list& names,
                                      const var_or_value* initial,
                                      const annotation_list* annotations, element_type type) {
    // Stops at the first name that fails; names before it in the list stay defined.
    for (const auto& name : names)
        if (!define_variable(os, domain, name, initial, annotations, type))
            return false;
    return true;
}

bool parser_context::define_variable(std::ostream& os, iset domain, const named_position& name,
                                     const var_or_value* initial,
                                     const annotation_list* annotations, element_type type) {
    // type is a bit set, and any declaration with the set bit is refused with a message.
    if (type & SET_ELEMENT) {
        os << name.second << ": set variables are unsupported.\n";
        return false;
    }
    if (redefined(os, name, nullptr))
        return false;
    // operator[] inserts the entry; redefined has just confirmed that the name is free.
    symbol_info& symbol = m_symbols[name.first];
    symbol.position = name.second;
    symbol.type = type;
    symbol_info* shared = nullptr;
    // Three cases. With no initial value a new variable is made and recorded under this name. An
    // initial variable is shared, with its domain narrowed to the declared one. An initial
    // constant is stored as it is.
    if (!initial) {
        domain.compact();
        const unsigned v = m_solver.add_var(std::move(domain), name.first.c_str(), false);
        m_solver.declare_var(v);
        record_var_name(v, name.first);
        symbol.values.emplace_back(var_or_value::variable(v));
    } else if (!initial->is_constant()) {
        const unsigned v = initial->var;
        iset d(m_solver.domain(v));
        d.intersect(domain);
        m_solver.set_var_domain(v, std::move(d), -1);
        symbol.values.emplace_back(*initial);
        // Non-null only when v was itself declared under a name. Both symbols then stand for one
        // variable, and their annotations are reconciled below.
        shared = symbol_of_var(v);
    } else {
        // A value outside the declared domain leaves no solution.
        if (!domain.contains(initial->value))
            m_builder.mark_unsat();
        symbol.values.emplace_back(*initial);
    }
    if (annotations) {
        // Intermediate requires both is_defined_var and var_is_introduced. When a constraint
        // defines such a scalar through defines_var, connect_constraint holds that constraint
        // back.
        symbol.is_intermediate = has_annotation(*annotations, "is_defined_var") &&
                                 has_annotation(*annotations, "var_is_introduced");
        symbol.annotations = *annotations;
    }
    // Two names for one variable: intersect_annotations makes them agree.
    if (shared && shared != &symbol)
        intersect_annotations(symbol, *shared);
    return true;
}

void parser_context::intersect_annotations(symbol_info& a, symbol_info& b) {
    // Both stay intermediate only if both were, and is_defined_var survives only where both carry
    // it. Example: if a is intermediate and defined and b is neither, afterwards neither is
    // intermediate and a has lost is_defined_var.
    const bool intermediate = a.is_intermediate && b.is_intermediate;
    a.is_intermediate = b.is_intermediate = intermediate;
    const bool defined_a = has_annotation(a.annotations, "is_defined_var");
    const bool defined_b = has_annotation(b.annotations, "is_defined_var");
    if (defined_a && !defined_b)
        erase_annotation(a.annotations, "is_defined_var");
    if (defined_b && !defined_a)
        erase_annotation(b.annotations, "is_defined_var");
}

bool parser_context::define_arrays(std::ostream& os, const iset& domain, unsigned size,
                                   const name_list& names,
                                   const std::vector<var_or_value>* initial,
                                   const annotation_list* annotations, element_type type) {
    for (const auto& name : names)
        if (!define_array(os, domain, size, name, initial, annotations, type))
            return false;
    return true;
}

bool parser_context::define_array(std::ostream& os, const iset& domain, unsigned size,
                                  const named_position& name,
                                  const std::vector<var_or_value>* initial,
                                  const annotation_list* annotations, element_type type) {
    if (type & SET_ELEMENT) {
        os << name.second << ": set variables are unsupported.\n";
        return false;
    }
    if (redefined(os, name, &size))
        return false;
    symbol_info& symbol = m_symbols[name.first];
    symbol.position = name.second;
    symbol.type = type;
    symbol.is_array = true;
    if (annotations)
        symbol.annotations = *annotations;
    symbol.values.reserve(initial ? std::min<std::size_t>(size, initial->size()) : size);
    for (unsigned i = 0; i < size; ++i) {
        // Elements from the initial list are shared: variables are narrowed to the declared domain
        // and constants are checked against it. Positions past the list's end get new variables
        // named name[i] with a 0-based i; these are not recorded in m_var_names.
        if (initial && i < initial->size()) {
            const var_or_value& e = (*initial)[i];
            if (!e.is_constant()) {
                iset d(m_solver.domain(e.var));
                d.intersect(domain);
                m_solver.set_var_domain(e.var, std::move(d), -1);
            } else if (!domain.contains(e.value)) {
                // A constant outside the declared domain leaves no solution, but parsing carries
                // on.
                m_builder.mark_unsat();
            }
            symbol.values.emplace_back(e);
        } else {
            iset d(domain);
            d.compact();
            const std::string element = name.first + "[" + std::to_string(i) + "]";
            const unsigned v = m_solver.add_var(std::move(d), element.c_str(), false);
            m_solver.declare_var(v);
            symbol.values.emplace_back(var_or_value::variable(v));
        }
    }
    return true;
}

bool parser_context::define_scalar_constant(std::ostream& os, const named_position& name,
                                            int value) {
    if (redefined(os, name, nullptr))
        return false;
    symbol_info& symbol = m_symbols[name.first];
    symbol.position = name.second;
    symbol.type = INT_ELEMENT;
    symbol.values.emplace_back(var_or_value::constant(value));
    return true;
}

bool parser_context::define_array_constant(std::ostream& os, const named_position& name,
                                           const std::vector<int>& values) {
    const unsigned size = static_cast<unsigned>(values.size());
    if (redefined(os, name, &size))
        return false;
    symbol_info& symbol = m_symbols[name.first];
    symbol.position = name.second;
    symbol.type = INT_ELEMENT;
    symbol.is_array = true;
    symbol.values.reserve(values.size());
    for (int v : values)
        symbol.values.emplace_back(var_or_value::constant(v));
    return true;
}

bool parser_context::define_array_set_constant(std::ostream& os, const named_position& name,
                                               const std::vector<iset>& values) {
    const unsigned size = static_cast<unsigned>(values.size());
    if (redefined(os, name, &size))
        return false;
    symbol_info& symbol = m_symbols[name.first];
    symbol.position = name.second;
    // Carries both the int and set bits; print_values renders such elements as braces with runs,
    // and get_const_array_element refuses them.
    symbol.type = INT_ELEMENT | SET_ELEMENT;
    symbol.is_array = true;
    symbol.values.reserve(values.size());
    for (const iset& s : values)
        symbol.values.emplace_back(NO_VARIABLE, s);
    return true;
}

// ---- symbol queries

unsigned parser_context::var_id(const std::string& name) const {
    // Arrays, unknown names and empty symbols give NO_VARIABLE; otherwise the first entry's var is
    // returned as stored.
    const auto it = m_symbols.find(name);
    if (it == m_symbols.end() || it->second.is_array || it->second.values.empty())
        return NO_VARIABLE;
    return it->second.values[0].var;
}

namespace parser_context_detail {

bool constant_of(const parser_context::var_or_set& v, int& value) {
    // A value counts as constant only if it holds no variable and its set has exactly one member.
    // For example, {7} gives 7, while {7,8}, an empty set or a variable give false.
    if (v.var != NO_VARIABLE || v.set.empty() || v.set.size() != 1)
        return false;
    value = v.set.min();
    return true;
}

} // namespace parser_context_detail

// Set-typed symbols are rejected even when their set has one member.
bool parser_context::get_constant(const std::string& name, int& value) const {
    const auto it = m_symbols.find(name);
    if (it == m_symbols.end() || it->second.is_array || (it->second.type & SET_ELEMENT) ||
        it->second.values.empty())
        return false;
    return constant_of(it->second.values[0], value);
}

// i is a 0-based index into the stored elements; an unknown name, a scalar or an index out of
// range gives NO_VARIABLE.
unsigned parser_context::array_element_id(const std::string& name, std::size_t i) const {
    const auto it = m_symbols.find(name);
    if (it == m_symbols.end() || !it->second.is_array || i >= it->second.values.size())
        return NO_VARIABLE;
    return it->second.values[i].var;
}

bool parser_context::get_const_array_element(const std::string& name, std::size_t i,
                                             int& value) const {
    const auto it = m_symbols.find(name);
    if (it == m_symbols.end() || !it->second.is_array || (it->second.type & SET_ELEMENT) ||
        i >= it->second.values.size())
        return false;
    return constant_of(it->second.values[i], value);
}

// ---- variables and expressions

unsigned parser_context::singleton_var(int c, bool fresh) {
    // Shared constants come from the solver. A fresh one gets a new one-value variable named after
    // the variable count and the value; for example, count 12 and c=-3 give V12_constant_minus_3.
    if (!fresh)
        return m_solver.singleton_var(c);
    std::string name = "V" + std::to_string(m_solver.var_count()) + "_constant_";
    // The negation is done in 64 bits, so the smallest int does not overflow.
    if (c < 0)
        name += "minus_" + std::to_string(-static_cast<std::int64_t>(c));
    else
        name += std::to_string(c);
    return m_solver.add_var(iset(c), name.c_str(), false);
}

std::string parser_context::var_name(unsigned v) const {
    // Unnamed variables are shown as V followed by their index.
    const std::string& name = m_solver.assignment().var_name(v);
    return name.empty() ? "V" + std::to_string(v) : name;
}

std::unique_ptr<xcsp::AST> parser_context::ast_var(unsigned v) const {
    // The leaf carries the solver index as well as the name; collect_vars reads that index back.
    return std::make_unique<xcsp::ASTVar>(var_name(v), static_cast<int>(v));
}

std::unique_ptr<xcsp::AST> parser_context::to_ast(const var_or_value& v) const {
    if (v.is_constant())
        return std::make_unique<xcsp::ASTInteger>(v.value);
    return ast_var(v.var);
}

// Integer and Boolean leaves stay constants, a Boolean as its integer value. Any other expression
// is compiled into a solver variable tied to it both ways.
parser_context::var_or_value parser_context::from_ast(const xcsp::AST& expr) {
    switch (expr.getType()) {
    case xcsp::INTEGER:
        return var_or_value::constant(static_cast<const xcsp::ASTInteger&>(expr).getValue());
    case xcsp::BOOLEAN:
        return var_or_value::constant(static_cast<const xcsp::ASTBoolean&>(expr).getValue());
    default:
        return var_or_value::variable(expression_to_variable(expr, NO_VARIABLE,
                                                             AST_builder::BOTH_WAYS));
    }
}

// Turns instantiated arguments back into variable form: an expression becomes a var_argument and
// an expression array becomes an array_argument. Any other kind is cloned unchanged.
parser_context::argument_list parser_context::from_ast(const argument_list& args) {
    argument_list result;
    result.reserve(args.size());
    for (const auto& a : args) {
        if (const auto* e = dynamic_cast<const ast_argument*>(a.get())) {
            result.push_back(std::make_unique<var_argument>(from_ast(*e->expr)));
        } else if (const auto* l = dynamic_cast<const ast_array_argument*>(a.get())) {
            std::vector<var_or_value> values;
            values.reserve(l->exprs.size());
            for (const auto& x : l->exprs)
                values.push_back(from_ast(*x));
            result.push_back(std::make_unique<array_argument>(std::move(values)));
        } else {
            result.push_back(a ? a->clone() : nullptr);
        }
    }
    return result;
}

// m_identity serves as the builder's variable map, sending each solver index to itself. It is
// extended here to cover variables added since the last call, which is why every builder call
// below runs this first.
void parser_context::update_variable_identity_function() {
    for (unsigned i = static_cast<unsigned>(m_identity.size()); i < m_solver.var_count(); ++i)
        m_identity.push_back(i);
}

void parser_context::connect_expr(unsigned var, const xcsp::AST& expr,
                                  AST_builder::usage_type usage) {
    update_variable_identity_function();
    m_builder.connect_expr(m_identity, var, expr, usage);
}

void parser_context::connect_constraint(const xcsp::AST& expr) {
    const unsigned one = singleton_var(1, false);
    update_variable_identity_function();
    m_builder.connect_constraint(m_identity, one, expr);
}

unsigned parser_context::expression_to_variable(const xcsp::AST& expr, unsigned var,
                                                AST_builder::usage_type usage) {
    update_variable_identity_function();
    return m_builder.expression_to_variable(m_identity, expr, var, usage);
}

// True only for variables declared under a name that carries both intermediate annotations.
bool parser_context::is_intermediate_var(unsigned v) const {
    const symbol_info* s = symbol_of_var(v);
    return s && s->is_intermediate;
}

// Looks through scalar and array arguments for an intermediate variable; constants and other
// argument kinds never count.
bool parser_context::has_defined_var(const argument_list& args) const {
    for (const auto& a : args) {
        if (const auto* v = dynamic_cast<const var_argument*>(a.get())) {
            if (!v->value.is_constant() && is_intermediate_var(v->value.var))
                return true;
        } else if (const auto* l = dynamic_cast<const array_argument*>(a.get())) {
            for (const var_or_value& e : l->values)
                if (!e.is_constant() && is_intermediate_var(e.var))
                    return true;
        }
    }
    return false;
}

// Every later occurrence of a fixed variable is replaced by a fresh one-value variable with the
// same value, and the first occurrence is kept. For example, [x, f, f] with f fixed at 5 becomes
// [x, f, new]. Repeats of unfixed variables are left for connect_constraint to alias.
void parser_context::make_unique_vars(std::vector<unsigned>& vars) {
    std::set<unsigned> seen;
    for (unsigned& v : vars) {
        const iset& d = m_solver.domain(v);
        const bool fixed = !d.empty() && d.size() == 1;
        if (!seen.insert(v).second && fixed)
            v = singleton_var(d.min(), true);
    }
}

unsigned parser_context::make_aliased_var(unsigned v) {
    // Makes a copy of v with v's current domain, tied to v by an equality propagator. Adding the
    // variable count to the name keeps several aliases of one variable distinct.
    const std::string name = var_name(v) + ".alias" + std::to_string(m_solver.var_count());
    iset d(m_solver.domain(v));
    const unsigned alias = m_solver.add_var(std::move(d), name.c_str(), false);
    m_solver.add_constraint(std::make_unique<equal_propagator>()) << alias << v;
    return alias;
}

// Constants give a one-value set; an index past the solver's variables throws rather than being
// read.
iset parser_context::domain(const var_or_value& v) const {
    if (v.is_constant())
        return iset(v.value);
    if (v.var >= m_solver.var_count())
        throw std::out_of_range("parser_context::domain: no such variable");
    return m_solver.domain(v.var);
}

void parser_context::set_domain(unsigned v, iset d) { m_solver.set_var_domain(v, std::move(d), -1); }

// ---- constraints

void parser_context::connect_constraint(const std::vector<unsigned>& vars,
                                        std::unique_ptr<constraint_propagator> p) {
    // Sorting (variable, position) pairs puts duplicates next to each other, and each repeat after
    // the first is given a fresh alias. Example: [3,7,3] sorts to (3,0),(3,2),(7,1), so position 2
    // gets an alias of 3.
    std::vector<std::pair<unsigned, std::size_t>> order;
    order.reserve(vars.size());
    for (std::size_t i = 0; i < vars.size(); ++i)
        order.emplace_back(vars[i], i);
    std::sort(order.begin(), order.end());
    std::vector<unsigned> params(vars);
    for (std::size_t i = 1; i < order.size(); ++i)
        if (order[i].first == order[i - 1].first)
            params[order[i].second] = make_aliased_var(order[i].first);
    // Variables are attached in the original argument order, with aliases standing in for the
    // repeats.
    constraint_connectivity_info& record = m_solver.add_constraint(std::move(p));
    record.variables().reserve(params.size());
    for (unsigned v : params)
        record << v;
}

void parser_context::connect_table_propagator(const std::vector<unsigned>& vars,
                                              const std::vector<std::vector<int>>& tuples) {
    connect_constraint(vars, std::make_unique<support_table_propagator>(m_tables, tuples));
}

bool parser_context::instantiate_element_constraint(std::ostream& os, const position_point& where,
                                                    unsigned index, int first,
                                                    const std::vector<var_or_value>& array,
                                                    unsigned result) {
    // The index may range over first..first+size-1, so its domain is cut to that. Example: first 1
    // with 4 elements turns {0..10} into {1..4}. If the end would pass MAX_DOMAIN the range stops
    // there; an empty array gives first..first, and that case is declared unsatisfiable below.
    iset d(m_solver.domain(index));
    const std::int64_t last = static_cast<std::int64_t>(first) + std::int64_t(array.size()) - 1;
    if (array.empty() || last > MAX_DOMAIN)
        d.intersect(iset::range_type(first, last < first ? first : MAX_DOMAIN));
    else
        d.intersect(iset::range_type(first, static_cast<int>(last)));
    if (array.empty() || d.empty()) {
        // No index selects an element.
        m_builder.mark_unsat();
        return true;
    }
    std::vector<unsigned> vars;
    // Computed in 64 bits: one slot per value from the domain's min to its max, plus the index and
    // the result.
    vars.reserve(static_cast<std::size_t>(std::int64_t(d.max()) - d.min()) + 3);
    vars.push_back(index);
    // Every value between the narrowed min and max adds its element, including values that a
    // domain with holes lacks; constants become singleton variables. The list reads [index,
    // elements..., result].
    for (std::int64_t k = d.min(); k <= d.max(); ++k)
        vars.push_back(array[static_cast<std::size_t>(k - first)].to_id(*this));
    vars.push_back(result);
    // With only one possible index, the result equals that element, so the two are equated and no
    // propagator is posted.
    if (d.size() == 1) {
        if (m_solver.m_report_level > 1)
            os << "% " << where << ": the constraint is equivalent with equality\n";
        m_builder.equate_variables(vars[1], result);
        return true;
    }
    // Repeated fixed constants get fresh copies first; connect_constraint then aliases any other
    // repeats.
    make_unique_vars(vars);
    // The propagator is given d.min(), the index value that belongs to the first element slot.
    connect_constraint(vars, std::make_unique<element_propagator>(d.min()));
    return true;
}

bool parser_context::connect_constraint(std::ostream& os, const position_point& where,
                                        const std::string& name, const argument_list& args,
                                        const annotation_list* annotations) {
    const auto kind = m_constraint_types.find(name);
    if (kind == m_constraint_types.end()) {
        os << where << " constraint " << name << " is unknown\n";
        return false;
    }
    symbol_info* defined = nullptr;
    if (annotations) {
        // When there are several defines_var annotations the last one counts. One whose argument
        // is missing or not an annotation name leaves no defined symbol; so does an unknown name,
        // which also prints a message.
        for (const annotation_type& a : *annotations) {
            if (a.name != "defines_var")
                continue;
            defined = nullptr;
            if (!a.arguments || a.arguments->empty())
                continue;
            const auto* target = dynamic_cast<const annotation_argument*>(a.arguments->front().get());
            if (!target)
                continue;
            const auto it = m_symbols.find(target->annotation.name);
            if (it == m_symbols.end())
                os << "% " << where << ": unknown defines_var(" << target->annotation.name << ")\n";
            else
                defined = &it->second;
        }
    }
    // The defining constraint of a scalar intermediate variable is held back. It is instantiated
    // on demand when another constraint uses the variable, or else posted by
    // connect_defined_variables.
    if (defined && defined->is_intermediate && !defined->is_array) {
        auto c = std::make_shared<postponed_constraint>();
        c->position = where;
        c->type = kind->second.get();
        c->arguments = clone_arguments(args);
        // A second definition of the same variable is kept as an ordinary
        // postponed constraint, never dropped.
        if (defined->defining_constraint)
            m_postponed.push_back(std::move(defined->defining_constraint));
        defined->defining_constraint = std::move(c);
        return true;
    }
    // Constraints that mention an intermediate variable wait too, so create_constraints can
    // substitute the definitions of those variables first.
    if (has_defined_var(args)) {
        auto c = std::make_shared<postponed_constraint>();
        c->position = where;
        c->type = kind->second.get();
        c->arguments = clone_arguments(args);
        m_postponed.push_back(std::move(c));
        return true;
    }
    std::unique_ptr<xcsp::AST> definition;
    // Posted now. The constraint kind may hand back a definition expression, which is then tied
    // both ways to the defined variable.
    const bool ok = kind->second->connect_constraint(os, where, *this, args, defined, definition);
    if (ok && definition)
        connect_expr(defined->values.at(0).var, *definition, AST_builder::BOTH_WAYS);
    return ok;
}

// Returns the variable's definition when one is available within the limits, else a leaf for the
// variable itself; ok is false after a failed instantiation.
std::unique_ptr<xcsp::AST> parser_context::instantiated_var(std::ostream& os, unsigned v,
                                                            bool& ok) {
    std::unique_ptr<xcsp::AST> definition;
    ok = instantiate_var_define(os, v, definition);
    return definition ? std::move(definition) : ast_var(v);
}

bool parser_context::instantiate_var_define(std::ostream& os, unsigned v,
                                            std::unique_ptr<xcsp::AST>& definition) {
    // Definitions are cached in symbol->definition, and a cached one is copied into a use only
    // while it stays within MAX_DEFINITION_NODES. Without a cache the defining constraint is
    // instantiated at most once, inside the depth limit.
    definition.reset();
    symbol_info* symbol = symbol_of_var(v);
    if (!symbol)
        return true;
    if (symbol->definition) {
        if (!larger_than(*symbol->definition, MAX_DEFINITION_NODES))
            definition = deep_copy(*symbol->definition);
        return true;
    }
    postponed_constraint* c = symbol->defining_constraint.get();
    // A nonzero use count also ends a cycle: a definition that reaches its own variable again gets
    // the plain variable there.
    if (!c || c->uses != 0 || m_definition_depth >= MAX_DEFINITION_DEPTH)
        return true;
    ++m_definition_depth;
    const bool ok = instantiate_postponed(os, *c, symbol, definition);
    --m_definition_depth;
    if (!ok)
        return false;
    if (definition) {
        // The whole definition is cached even when it is too large to copy into this use, so
        // connect_defined_variables can still tie the variable to it.
        symbol->definition = deep_copy(*definition);
        if (larger_than(*definition, MAX_DEFINITION_NODES))
            definition.reset();
    }
    return true;
}

bool parser_context::instantiate_postponed(std::ostream& os, postponed_constraint& c,
                                           symbol_info* defined,
                                           std::unique_ptr<xcsp::AST>& definition) {
    // Counted before the arguments are instantiated, so nested lookups of this same constraint
    // already see it as used.
    ++c.uses;
    argument_list args;
    args.reserve(c.arguments.size());
    bool ok = true;
    // A variable argument becomes its definition expression or a variable leaf, and an array
    // becomes an expression array; constants and other kinds are cloned. The first failure stops
    // the loop and is returned.
    for (const auto& a : c.arguments) {
        if (const auto* v = dynamic_cast<const var_argument*>(a.get())) {
            if (v->value.is_constant())
                args.push_back(v->clone());
            else
                args.push_back(std::make_unique<ast_argument>(instantiated_var(os, v->value.var, ok)));
        } else if (const auto* l = dynamic_cast<const array_argument*>(a.get())) {
            auto exprs = std::make_unique<ast_array_argument>();
            exprs->exprs.reserve(l->values.size());
            for (const var_or_value& e : l->values) {
                // An earlier element failed, so the rest are skipped and the check after the loop
                // returns false.
                if (!ok)
                    break;
                exprs->exprs.push_back(e.is_constant() ? to_ast(e) : instantiated_var(os, e.var, ok));
            }
            args.push_back(std::move(exprs));
        } else {
            args.push_back(a ? a->clone() : nullptr);
        }
        if (!ok)
            return false;
    }
    // The kind now receives expression arguments along with the defined symbol, which is null for
    // ordinary postponed constraints.
    return c.type->connect_constraint(os, c.position, *this, args, defined, definition);
}

bool parser_context::connect_defined_variables(std::ostream& os) {
    // Runs after the postponed constraints, so use counts show which definitions were already
    // substituted somewhere.
    for (auto& [name, symbol] : m_symbols) {
        if (!symbol.defining_constraint || symbol.values.empty())
            continue;
        // For a symbol set from a constant this may be NO_VARIABLE, which is checked below.
        const unsigned v = symbol.values[0].var;
        if (symbol.defining_constraint->uses == 0) {
            // Never used: still posted, for the declared domain constrains it.
            std::unique_ptr<xcsp::AST> definition;
            if (!instantiate_postponed(os, *symbol.defining_constraint, &symbol, definition))
                return false;
            if (definition) {
                symbol.definition = deep_copy(*definition);
                if (v != NO_VARIABLE)
                    connect_expr(v, *definition, AST_builder::BOTH_WAYS);
            }
        } else if (symbol.definition && v != NO_VARIABLE) {
            // Used through its definition: the variable itself (printed, the
            // objective, an array element) takes the defined value.
            connect_expr(v, *symbol.definition, AST_builder::BOTH_WAYS);
        }
    }
    return true;
}

// Order matters: the ordinary postponed constraints go first, and they pull in definitions on
// demand. The remaining defining constraints follow, then all-different detection, and only then
// are the collected constraints created.
bool parser_context::create_constraints(std::ostream& os) {
    // Indexed rather than iterated, so entries appended during instantiation are also visited and
    // nothing is invalidated.
    for (std::size_t i = 0; i < m_postponed.size(); ++i) {
        std::unique_ptr<xcsp::AST> definition;
        if (!instantiate_postponed(os, *m_postponed[i], nullptr, definition))
            return false;
        if (definition)
            connect_expr(singleton_var(1, false), *definition, AST_builder::BOTH_WAYS);
    }
    if (!connect_defined_variables(os))
        return false;
    if (m_builder.detect_all_different())
        m_builder.detect_all_diff();
    m_builder.connectivity().create_all_constraints();
    return true;
}

// ---- objective

bool parser_context::set_objective(std::ostream& os, std::unique_ptr<xcsp::AST> expr, direction d,
                                   unsigned var) {
    // With no expression the objective variable itself becomes the expression; with neither there
    // is no objective, and true is returned.
    if (!expr && var != NO_VARIABLE)
        expr = ast_var(var);
    if (!expr)
        return true;
    m_objective_var = var;
    // For an intermediate objective variable the definition is instantiated now and the result
    // dropped. This marks the defining constraint used and caches the definition, so
    // connect_defined_variables ties the variable to it.
    if (var != NO_VARIABLE && is_intermediate_var(var)) {
        std::unique_ptr<xcsp::AST> definition;
        if (!instantiate_var_define(os, var, definition))
            return false;
    }
    m_objective = std::move(expr);
    m_direction = d;
    if (d == MINIMIZE)
        connect_minimization();
    else
        connect_maximization();
    return true;
}

namespace parser_context_detail {

// The complement of the empty set: every representable value.
iset every_value() {
    iset all;
    all.complement();
    return all;
}

} // namespace parser_context_detail

// The objective variable v bounds the expression from the side the search
// improves (v >= expression when minimising). Where the expression may have
// no 32-bit value over the declared domains, v is bound from the other side
// too, so that every node of the tree is tied exactly and the search finds
// only assignments where it has a value. An operator application then
// carries both one-sided forms; other nodes (neg, pow, if, min, max, a
// variable, a constant) are tied exactly by either usage.
void parser_context::connect_objective(unsigned v, AST_builder::usage_type bound) {
    update_variable_identity_function();
    m_builder.connect_unbounded_result(m_identity, v, *m_objective, bound);
    // The second, opposite-sided tie is added only for operator nodes that may lack a value; the
    // conditional swaps IMPLIES_RESULT and RESULT_IMPLIES.
    if (operator_definition_registry::find(m_objective->getType()) &&
        m_builder.may_lack_value(m_identity, *m_objective))
        m_builder.connect_unbounded_result(m_identity, v, *m_objective,
                                           bound == AST_builder::IMPLIES_RESULT
                                               ? AST_builder::RESULT_IMPLIES
                                               : AST_builder::IMPLIES_RESULT);
}

void parser_context::connect_maximization() {
    const unsigned v = m_solver.add_var(every_value(), "max::objective", false);
    connect_objective(v, AST_builder::RESULT_IMPLIES);
    // The solver optimises the declared objective variable when there is one, otherwise the new
    // unbounded variable.
    m_solver.m_objective_var = static_cast<int>(m_objective_var != NO_VARIABLE ? m_objective_var : v);
    m_solver.m_minimize = false;
}

void parser_context::connect_minimization() {
    const unsigned v = m_solver.add_var(every_value(), "min::objective", false);
    connect_objective(v, AST_builder::IMPLIES_RESULT);
    m_solver.m_objective_var = static_cast<int>(m_objective_var != NO_VARIABLE ? m_objective_var : v);
    m_solver.m_minimize = true;
}

int parser_context::evaluate_objective() const {
    // Without an objective this evaluates to 0 and always has a value.
    return m_objective ? m_builder.evaluate(*m_objective) : 0;
}

bool parser_context::objective_has_value() const {
    return !m_objective || m_builder.has_value(*m_objective);
}

namespace parser_context_detail {

// Recursive walk; each variable index is listed once, in the order it first appears.
void collect_vars(const xcsp::AST& e, std::vector<unsigned>& vars) {
    if (e.getType() == xcsp::VAR) {
        const unsigned v = static_cast<unsigned>(static_cast<const xcsp::ASTVar&>(e).index());
        if (std::find(vars.begin(), vars.end(), v) == vars.end())
            vars.push_back(v);
        return;
    }
    for (int i = 0; i < e.nbArg(); ++i)
        collect_vars(*e.getArg(i), vars);
}

} // namespace parser_context_detail

std::vector<unsigned> parser_context::objective_vars() const {
    std::vector<unsigned> vars;
    if (m_objective)
        collect_vars(*m_objective, vars);
    return vars;
}

// ---- output

namespace parser_context_detail {

// An element's value: a copy of the variable's current domain, or the
// constant's own set.
iset element_value(const solver& s, const parser_context::var_or_set& e) {
    if (e.var == NO_VARIABLE)
        return e.set;
    // Rejects an index past the solver's variables instead of reading it.
    if (e.var >= s.var_count())
        throw std::out_of_range("parser_context: output element is no variable");
    return s.domain(e.var);
}

// The index ranges an output_array annotation gives, or null when it gives
// none (the array is then printed without its values).
const parser_context::array_dimension_argument*
output_dimensions(const parser_context::annotation_type& annotation) {
    if (!annotation.arguments || annotation.arguments->empty())
        return nullptr;
    return dynamic_cast<const parser_context::array_dimension_argument*>(
        annotation.arguments->front().get());
}

} // namespace parser_context_detail

// type selects the format; combinations not listed print nothing.
void parser_context::print_values(std::ostream& os, element_type type, const iset& set) const {
    switch (type) {
    case INT_ELEMENT:
        os << set;
        break;
    case BOOL_ELEMENT:
        // Prints false when the set's minimum is 0 and true otherwise, which includes the empty
        // set.
        os << (!set.empty() && set.min() == 0 ? "false" : "true");
        break;
    case INT_ELEMENT | SET_ELEMENT: {
        // Runs of consecutive members: the stored ranges with stride 1, and
        // every member alone with a larger stride.
        os << "{";
        const char* separator = "";
        for (auto it = set.begin(); it != set.end();) {
            const int low = *it;
            int high = low;
            // Extends the run while each next member is one more than the last; the MAX_DOMAIN
            // check keeps high + 1 from overflowing. Example: {1,2,3,5} prints {1..3, 5}.
            for (++it; it != set.end() && high < MAX_DOMAIN && *it == high + 1; ++it)
                high = *it;
            os << separator << low;
            if (high != low)
                os << ".." << high;
            separator = ", ";
        }
        os << "}";
        break;
    }
    case BOOL_ELEMENT | SET_ELEMENT:
        os << "{";
        // Members are printed in the order false, true, comma-separated when both are present.
        if (set.contains(0))
            os << "false";
        if (set.contains(1))
            os << (set.contains(0) ? ", true" : "true");
        os << "}";
        break;
    case 8:
        os << "UNKNOWN_TYPE{" << set << "}";
        break;
    default:
        break;
    }
}

void parser_context::print_var_solution(std::ostream& os,
                                        const symbol_table::value_type& entry) const {
    os << entry.first << " = ";
    // at(0) throws for a symbol that has no entries.
    print_values(os, entry.second.type, element_value(m_solver, entry.second.values.at(0)));
    os << ";\n";
}

void parser_context::print_array_solution(std::ostream& os, const symbol_table::value_type& entry,
                                          const annotation_type& annotation) const {
    os << entry.first << " = ";
    const array_dimension_argument* dims = output_dimensions(annotation);
    if (!dims) {
        os << "[];\n";
        return;
    }
    // The ranges come first, then the flattened elements, each printed with the array's element
    // type; for example, array2d(1..2, 1..3, [...]).
    os << "array" << dims->ranges.size() << "d(";
    for (const auto& [low, high] : dims->ranges)
        os << low << ".." << high << ", ";
    os << "[";
    const char* separator = "";
    for (const var_or_set& e : entry.second.values) {
        os << separator;
        print_values(os, entry.second.type, element_value(m_solver, e));
        separator = ", ";
    }
    os << "]);\n";
}

void parser_context::print_solution(std::ostream& os) const {
    // Symbols print in m_symbols order, and for each one only the first output_var or output_array
    // annotation counts.
    for (const auto& entry : m_symbols) {
        for (const annotation_type& a : entry.second.annotations) {
            if (a.name == "output_var") {
                print_var_solution(os, entry);
                break;
            }
            if (a.name == "output_array") {
                print_array_solution(os, entry, a);
                break;
            }
        }
    }
}

// Selects the same symbols as print_solution, but an output_array without dimensions adds nothing,
// matching its empty [] output. Constant entries and repeated variables are skipped.
std::vector<unsigned> parser_context::shown_vars() const {
    std::vector<unsigned> vars;
    std::set<unsigned> seen;
    const auto show = [&](const var_or_set& e) {
        if (e.var != NO_VARIABLE && seen.insert(e.var).second)
            vars.push_back(e.var);
    };
    for (const auto& entry : m_symbols) {
        for (const annotation_type& a : entry.second.annotations) {
            if (a.name == "output_var") {
                show(entry.second.values.at(0));
                break;
            }
            if (a.name == "output_array") {
                if (output_dimensions(a))
                    for (const var_or_set& e : entry.second.values)
                        show(e);
                break;
            }
        }
    }
    return vars;
}

} // namespace qarn
