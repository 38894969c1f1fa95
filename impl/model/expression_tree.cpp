// Expression tree nodes: evaluation, the four printed forms, record trees and
// iterative destruction.
#include "impl/model/expression_tree.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

#include "impl/support/errors.h"

namespace xcsp {

using qarn::throw_runtime_error;

namespace {

// 32-bit arithmetic that wraps modulo 2^32, done in unsigned.
int wrap_add(int a, int b) {
    // Unsigned arithmetic wraps without signed overflow; for example, INT_MAX + 1 gives INT_MIN.
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
int wrap_sub(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}
int wrap_mul(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
}
// Negation wraps the same way, so INT_MIN stays INT_MIN.
int wrap_neg(int a) { return static_cast<int>(0u - static_cast<unsigned>(a)); }

bool in_int_range(std::int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// Allocates a record plus extra trailing bytes, left uninitialised. A null return becomes
// bad_alloc, so callers need no null check. The memory is released with free, which freeCTree
// does.
template <class Record> Record* allocate_record(std::size_t extra = 0) {
    void* p = std::malloc(sizeof(Record) + extra);
    if (!p)
        throw std::bad_alloc();
    return static_cast<Record*>(p);
}

// Returns a malloc'd copy for a record field, which freeCTree releases with free; a failed copy
// throws bad_alloc.
char* duplicate(const std::string& text) {
    char* p = strdup(text.c_str());
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The table is indexed from SYMB_NIL, so its entries must follow the symbol kinds from SYMB_NIL to
// SYMB_LT in order. Any other kind throws.
const char* symbol_text(NodeType type) {
    static const char* const texts[] = {"nil", "==", "!=", ">=", ">", "<=", "<"};
    if (type < SYMB_NIL || type > SYMB_LT)
        throw_runtime_error("unimplemented");
    return texts[type - SYMB_NIL];
}

} // namespace

// ---- AST

AST* AST::getArg(int) const {
    // The base class has no children, so any index throws; the list and function classes override
    // this.
    throw_runtime_error("request for an non existing child of an AST node");
}

void AST::setArg(int, std::unique_ptr<AST>) {
    throw_runtime_error("abstract method called");
}

// Dispatches to the printer for the chosen syntax. MATHML wraps the recursive output in a math
// element, TREE throws, and a value outside these cases reaches the final throw.
void AST::expression(std::ostream& os, Syntax syntax) const {
    switch (syntax) {
    case TREE:
        throw_runtime_error("can't use this method to get an AST");
    case PREFIX:
        prefixExpression(os);
        return;
    case INFIX:
        infixExpression(os);
        return;
    case POSTFIX:
        postfixExpression(os);
        return;
    case MATHML:
        os << "<math>\n";
        mathmlExpressionRec(os);
        os << "</math>\n";
        return;
    }
    throw_runtime_error("undefined syntax for an expressioin");
}

// The reference dynamic_cast throws std::bad_cast when this node is not a dictionary.
AST* AST::operator[](const std::string& key) const {
    return dynamic_cast<const ASTDict&>(*this).getArg(key);
}

// Destroys a tree through an explicit work stack. Each node hands its children to work before it
// dies, so its destructor has nothing to recurse into and a deeply nested tree does not deepen the
// call stack. Null entries are skipped.
void AST::destroyIteratively(std::vector<std::unique_ptr<AST>>& work) {
    while (!work.empty()) {
        std::unique_ptr<AST> node = std::move(work.back());
        work.pop_back();
        if (node)
            node->releaseChildren(work);
        // node is childless now: its destructor does not recurse.
    }
}

// ---- Variable

int ASTVar::value(const VariableValuation& valuation) const {
    // Looks the value up by index only; the name is used just for printing.
    return valuation.getVarValue(static_cast<unsigned>(m_index));
}
void ASTVar::prefixExpression(std::ostream& os) const { os << m_name << "/$" << m_index; }
// Infix output refers to the argument slot by index, as parm[i], not by name.
void ASTVar::infixExpression(std::ostream& os) const { os << "parm[" << m_index << "]"; }
void ASTVar::postfixExpression(std::ostream& os) const { prefixExpression(os); }
void ASTVar::mathmlExpressionRec(std::ostream& os) const {
    os << "  <ci>" << m_name << "</ci>\n";
}
void ASTVar::setArg(int, std::unique_ptr<AST>) {
    throw_runtime_error("a variable cannot have any argument");
}
CTree* ASTVar::makeCTree() const {
    // The name is copied first. If allocating the record throws, the copy is freed, so nothing
    // leaks. The VAR tag tells readers of the record which layout it has.
    char* name = duplicate(m_name);
    CTreeVar* r;
    try {
        r = allocate_record<CTreeVar>();
    } catch (...) {
        std::free(name);
        throw;
    }
    r->type = VAR;
    r->name = name;
    r->index = m_index;
    return reinterpret_cast<CTree*>(r);
}

// ---- Integer

int ASTInteger::value(const VariableValuation&) const { return m_value; }
void ASTInteger::prefixExpression(std::ostream& os) const { os << m_value; }
void ASTInteger::infixExpression(std::ostream& os) const { os << m_value; }
void ASTInteger::postfixExpression(std::ostream& os) const { os << m_value; }
void ASTInteger::mathmlExpressionRec(std::ostream& os) const {
    os << "  <cn>" << m_value << "</cn>\n";
}
void ASTInteger::setArg(int, std::unique_ptr<AST>) {
    throw_runtime_error("a constant cannot have any argument");
}
CTree* ASTInteger::makeCTree() const {
    CTreeInteger* r = allocate_record<CTreeInteger>();
    r->type = INTEGER;
    r->value = m_value;
    return reinterpret_cast<CTree*>(r);
}

// ---- Boolean

int ASTBoolean::value(const VariableValuation&) const { return m_value ? 1 : 0; }
void ASTBoolean::prefixExpression(std::ostream& os) const { os << (m_value ? "true" : "false"); }
void ASTBoolean::infixExpression(std::ostream& os) const { prefixExpression(os); }
void ASTBoolean::postfixExpression(std::ostream& os) const { prefixExpression(os); }
void ASTBoolean::mathmlExpressionRec(std::ostream& os) const {
    os << (m_value ? "  <true/>\n" : "  <false/>\n");
}
void ASTBoolean::setArg(int, std::unique_ptr<AST>) {
    throw_runtime_error("a constant cannot have any argument");
}
CTree* ASTBoolean::makeCTree() const {
    CTreeBoolean* r = allocate_record<CTreeBoolean>();
    r->type = BOOLEAN;
    r->value = m_value ? 1 : 0;
    return reinterpret_cast<CTree*>(r);
}

// ---- Symbolic constant

int ASTSymb::value(const VariableValuation&) const {
    throw_runtime_error("no valuation defined for a symbolic constant");
}
AST* ASTSymb::getArg(int) const { throw_runtime_error("abstract method called"); }
void ASTSymb::prefixExpression(std::ostream& os) const { infixExpression(os); }
void ASTSymb::infixExpression(std::ostream& os) const { os << symbol_text(getType()); }
void ASTSymb::postfixExpression(std::ostream& os) const { infixExpression(os); }
void ASTSymb::mathmlExpressionRec(std::ostream&) const { throw_runtime_error("unimplemented"); }
void ASTSymb::setArg(int, std::unique_ptr<AST>) { throw_runtime_error("abstract method called"); }
// A symbolic record carries only its type tag.
CTree* ASTSymb::makeCTree() const {
    CTreeSymb* r = allocate_record<CTreeSymb>();
    r->type = getType();
    return reinterpret_cast<CTree*>(r);
}

// ---- List

ASTList::~ASTList() {
    std::vector<std::unique_ptr<AST>> work;
    releaseChildren(work);
    destroyIteratively(work);
}

// Moves every element out, null ones included, since destroyIteratively skips nulls. Clearing
// leaves the destructor nothing to free twice.
void ASTList::releaseChildren(std::vector<std::unique_ptr<AST>>& out) {
    for (std::unique_ptr<AST>& e : m_elements)
        out.push_back(std::move(e));
    m_elements.clear();
}

void ASTList::appendArg(std::unique_ptr<AST> node) { m_elements.push_back(std::move(node)); }

int ASTList::value(const VariableValuation&) const {
    throw_runtime_error("no valuation defined for a list");
}

AST* ASTList::getArg(int i) const {
    if (i < 0 || i >= nbArg())
        throw_runtime_error("request for an non existing child of an AST node");
    return m_elements[static_cast<std::size_t>(i)].get();
}

// Each element is preceded by a space, and a null element leaves an empty slot; two elements print
// as "[ a b ]".
template <class Print> void ASTList::print(std::ostream& os, Print print_element) const {
    os << "[";
    for (const std::unique_ptr<AST>& e : m_elements) {
        os << " ";
        if (e)
            print_element(*e);
    }
    os << " ]";
}

void ASTList::prefixExpression(std::ostream& os) const {
    print(os, [&](const AST& e) { e.prefixExpression(os); });
}
void ASTList::infixExpression(std::ostream& os) const {
    print(os, [&](const AST& e) { e.infixExpression(os); });
}
void ASTList::postfixExpression(std::ostream& os) const {
    print(os, [&](const AST& e) { e.postfixExpression(os); });
}
void ASTList::mathmlExpressionRec(std::ostream&) const { throw_runtime_error("unimplemented"); }
void ASTList::setArg(int, std::unique_ptr<AST>) { throw_runtime_error("abstract method called"); }

// Frees a record tree recursively by its type tag, so the depth follows the tree. VAR records own
// their name. LIST records and every kind from F_NEG to F_IFF own child pointers, which may be
// null. DICT records own their keys and values. A null record is ignored.
void freeCTree(CTree* record) {
    if (!record)
        return;
    if (record->type == VAR) {
        std::free(reinterpret_cast<CTreeVar*>(record)->name);
    } else if (record->type == LIST || (record->type >= F_NEG && record->type <= F_IFF)) {
        CTreeList* list = reinterpret_cast<CTreeList*>(record);
        for (std::int32_t i = 0; i < list->size; ++i)
            freeCTree(children(list)[i]);
    } else if (record->type == DICT) {
        CTreeDict* dict = reinterpret_cast<CTreeDict*>(record);
        for (std::int32_t i = 0; i < dict->size; ++i) {
            std::free(entries(dict)[i].key);
            freeCTree(entries(dict)[i].value);
        }
    }
    std::free(record);
}

namespace {

// A list or function record over the given children, null entries first so
// that a failure part way frees only what was made.
template <class Children> CTree* make_sequence_record(NodeType type, const Children& nodes) {
    // The child pointers follow the header in the same allocation.
    static_assert(alignof(CTree*) <= sizeof(CTreeList), "child pointers follow the header");
    const std::size_t n = nodes.size();
    CTreeList* r = allocate_record<CTreeList>(n * sizeof(CTree*));
    r->type = type;
    // size is set before any child is made, so freeCTree after a failure walks all n slots and
    // skips those still null. Null nodes stay null children.
    r->size = static_cast<std::int32_t>(n);
    for (std::size_t i = 0; i < n; ++i)
        children(r)[i] = nullptr;
    try {
        for (std::size_t i = 0; i < n; ++i)
            if (nodes[i])
                children(r)[i] = nodes[i]->makeCTree();
    } catch (...) {
        freeCTree(reinterpret_cast<CTree*>(r));
        throw;
    }
    return reinterpret_cast<CTree*>(r);
}

} // namespace

CTree* ASTList::makeCTree() const { return make_sequence_record(LIST, m_elements); }

// ---- Dictionary

ASTDict::~ASTDict() {
    std::vector<std::unique_ptr<AST>> work;
    releaseChildren(work);
    destroyIteratively(work);
}

// Every value is moved out, nulls included, and the map is emptied so the destructor frees nothing
// twice.
void ASTDict::releaseChildren(std::vector<std::unique_ptr<AST>>& out) {
    for (auto& entry : m_entries)
        out.push_back(std::move(entry.second));
    m_entries.clear();
}

int ASTDict::value(const VariableValuation&) const {
    throw_runtime_error("no valuation defined for a dict");
}
// Entries are reached only by key; integer access throws.
AST* ASTDict::getArg(int) const {
    throw_runtime_error("dictionaries can't be accessed by index");
}
void ASTDict::setArg(int, std::unique_ptr<AST>) {
    throw_runtime_error("dictionaries can't be accessed by index");
}

// A missing key throws instead of returning null.
AST* ASTDict::getArg(const std::string& key) const {
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        throw_runtime_error("couldn't find key in dictionary");
    return it->second.get();
}

// A key may be assigned only once, so a second assignment throws and leaves the first value in
// place.
void ASTDict::setArg(const std::string& key, std::unique_ptr<AST> node) {
    if (m_entries.count(key))
        throw_runtime_error("multiple assignments to the same key in dictionary");
    m_entries.emplace(key, std::move(node));
}

// Each entry prints as " /key value" in the container's iteration order, and a null value prints
// nothing.
template <class Print> void ASTDict::print(std::ostream& os, Print print_value) const {
    os << "{";
    for (const auto& entry : m_entries) {
        os << " /" << entry.first << " ";
        if (entry.second)
            print_value(*entry.second);
    }
    os << " }";
}

void ASTDict::prefixExpression(std::ostream& os) const {
    print(os, [&](const AST& e) { e.prefixExpression(os); });
}
void ASTDict::infixExpression(std::ostream& os) const {
    print(os, [&](const AST& e) { e.infixExpression(os); });
}
void ASTDict::postfixExpression(std::ostream& os) const {
    print(os, [&](const AST& e) { e.postfixExpression(os); });
}
void ASTDict::mathmlExpressionRec(std::ostream&) const { throw_runtime_error("unimplemented"); }

CTree* ASTDict::makeCTree() const {
    static_assert(alignof(CTreeDictEntry) <= sizeof(CTreeDict), "entries follow the header");
    const std::size_t n = m_entries.size();
    CTreeDict* r = allocate_record<CTreeDict>(n * sizeof(CTreeDictEntry));
    r->type = DICT;
    r->size = 0; // counts the entries made so far, for freeing after a failure
    try {
        for (const auto& entry : m_entries) {
            // size equals the count made so far, so it indexes the next free slot. The key is
            // copied and the value nulled before size grows, so a later failure frees exactly what
            // was made.
            CTreeDictEntry& e = entries(r)[r->size];
            e.key = duplicate(entry.first);
            e.value = nullptr;
            ++r->size;
            if (entry.second)
                e.value = entry.second->makeCTree();
        }
    } catch (...) {
        freeCTree(reinterpret_cast<CTree*>(r));
        throw;
    }
    return reinterpret_cast<CTree*>(r);
}

// ---- Dictionary key

int ASTDictKey::value(const VariableValuation&) const {
    throw_runtime_error("abstract method called");
}
void ASTDictKey::prefixExpression(std::ostream&) const {
    throw_runtime_error("abstract method called");
}
void ASTDictKey::infixExpression(std::ostream&) const {
    throw_runtime_error("abstract method called");
}
void ASTDictKey::postfixExpression(std::ostream&) const {
    throw_runtime_error("abstract method called");
}
void ASTDictKey::mathmlExpressionRec(std::ostream&) const {
    throw_runtime_error("abstract method called");
}
void ASTDictKey::setArg(int, std::unique_ptr<AST>) {
    throw_runtime_error("abstract method called");
}
CTree* ASTDictKey::makeCTree() const { throw_runtime_error("abstract method called"); }

// ---- Functions

ASTAbstractFunction::ASTAbstractFunction(int arity, const char* prefix, const char* infix,
                                         const char* mathml, NodeType type)
    : AST(type), m_arity(arity), m_prefix(prefix), m_infix(infix), m_mathml(mathml) {
    // A negative arity is rejected. Arity 0 leaves m_args unset, which is never read because every
    // loop runs over m_arity; otherwise the slots start null.
    if (arity < 0)
        throw_runtime_error("number of arguments cannot be negative");
    if (arity > 0)
        m_args = std::make_unique<std::unique_ptr<AST>[]>(static_cast<std::size_t>(arity));
}

ASTAbstractFunction::~ASTAbstractFunction() {
    std::vector<std::unique_ptr<AST>> work;
    releaseChildren(work);
    destroyIteratively(work);
}

// Only non-null children are moved, and each moved slot is left null.
void ASTAbstractFunction::releaseChildren(std::vector<std::unique_ptr<AST>>& out) {
    for (int i = 0; i < m_arity; ++i)
        if (m_args[i])
            out.push_back(std::move(m_args[i]));
}

// The index is checked against the arity, and an unset slot returns null.
AST* ASTAbstractFunction::getArg(int i) const {
    if (i < 0 || i >= m_arity)
        throw_runtime_error("request for an non existing child of an AST node");
    return m_args[i].get();
}

// The new child replaces the slot's previous one, which the unique_ptr assignment destroys.
void ASTAbstractFunction::setArg(int i, std::unique_ptr<AST> node) {
    if (i < 0 || i >= m_arity)
        throw_runtime_error("incorrect argument number");
    m_args[i] = std::move(node);
}

// Builds an arity message, e.g. arity 2 gives "\"name\" takes 2 arguments" and arity 1 gives
// "argument".
std::string ASTAbstractFunction::arityText() const {
    return "\"" + std::string(m_prefix) + "\" takes " + std::to_string(m_arity) +
           (m_arity == 1 ? " argument" : " arguments");
}

// Every value method calls this first, so a missing argument throws before any evaluation.
void ASTAbstractFunction::checkArgs() const {
    for (int i = 0; i < m_arity; ++i)
        if (!m_args[i])
            throw_runtime_error("missing argument for a function");
}

void ASTAbstractFunction::prefixExpression(std::ostream& os) const {
    os << m_prefix << "(";
    for (int i = 0; i < m_arity; ++i) {
        if (i > 0)
            os << ",";
        if (m_args[i])
            m_args[i]->prefixExpression(os);
    }
    os << ")";
}

// Without an infix symbol, prints the prefix form, but with infix-printed children. With one, a
// binary node prints as (a op b) and a unary node as op(a); any other arity throws.
void ASTAbstractFunction::infixExpression(std::ostream& os) const {
    if (!m_infix) {
        os << m_prefix << "(";
        for (int i = 0; i < m_arity; ++i) {
            if (i > 0)
                os << ",";
            if (m_args[i])
                m_args[i]->infixExpression(os);
        }
        os << ")";
        return;
    }
    if (m_arity == 2) {
        os << "(";
        if (m_args[0])
            m_args[0]->infixExpression(os);
        os << m_infix;
        if (m_args[1])
            m_args[1]->infixExpression(os);
        os << ")";
    } else if (m_arity == 1) {
        os << m_infix << "(";
        if (m_args[0])
            m_args[0]->infixExpression(os);
        os << ")";
    } else {
        throw_runtime_error("unexpected arity");
    }
}

// Prints the children separated by spaces, then a space and the prefix name.
void ASTAbstractFunction::postfixExpression(std::ostream& os) const {
    for (int i = 0; i < m_arity; ++i) {
        if (i > 0)
            os << " ";
        if (m_args[i])
            m_args[i]->postfixExpression(os);
    }
    os << " " << m_prefix;
}

// A function without a MathML name throws before anything is printed.
void ASTAbstractFunction::mathmlExpressionRec(std::ostream& os) const {
    if (!m_mathml) // if has no MathML name
        throw_runtime_error("unimplemented");
    os << "  <apply>\n  <" << m_mathml << "/>\n";
    for (int i = 0; i < m_arity; ++i)
        if (m_args[i])
            m_args[i]->mathmlExpressionRec(os);
    os << "  </apply>\n";
}

// Gathers the raw child pointers, nulls included, and builds a record tagged with this function's
// type.
CTree* ASTAbstractFunction::makeCTree() const {
    std::vector<const AST*> nodes(static_cast<std::size_t>(m_arity));
    for (int i = 0; i < m_arity; ++i)
        nodes[static_cast<std::size_t>(i)] = m_args[i].get();
    return make_sequence_record(getType(), nodes);
}

// Prints negation as -(a) in place of the generic unary form.
void FunctionNeg::infixExpression(std::ostream& os) const {
    os << "-(";
    if (getArg(0))
        getArg(0)->infixExpression(os);
    os << ")";
}

// Evaluation. Arguments are evaluated in the order each function states;
// and, or and if evaluate only what decides the value.

int FunctionNeg::value(const VariableValuation& v) const {
    checkArgs();
    return wrap_neg(arg(0, v));
}

int FunctionAbs::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return a < 0 ? wrap_neg(a) : a; // abs(INT_MIN) wraps to INT_MIN
}

// The first operand is evaluated into a local first, which fixes the order; passing both calls
// directly as arguments would leave it unspecified. The order decides which error is thrown when
// both operands fail.
int FunctionAdd::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return wrap_add(a, arg(1, v));
}

int FunctionSub::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return wrap_sub(a, arg(1, v));
}

int FunctionMul::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return wrap_mul(a, arg(1, v));
}

