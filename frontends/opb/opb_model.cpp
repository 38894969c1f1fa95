// The OPB model: variables, hash-consed products, weighted sums and
// constraints with their normal forms, objective evaluation and the
// solution line.
#include "frontends/opb/opb_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "impl/engine/solver.h"

namespace qarn::opb {

// ---------------------------------------------------------------------------
// Variables

variable::~variable() {
    std::free(m_name);
}

// A polynomial hash with base 1523, wrapping modulo 2^64. Each character is sign-extended through
// signed char, so a byte above 127 adds a wrapped negative value. For the name "a": h = 1 * 1523 +
// 97 = 1620. An empty name hashes to 1.
std::uint64_t variable::hash() const {
    std::uint64_t h = 1;
    for (const char* p = m_name; *p != '\0'; ++p)
        h = h * 1523 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(*p)));
    return h;
}

// ---------------------------------------------------------------------------
// Products

namespace {

// By name; for one variable the negative literal first.
bool literal_less(const literal_type& a, const literal_type& b) {
    // Two literals with equal names compare by polarity, so ~x sorts just before x and the pair
    // ends up adjacent for the contradiction check in normalize.
    const int by_name = std::strcmp(a.var->name(), b.var->name());
    if (by_name != 0)
        return by_name < 0;
    return a.polarity < b.polarity;
}

} // namespace

void conjunction::normalize() {
    // Any positive polarity becomes 1, and zero or negative becomes -1. The later comparisons and
    // the hash rely on only these two values.
    for (literal_type& l : m_literals)
        l.polarity = l.polarity > 0 ? 1 : -1;
    std::sort(m_literals.begin(), m_literals.end(), literal_less);
    // Only exact repeats (same variable object, same polarity) are dropped here. After that, two
    // adjacent literals over one variable must have opposite polarities.
    m_literals.erase(std::unique(m_literals.begin(), m_literals.end(),
                                 [](const literal_type& a, const literal_type& b) {
                                     return a.polarity == b.polarity && a.var == b.var;
                                 }),
                     m_literals.end());
    // Example: x ~x y sorts to ~x x y; at i = 1 both entries share the variable, so the product
    // can never hold and is emptied.
    for (std::size_t i = 1; i < m_literals.size(); ++i) {
        if (m_literals[i].var == m_literals[i - 1].var) {
            m_literals.clear();
            m_contradictory = true;
            return;
        }
    }
}

// Every contradictory product hashes to 0. Otherwise a negative polarity negates the variable's
// hash modulo 2^64, so x and ~x hash differently: 98321 + h(x) against 98321 - h(x).
std::uint64_t conjunction::hash() const {
    if (m_contradictory)
        return 0;
    std::uint64_t h = 1;
    for (const literal_type& l : m_literals)
        h = h * 98321 + l.var->hash() * static_cast<std::uint64_t>(static_cast<std::int64_t>(l.polarity));
    return h;
}

// Compares variable pointers and polarities position by position. It is meaningful only between
// normalised products, whose literal order is canonical.
bool conjunction::same_literals(const conjunction& other) const {
    if (m_contradictory != other.m_contradictory || m_literals.size() != other.m_literals.size())
        return false;
    for (std::size_t i = 0; i < m_literals.size(); ++i)
        if (m_literals[i].var != other.m_literals[i].var ||
            m_literals[i].polarity != other.m_literals[i].polarity)
            return false;
    return true;
}

// Two contradictory products compare equal: neither is less. Differing variables are ordered by
// name, not by pointer.
bool conjunction::operator<(const conjunction& other) const {
    if (m_contradictory || other.m_contradictory)
        return m_contradictory && !other.m_contradictory;
    const std::size_t n = std::min(m_literals.size(), other.m_literals.size());
    for (std::size_t i = 0; i < n; ++i) {
        const literal_type& a = m_literals[i];
        const literal_type& b = other.m_literals[i];
        if (a.var != b.var)
            return std::strcmp(a.var->name(), b.var->name()) < 0;
        if (a.polarity != b.polarity)
            return a.polarity < b.polarity;
    }
    return m_literals.size() < other.m_literals.size();
}