// The divisor is evaluated first. 64-bit division truncates toward zero, e.g. -7 / 2 is -3, and
// only INT_MIN / -1 leaves int range.
int FunctionDiv::value(const VariableValuation& v) const {
    checkArgs();
    const int b = arg(1, v);
    if (b == 0)
        throw_runtime_error("divide by 0");
    const std::int64_t q = static_cast<std::int64_t>(arg(0, v)) / b;
    if (!in_int_range(q)) // INT_MIN / -1
        throw_runtime_error("overflow in div(x,y) computation");
    return static_cast<int>(q);
}

// The divisor is evaluated first. The remainder takes the dividend's sign, e.g. -7 mod 2 is -1.
int FunctionMod::value(const VariableValuation& v) const {
    checkArgs();
    const int b = arg(1, v);
    if (b == 0)
        throw_runtime_error("modulo by 0");
    // In 64 bits, INT_MIN % -1 is 0 and does not trap.
    return static_cast<int>(static_cast<std::int64_t>(arg(0, v)) % b);
}

// For a negative exponent, any base other than 1 or -1 gives an integer part of 0, e.g. pow(2,-1)
// = 0, and -1 alternates, e.g. pow(-1,-3) = -1. Otherwise square-and-multiply runs in 64 bits.
// Checking both factors fit int before each step keeps every product within 64 bits.
int FunctionPow::value(const VariableValuation& v) const {
    checkArgs();
    const int base = arg(0, v);
    int e = arg(1, v);
    if (base == 0 && e == 0)
        throw_runtime_error("pow(0,0) is undefined");
    if (e < 0) {
        // The integer part of 1 / base^-e.
        if (base == 0)
            throw_runtime_error("overflow in pow(x,y) computation");
        if (base == 1)
            return 1;
        if (base == -1)
            return (e & 1) ? -1 : 1;
        return 0;
    }
    // pow(3,5): r = 3 and b = 9, then b = 81, then r = 243 with the exponent spent.
    std::int64_t b = base, r = 1;
    while (e != 0) {
        if (!in_int_range(r) || !in_int_range(b))
            throw_runtime_error("overflow in pow(x,y) computation");
        if (e & 1)
            r *= b;
        e >>= 1;
        b *= b;
    }
    if (!in_int_range(r))
        throw_runtime_error("overflow in pow(x,y) computation");
    return static_cast<int>(r);
}