// A variable counts as true when its domain's lower bound is nonzero, so it must already have a
// solver index. A contradictory product has no literals, so the loop passes and the flag alone
// yields false.
bool conjunction::evaluate(const context& ctx) const {
    const solver& s = ctx.owner();
    for (const literal_type& l : m_literals) {
        const bool set = s.domain(l.var->index()).min() != 0;
        if (set != (l.polarity >= 0))
            return false;
    }
    return !m_contradictory;
}

// The opposite literal goes through record_unique_conjunction, so the returned product is the
// shared, hash-consed one. Products of two or more literals give null.
conjunction* conjunction::get_not(context& ctx) const {
    conjunction* result = nullptr;
    if (m_literals.size() == 1)
        result = ctx.record_unique_conjunction(
            std::make_unique<conjunction>(-m_literals[0].polarity, m_literals[0].var));
    if (ctx.trace_construction()) {
        std::cout << *this << ".get_not()->";
        if (result == nullptr)
            std::cout << "NULL\n";
        else
            std::cout << *result << "\n";
    }
    return result;
}

// A contradictory product also prints "empty", since its literals were cleared. Variables not yet
// associated print without an index.
std::ostream& operator<<(std::ostream& os, const conjunction& c) {
    if (c.literals().empty())
        return os << "empty";
    bool first = true;
    for (const literal_type& l : c.literals()) {
        if (!first)
            os << ' ';
        first = false;
        if (l.polarity < 0)
            os << '~';
        os << l.var->name();
        if (l.var->index() != NO_VARIABLE)
            os << '[' << l.var->index() << ']';
    }
    return os;
}

// ---------------------------------------------------------------------------
// Weighted sums

namespace {

// Atoms over the same product: the plain one first; otherwise the product order.
bool compare_conjunctions(const expression::atom_type& a, const expression::atom_type& b) {
    // Atoms with equal product order but the same negated flag compare equal; the stable sorts
    // that use this comparison then keep their written order.
    if (a.product->same_literals(*b.product))
        return !a.negated && b.negated;
    return *a.product < *b.product;
}

} // namespace

void expression::negate_coefficients() {
    for (atom_type& a : m_atoms)
        a.coefficient = -a.coefficient;
}

bool expression::all_coefficients_positive() const {
    return std::all_of(m_atoms.begin(), m_atoms.end(),
                       [](const atom_type& a) { return a.coefficient >= 1; });
}

// Example: coefficients 3 and -5 give 8, the widest span any assignment of the atoms can cover.
std::int64_t expression::magnitude_sum() const {
    std::int64_t sum = 0;
    for (const atom_type& a : m_atoms)
        sum += a.coefficient < 0 ? -a.coefficient : a.coefficient;
    return sum;
}

// picked must hold one entry per atom. Example: 5 x >= 3 with x picked becomes -5 ~x >= -2, since
// 5 x = 5 - 5 ~x.
void expression::negate_atoms(const std::vector<bool>& picked, std::int64_t& k) {
    for (std::size_t i = 0; i < m_atoms.size(); ++i) {
        if (!picked[i])
            continue;
        atom_type& a = m_atoms[i];
        k -= a.coefficient;
        a.coefficient = -a.coefficient;
        a.negated = !a.negated;
    }
}

bool expression::saturate(std::int64_t& k, bool at_least) {
    // A coefficient above k (above k + 1 in an equation) weighs no more than
    // k (k + 1): its atom alone reaches k (overshoots it).
    const std::int64_t cap = at_least ? k : k + 1;
    // Starting at 0 makes the first gcd equal the first capped coefficient. If every coefficient
    // is 0, the divisor stays 0 and nothing is divided.
    std::int64_t divisor = 0;
    for (atom_type& a : m_atoms) {
        a.coefficient = std::min(a.coefficient, cap);
        divisor = std::gcd(divisor, a.coefficient);
    }
    if (divisor <= 1)
        return true;
    for (atom_type& a : m_atoms)
        a.coefficient /= divisor;
    if (at_least) {
        // The bound is rounded up because the divided sum is an integer. Example: 4 x + 8 y >= 6
        // caps to 4 x + 6 y, divides by 2 and becomes 2 x + 3 y >= 3.
        k = (k + divisor - 1) / divisor;
        return true;
    }
    // Example: 2 x + 4 y = 3 has a common divisor of 2 that does not divide 3, so no assignment
    // satisfies the equation.
    if (k % divisor != 0)
        return false;
    k /= divisor;
    return true;
}

void expression::merge_similar_conjunctions() {
    std::stable_sort(m_atoms.begin(), m_atoms.end(), compare_conjunctions);
    for (std::size_t i = 1; i < m_atoms.size(); ++i) {
        // Products are hash-consed, so pointer equality means equal products. Example: 3 x + 2 y -
        // 1 x sorts to 3 x, -1 x, 2 y, and the merge leaves 0 x, 2 x, 2 y. In normalize no atom is
        // negated any more when this runs.
        if (m_atoms[i].product == m_atoms[i - 1].product) {
            m_atoms[i].coefficient += m_atoms[i - 1].coefficient;
            m_atoms[i - 1].coefficient = 0;
        }
    }
    // A contradictory product is always false, so its atom contributes nothing.
    std::erase_if(m_atoms, [](const atom_type& a) {
        return a.coefficient == 0 || a.product->contradictory();
    });
}

void expression::merge_repeated_products() {
    std::unordered_map<const conjunction*, std::size_t> first;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_atoms.size(); ++i) {
        const atom_type& a = m_atoms[i];
        // The map keeps the first kept index per product. An atom whose negated flag differs from
        // that first atom stays separate. Example: 2 x + 3 y + 4 x gives 6 x + 3 y.
        auto [at, inserted] = first.try_emplace(a.product, kept);
        if (!inserted && m_atoms[at->second].negated == a.negated) {
            m_atoms[at->second].coefficient += a.coefficient;
            continue;
        }
        m_atoms[kept++] = a;
    }
    m_atoms.resize(kept);
}

void expression::make_atoms_positive(std::int64_t& k) {
    for (atom_type& a : m_atoms) {
        if (a.coefficient < 0) {
            a.negated = !a.negated;
            // Example: -3 x >= -1 becomes 3 ~x >= 2, because -3 x = -3 + 3 ~x.
            k -= a.coefficient;
            a.coefficient = -a.coefficient;
        }
    }
}

void expression::put_largest_first() {
    const auto magnitude = [](const atom_type& a) {
        return a.coefficient < 0 ? -a.coefficient : a.coefficient;
    };
    // max_element returns the first of equal maxima, and the rotate shifts only the atoms before
    // it. Example: magnitudes 2, -7, 7 become -7, 2, 7.
    const auto largest = std::max_element(
        m_atoms.begin(), m_atoms.end(),
        [&](const atom_type& a, const atom_type& b) { return magnitude(a) < magnitude(b); });
    if (largest != m_atoms.end())
        std::rotate(m_atoms.begin(), largest, largest + 1);
}