// The condition is evaluated first, then only the chosen branch.
int FunctionIf::value(const VariableValuation& v) const {
    checkArgs();
    return arg(0, v) != 0 ? arg(1, v) : arg(2, v);
}

int FunctionMin::value(const VariableValuation& v) const {
    checkArgs();
    // The second argument is evaluated before the first.
    const int b = arg(1, v);
    const int a = arg(0, v);
    return a < b ? a : b;
}

int FunctionMax::value(const VariableValuation& v) const {
    checkArgs();
    const int b = arg(1, v);
    const int a = arg(0, v);
    return a > b ? a : b;
}

int FunctionEQ::value(const VariableValuation& v) const {
    checkArgs();
    // The first operand is evaluated before the second, in each comparison below.
    const int a = arg(0, v);
    return a == arg(1, v) ? 1 : 0;
}

int FunctionNE::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return a != arg(1, v) ? 1 : 0;
}

int FunctionGE::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return a >= arg(1, v) ? 1 : 0;
}

int FunctionGT::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return a > arg(1, v) ? 1 : 0;
}

int FunctionLE::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return a <= arg(1, v) ? 1 : 0;
}

int FunctionLT::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    return a < arg(1, v) ? 1 : 0;
}

int FunctionNot::value(const VariableValuation& v) const {
    checkArgs();
    return arg(0, v) == 0 ? 1 : 0;
}

// The second operand is evaluated only when the first is non-zero. The result is normalised to 0
// or 1.
int FunctionAnd::value(const VariableValuation& v) const {
    checkArgs();
    if (arg(0, v) == 0)
        return 0;
    return arg(1, v) != 0 ? 1 : 0;
}

// The second operand is evaluated only when the first is zero.
int FunctionOr::value(const VariableValuation& v) const {
    checkArgs();
    if (arg(0, v) != 0)
        return 1;
    return arg(1, v) != 0 ? 1 : 0;
}

int FunctionXor::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    // For example, xor(2,1) is 1 and xor(2,2) is 0.
    return a != arg(1, v) ? 1 : 0; // values compared, as the model builder does
}

int FunctionIff::value(const VariableValuation& v) const {
    checkArgs();
    const int a = arg(0, v);
    // Values are compared, so iff(2,1) is 0.
    return a == arg(1, v) ? 1 : 0;
}

} // namespace xcsp