void expression::normalize(context& ctx, std::int64_t& k, bool merge) {
    // An empty sum leaves k untouched; the caller decides the constraint from k alone.
    if (m_atoms.empty())
        return;
    for (atom_type& a : m_atoms) {
        // A one-literal negative product is replaced by its positive twin with the flag flipped,
        // so x and ~x terms land on one product and can merge. get_not cannot return null here
        // because the product has exactly one literal.
        if (a.product->literals().size() == 1 && a.product->literals()[0].polarity < 0) {
            a.product = a.product->get_not(ctx);
            a.negated = !a.negated;
        }
    }
    // c * not(P) = c - c * P
    for (atom_type& a : m_atoms) {
        // This runs before contradictory atoms are dropped, so a negated always-false product
        // still moves its coefficient into k. Trace: 2 ~x >= 1 becomes -2 x >= -1 here, and
        // make_atoms_positive turns it back into 2 not(x) >= 1.
        if (a.negated) {
            k -= a.coefficient;
            a.coefficient = -a.coefficient;
            a.negated = false;
        }
    }
    if (merge)
        merge_similar_conjunctions();
    else
        std::erase_if(m_atoms, [](const atom_type& a) {
            return a.coefficient == 0 || a.product->contradictory();
        });
    make_atoms_positive(k);
    std::stable_sort(m_atoms.begin(), m_atoms.end(), compare_conjunctions);
}

int expression::evaluate(const context& ctx) const {
    std::int64_t sum = 0;
    for (const atom_type& a : m_atoms)
        if (a.product->evaluate(ctx) != a.negated)
            sum += a.coefficient;
    sum = std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
    return static_cast<int>(sum);
}

std::ostream& operator<<(std::ostream& os, const expression& e) {
    if (e.atoms().empty())
        return os << "empty_sum";
    bool first = true;
    for (const expression::atom_type& a : e.atoms()) {
        if (!first)
            os << ' ';
        first = false;
        // Negative coefficients carry their own '-' sign from the number.
        if (a.coefficient >= 0)
            os << '+';
        os << a.coefficient << ' ';
        if (!a.negated)
            os << *a.product;
        else if (a.product->literals().size() < 2)
            os << '~' << *a.product;
        else
            os << "~(" << *a.product << ')';
    }
    return os;
}

// ---------------------------------------------------------------------------
// Constraints

void constraint::normalize(context& ctx) {
    if (ctx.trace_construction())
        std::cout << '[' << *this << "].normalize()\n";
    // Merging terms only lowers the sum of the magnitudes: the written terms
    // are kept where the normal form may leave 32 bits.
    std::unique_ptr<expression> written;
    // The right-hand side must be saved before normalisation rewrites m_k, so that the written
    // copy can be normalised against its own bound later.
    const std::int64_t written_k = m_k;
    if (m_expression->magnitude_sum() > MAX_SUM)
        written = std::make_unique<expression>(*m_expression);
    m_expression->normalize(ctx, m_k);
    // Every coefficient is now positive, so every sum is at least 0.
    const bool empty = m_expression->atoms().empty();
    // Every coefficient is positive now. For at-least, k <= 0 always holds and an empty sum never
    // reaches k >= 1. A non-empty equation is left undecided here.
    if (m_direction == AT_LEAST) {
        m_trivially_true = m_k <= 0;
        m_trivially_false = empty && m_k >= 1;
    } else if (empty) {
        m_trivially_true = m_k == 0;
        m_trivially_false = m_k != 0;
    }
    if (!m_trivially_true && !m_trivially_false && m_expression->magnitude_sum() > MAX_SUM)
        fit_within_32_bits(ctx, std::move(written), written_k);
    if (ctx.trace_construction())
        std::cout << "normalize()-->[" << *this << "]\n";
}

// Reached where the normal form's sums can leave 32 bits (it is posted as
// it is elsewhere). Tries exact rewrites whose sums stay within them: the
// normal form saturated, then with some atoms negated; then the written
// terms, unmerged, with some negated.
void constraint::fit_within_32_bits(context& ctx, std::unique_ptr<expression> written,
                                    std::int64_t written_k) {
    const bool at_least = m_direction == AT_LEAST;
    // Positive coefficients cannot sum past their total, and an equation cannot equal a negative
    // k, so both cases are unsatisfiable.
    if (m_k > m_expression->magnitude_sum() || (!at_least && m_k < 0) ||
        !m_expression->saturate(m_k, at_least)) {
        m_trivially_false = true;
        return;
    }
    // Saturation alone may bring the magnitudes within range.
    if (m_expression->magnitude_sum() <= MAX_SUM)
        return;
    auto split = [](const expression& e, bool& exhaustive) {
        std::vector<std::int64_t> magnitudes;
        magnitudes.reserve(e.atoms().size());
        for (const expression::atom_type& a : e.atoms())
            magnitudes.push_back(a.coefficient);
        return split_within_32_bits(magnitudes, exhaustive);
    };
    // Each search says whether it tried every choice: the refusal below
    // claims that none fits only when both did.
    bool exhaustive = true;
    if (const auto picked = split(*m_expression, exhaustive)) {
        m_expression->negate_atoms(*picked, m_k);
        return;
    }
    if (written) {
        // Without merging, each written term stays a separate atom, which gives the split more
        // freedom than the merged normal form.
        written->normalize(ctx, written_k, false);
        bool written_exhaustive = true;
        if (const auto picked = split(*written, written_exhaustive)) {
            written->negate_atoms(*picked, written_k);
            // Adopting the written form replaces the normal form together with its bound.
            m_expression = std::move(written);
            m_k = written_k;
            return;
        }
        exhaustive = exhaustive && written_exhaustive;
    }
    m_beyond_32_bits = exhaustive
                           ? "its terms can sum beyond the 32-bit range however its literals are "
                             "negated"
                           : "its terms can sum beyond the 32-bit range, and no negation of its "
                             "literals that keeps them within it was found";
}

namespace {

// The exact search keeps a term mask of 64 bits a half, and its memory
// doubles with each term: 2^24 sums a half at most.
constexpr std::size_t MOST_EXACT_TERMS = 48;

// Every subset sum of the given terms, ascending, each with the mask of its
// terms (bit i for terms[i]); built by merging, so already sorted.
std::vector<std::pair<std::int64_t, std::uint64_t>>
subset_sums(const std::vector<std::pair<std::int64_t, std::size_t>>& terms) {
    // The shifted copy of an ascending list is still ascending for a nonnegative term, so the
    // merge keeps the order. Mask bit i refers to position i in terms; terms[i].second maps it
    // back.
    std::vector<std::pair<std::int64_t, std::uint64_t>> sums{{0, 0}}, with, merged;
    sums.reserve(std::size_t{1} << terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
        with.clear();
        for (const auto& [sum, mask] : sums)
            with.emplace_back(sum + terms[i].first, mask | std::uint64_t{1} << i);
        merged.clear();
        std::merge(sums.begin(), sums.end(), with.begin(), with.end(), std::back_inserter(merged));
        sums.swap(merged);
    }
    return sums;
}

// A subset of the magnitudes whose sum lies in least..most, by meeting in
// the middle: every subset sum of each half, then one pass over both.
// Exact; time and memory grow as 2^(n/2).
std::optional<std::vector<bool>> subset_sum_between(const std::vector<std::int64_t>& magnitudes,
                                                    std::int64_t least, std::int64_t most) {
    const std::size_t n = magnitudes.size();
    std::vector<std::pair<std::int64_t, std::size_t>> first, second;
    for (std::size_t i = 0; i < n; ++i)
        (i < n / 2 ? first : second).emplace_back(magnitudes[i], i);
    const auto a = subset_sums(first);
    const auto b = subset_sums(second);
    // For each sum of a, ascending, the least sum of b that reaches least:
    // its index only moves down.
    std::size_t j = b.size();
    for (const auto& [sum, mask] : a) {
        // Because a's sums ascend, the threshold least - sum falls, so j only moves down.
        // Afterwards b[j] is the smallest sum reaching least, and j == b.size() means none does.
        while (j > 0 && sum + b[j - 1].first >= least)
            --j;
        // A larger b sum would only overshoot further, so this a sum has no partner.
        if (j == b.size() || sum + b[j].first > most)
            continue;
        std::vector<bool> picked(n, false);
        for (std::size_t i = 0; i < first.size(); ++i)
            picked[first[i].second] = (mask >> i & 1) != 0;
        for (std::size_t i = 0; i < second.size(); ++i)
            picked[second[i].second] = (b[j].second >> i & 1) != 0;
        // Example: magnitudes {5, 3} with least 4 and most 6: a = [0, 5], b = [0, 3]. Sum 0 finds
        // no b; sum 5 moves j to 0, and 5 + 0 = 5 fits, so 5 is picked.
        return picked;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<bool>> split_within_32_bits(const std::vector<std::int64_t>& magnitudes,
                                                      bool& exhaustive, std::size_t step_limit,
                                                      std::size_t exact_limit) {
    // below is 2^31, the most the negated side can take; above is 2^31 - 1 for the rest.
    constexpr std::int64_t below = -static_cast<std::int64_t>(std::numeric_limits<int>::min());
    constexpr std::int64_t above = std::numeric_limits<int>::max();
    exhaustive = true;
    const std::size_t n = magnitudes.size();
    std::int64_t total = 0;
    for (std::int64_t m : magnitudes) {
        // A single term above 2^31 fits on neither side, so exhaustive stays true.
        if (m > below)
            return std::nullopt;
        total += m;
    }
    if (total > below + above)
        return std::nullopt;
    // The negated terms must sum to least..below.
    const std::int64_t least = total - above;

    // Depth-first over the terms, largest first: take each one that fits
    // below while the rest can still reach least; on a dead end, drop the
    // last one taken and skip it with every later one of its magnitude (a
    // later equal one leads where the dropped one did).
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort puts equal magnitudes in index order, so the first choice found is
    // deterministic.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return magnitudes[a] > magnitudes[b]; });
    std::vector<std::int64_t> rest(n + 1, 0);
    for (std::size_t p = n; p-- > 0;)
        rest[p] = rest[p + 1] + magnitudes[order[p]];
    std::vector<std::size_t> taken;
    std::int64_t sum = 0;
    std::size_t p = 0, steps = 0;
    while (sum < least) {
        if (p < n && sum + rest[p] >= least) {
            // A term that would push the negated sum past below is passed over, not taken.
            if (sum + magnitudes[order[p]] <= below) {
                taken.push_back(p);
                sum += magnitudes[order[p]];
            }
            ++p;
            continue;
        }
        // With nothing left to drop, every branch has been tried: no split exists and exhaustive
        // stays true.
        if (taken.empty())
            return std::nullopt;
        if (++steps > step_limit) {
            // The depth-first search keeps the choice it finds first, so that
            // the posted sums do not depend on the fall-back; where it gives
            // up, an exact search settles the question for a few terms.
            if (n > std::min<std::size_t>(exact_limit, MOST_EXACT_TERMS)) {
                exhaustive = false;
                return std::nullopt;
            }
            // The exact search decides fully, so exhaustive stays true on this path.
            return subset_sum_between(magnitudes, least, below);
        }
        const std::size_t q = taken.back();
        taken.pop_back();
        sum -= magnitudes[order[q]];
        // Resumes after the dropped term and skips its equal successors.
        for (p = q + 1; p < n && magnitudes[order[p]] == magnitudes[order[q]];)
            ++p;
    }
    std::vector<bool> picked(n, false);
    for (std::size_t q : taken)
        picked[order[q]] = true;
    return picked;
}

// Any other value prints nothing.
std::ostream& operator<<(std::ostream& os, constraint::direction d) {
    if (d == constraint::AT_LEAST)
        os << ">=";
    else if (d == constraint::EQUAL)
        os << '=';
    return os;
}

std::ostream& operator<<(std::ostream& os, const constraint& c) {
    os << c.sum() << c.relation() << c.k();
    if (c.trivially_false())
        os << ", i.e., false";
    else if (c.trivially_true())
        os << ", i.e., true";
    return os << ';';
}

// ---------------------------------------------------------------------------
// The context

bool context::name_less::operator()(const std::unique_ptr<variable>& a,
                                    const std::unique_ptr<variable>& b) const {
    // The transparent overloads let find look up a const char* name without building a variable.
    return std::strcmp(a->name(), b->name()) < 0;
}

bool context::name_less::operator()(const std::unique_ptr<variable>& a, const char* b) const {
    return std::strcmp(a->name(), b) < 0;
}

bool context::name_less::operator()(const char* a, const std::unique_ptr<variable>& b) const {
    return std::strcmp(a, b->name()) < 0;
}

// All contradictory products hash to 0 and compare equal, so only one of them is ever recorded.
bool context::conjunction_hash_entry::operator<(const conjunction_hash_entry& other) const {
    if (hash != other.hash)
        return hash < other.hash;
    return *product < *other.product;
}

context::context(solver& s, std::istream* input, std::string name)
    : m_solver(s), m_input(input), m_name(std::move(name)) {
    // With skipws cleared, extraction from the stream also delivers white-space characters.
    if (m_input != nullptr)
        m_input->unsetf(std::ios_base::skipws);
    init_scanner();
}

context::~context() {
    // The scanner goes first, then the objective, then the constraints from last to first;
    // products and variables are released afterwards with the members.
    destroy_scanner();
    m_objective.reset();
    while (!m_constraints.empty())
        m_constraints.pop_back();
}

variable* context::get_variable(char* name) {
    auto found = m_variables.find(name);
    if (found != m_variables.end()) {
        // The name is released on every path: here, in the catch below, or kept by the new
        // variable.
        std::free(name);
        return found->get();
    }
    std::unique_ptr<variable> fresh;
    try {
        fresh = std::make_unique<variable>(name);
    } catch (...) {
        std::free(name);
        throw;
    }
    // find failed, so the insert always adds the fresh variable.
    return m_variables.insert(std::move(fresh)).first->get();
}

conjunction* context::record_unique_conjunction(std::unique_ptr<conjunction> product) {
    // Normalising before hashing makes equal products written in different orders meet in the set.
    product->normalize();
    conjunction_hash_entry entry{product->hash(), std::move(product)};
    auto found = m_products.find(entry);
    if (found != m_products.end())
        return found->product.get(); // the new product dies with the entry
    return m_products.insert(std::move(entry)).first->product.get();
}

void context::add_constraint(std::unique_ptr<constraint> c) {
    // Constraints are stored only in normal form, with their trivial flags already set.
    c->normalize(*this);
    m_constraints.push_back(std::move(c));
}

void context::set_objective(std::unique_ptr<expression> e, direction d) {
    m_objective = std::move(e);
    m_direction = d;
    // A product named twice is one atom: its variable must not be summed
    // with itself.
    m_objective->merge_repeated_products();
    if (trace_construction())
        std::cout << "objective[" << *m_objective << "].normalize()\n";
}

int context::evaluate_objective() const {
    return m_objective ? m_objective->evaluate(*this) : 0;
}

void context::print_solution(std::ostream& os) const {
    os << "v ";
    for (const std::unique_ptr<variable>& v : m_variables) {
        os << ' ';
        // A variable whose lower bound is 0 prints with '-'. Every variable needs a solver index
        // by now. Each name follows a space, so the first one comes after "v " plus one more
        // space.
        if (m_solver.domain(v->index()).min() == 0)
            os << '-';
        os << v->name();
    }
    os << std::endl;
}

bool context::trace_parsing() const {
    // The report levels nest: above 2 traces parsing, construction and failure; above 1 the last
    // two; above 0 failure only.
    return m_solver.m_report_level > 2;
}

bool context::trace_construction() const {
    return m_solver.m_report_level > 1;
}

bool context::trace_failure() const {
    return m_solver.m_report_level > 0;
}

std::ostream& operator<<(std::ostream& os, const context& ctx) {
    // Constraints are numbered in the order they were added.
    for (std::size_t i = 0; i < ctx.constraints().size(); ++i)
        os << "constraint[" << i << "]: " << *ctx.constraints()[i] << "\n";
    return os;
}

} // namespace qarn::opb
