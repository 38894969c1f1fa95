// Small unsatisfiable models and the search settings that stress learning and
// erasure hardest, for checks that the search ends on every seed. Each model
// keeps its own reading of its constraints, so that a brute-force walk over
// every assignment confirms that it has no solution independently of the
// propagators. Values lie in 0..31, inside both set models. Shared by the
// search's unit tests and bench/erasure_bench.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "impl/engine/solver.h"
#include "impl/propagators/clause_propagator.h"
#include "impl/propagators/difference_propagators.h"
#include "impl/propagators/neq_propagators.h"
#include "impl/support/random.h"

namespace small_unsat_models {

// One constraint: a clause of set literals (var in mask), or a binary
// comparison over (x, y).
struct constraint {
    enum kind_type { CLAUSE, NEQ, DIFFERENCE_NEQ, DIFFERENCE_GE };
    kind_type kind;
    std::vector<std::pair<unsigned, std::uint32_t>> literals; // CLAUSE
    unsigned x = 0, y = 0;                                    // the others
    int k = 0;                                                // x - y != k, x - y >= k

    bool holds(const std::vector<int>& a) const {
        switch (kind) {
        case CLAUSE:
            for (const auto& l : literals)
                if (l.second >> a[l.first] & 1u)
                    return true;
            return false;
        case NEQ:
            return a[x] != a[y];
        case DIFFERENCE_NEQ:
            return a[x] - a[y] != k;
        case DIFFERENCE_GE:
            return a[x] - a[y] >= k;
        }
        return false;
    }
    // The highest variable it reads: the brute-force walk checks it there.
    unsigned last_var() const {
        if (kind != CLAUSE)
            return x > y ? x : y;
        unsigned m = 0;
        for (const auto& l : literals)
            m = l.first > m ? l.first : m;
        return m;
    }
};

struct model {
    std::vector<std::uint32_t> domains; // bit v: value v
    std::vector<constraint> constraints;
};

inline qarn::iset set_of(std::uint32_t bits) {
    qarn::iset s;
    for (int v = 0; v < 32; ++v)
        if (bits >> v & 1u)
            s.insert(qarn::iset::range_type(v, v));
    return s;
}

inline void post(qarn::solver& s, const model& m) {
    for (unsigned v = 0; v < m.domains.size(); ++v)
        s.add_var(set_of(m.domains[v]), ("x" + std::to_string(v)).c_str(), false);
    for (const constraint& c : m.constraints) {
        std::unique_ptr<qarn::constraint_propagator> p;
        switch (c.kind) {
        case constraint::CLAUSE: {
            auto clause = std::make_unique<qarn::clause_propagator>();
            for (const auto& l : c.literals)
                clause->update_literals().push_back(set_of(l.second));
            qarn::constraint_connectivity_info& record = s.add_constraint(std::move(clause));
            for (const auto& l : c.literals)
                record << l.first;
            continue;
        }
        case constraint::NEQ:
            p = std::make_unique<qarn::neq_propagator>();
            break;
        case constraint::DIFFERENCE_NEQ:
            p = std::make_unique<qarn::difference_neq_constant_propagator>(c.k);
            break;
        case constraint::DIFFERENCE_GE:
            p = std::make_unique<qarn::difference_ge_propagator>(c.k);
            break;
        }
        s.add_constraint(std::move(p)) << c.x << c.y;
    }
}

// Whether some assignment satisfies every constraint: a depth-first walk
// that checks each constraint once its last variable has a value.
inline bool has_solution(const model& m) {
    const unsigned n = static_cast<unsigned>(m.domains.size());
    std::vector<std::vector<const constraint*>> at(n);
    for (const constraint& c : m.constraints)
        at[c.last_var()].push_back(&c);
    std::vector<int> a(n, 0);
    auto walk = [&](auto& self, unsigned v) -> bool {
        if (v == n)
            return true;
        for (int value = 0; value < 32; ++value) {
            if (!(m.domains[v] >> value & 1u))
                continue;
            a[v] = value;
            bool ok = true;
            for (const constraint* c : at[v])
                ok = ok && c->holds(a);
            if (ok && self(self, v + 1))
                return true;
        }
        return false;
    };
    return walk(walk, 0);
}

inline std::uint32_t random_subset(std::mt19937& rng, std::uint32_t of, unsigned size) {
    std::vector<int> values;
    for (int v = 0; v < 32; ++v)
        if (of >> v & 1u)
            values.push_back(v);
    std::shuffle(values.begin(), values.end(), rng);
    std::uint32_t out = 0;
    for (unsigned i = 0; i < size && i < values.size(); ++i)
        out |= 1u << values[i];
    return out;
}

inline unsigned popcount(std::uint32_t bits) {
    unsigned n = 0;
    for (; bits; bits &= bits - 1)
        ++n;
    return n;
}

// 12 to 16 variables over two or three of the values 0..4, clauses of three
// literals, each literal a proper part of its variable's domain.
inline model random_clause_model(std::mt19937& rng) {
    model m;
    const unsigned n = 12 + rng() % 5;
    for (unsigned v = 0; v < n; ++v)
        m.domains.push_back(random_subset(rng, 0x1Fu, 2 + rng() % 2));
    const unsigned count = 5 * n + rng() % n;
    for (unsigned i = 0; i < count; ++i) {
        constraint c{constraint::CLAUSE, {}};
        const unsigned size = 3;
        std::vector<unsigned> vars;
        while (vars.size() < size) {
            const unsigned v = rng() % n;
            if (std::find(vars.begin(), vars.end(), v) == vars.end())
                vars.push_back(v);
        }
        for (unsigned v : vars) {
            const unsigned d = popcount(m.domains[v]);
            c.literals.push_back({v, random_subset(rng, m.domains[v], 1 + rng() % (d - 1))});
        }
        m.constraints.push_back(c);
    }
    return m;
}

// 5 to 7 variables over subsets of 0..n-2 (one value fewer than variables),
// most pairs related by a disequality x != y or x - y != k, some by
// x - y >= k: pigeonhole-like disequality graphs.
inline model random_binary_model(std::mt19937& rng) {
    model m;
    const unsigned n = 5 + rng() % 3;
    const std::uint32_t values = (1u << (n - 1)) - 1;
    for (unsigned v = 0; v < n; ++v)
        m.domains.push_back(random_subset(rng, values, n - 3 + rng() % 3));
    for (unsigned x = 0; x < n; ++x)
        for (unsigned y = x + 1; y < n; ++y) {
            if (rng() % 32 == 0)
                continue;
            constraint c{constraint::NEQ, {}};
            c.x = x, c.y = y;
            if (rng() % 2)
                std::swap(c.x, c.y);
            const unsigned r = rng() % 16;
            if (r < 3) {
                c.kind = constraint::DIFFERENCE_NEQ;
                c.k = r == 2 ? 1 : 0; // 0: the same relation as NEQ
            } else if (r == 3) {
                c.kind = constraint::DIFFERENCE_GE;
                c.k = -static_cast<int>(rng() % 3);
            }
            m.constraints.push_back(c);
        }
    std::shuffle(m.constraints.begin(), m.constraints.end(), rng);
    return m;
}

// The same model with each binary constraint over (x, y) written as clauses
// of set literals: for each value a of x whose supports in y are not all of
// y's domain, "x != a or y in (a's supports)".
inline model as_clauses(const model& m) {
    model out;
    out.domains = m.domains;
    std::vector<int> a(m.domains.size(), 0);
    for (const constraint& c : m.constraints) {
        if (c.kind == constraint::CLAUSE) {
            out.constraints.push_back(c);
            continue;
        }
        for (int u = 0; u < 32; ++u) {
            if (!(m.domains[c.x] >> u & 1u))
                continue;
            std::uint32_t supports = 0;
            for (int w = 0; w < 32; ++w) {
                if (!(m.domains[c.y] >> w & 1u))
                    continue;
                a[c.x] = u, a[c.y] = w;
                if (c.holds(a))
                    supports |= 1u << w;
            }
            if (supports == m.domains[c.y])
                continue;
            constraint clause{constraint::CLAUSE, {}};
            clause.literals.push_back({c.x, m.domains[c.x] & ~(1u << u)});
            if (supports)
                clause.literals.push_back({c.y, supports});
            out.constraints.push_back(clause);
        }
    }
    return out;
}

enum family { CLAUSES, BINARY_AS_CLAUSES, BINARY };
inline const char* family_name(family f) {
    return f == CLAUSES ? "clauses" : f == BINARY_AS_CLAUSES ? "binary as clauses" : "binary";
}

// A random model of the family that brute force finds unsatisfiable and
// whose refutation under the defaults (engine seed 1) takes at least
// `min_backtracks`; `need` receives that count.
inline model random_unsat_model(std::mt19937& rng, family f, unsigned min_backtracks,
                                unsigned& need) {
    for (;;) {
        model m = f == CLAUSES ? random_clause_model(rng) : random_binary_model(rng);
        if (f == BINARY_AS_CLAUSES)
            m = as_clauses(m);
        if (has_solution(m))
            continue;
        qarn::solver s;
        post(s, m);
        qarn::random::set_seed(1);
        if (s.solve(nullptr) != qarn::solver::UNSAT)
            throw std::runtime_error("the defaults do not refute an unsatisfiable model");
        need = s.m_backtracks_solve;
        if (need >= min_backtracks)
            return m;
    }
}

// Settings that must never stop the search from ending: restarts after 1 or
// 2 backtracks, erasure every 1 to 3 backtracks keeping what the last 0 to 4
// used, opportunistic back-jumps from 1 or 2 levels, with or without cause
// relaxation (-J), relaxation within a level only (-j 1) and the combination
// of general constraints (-m). Index i picks one of all 480 combinations.
struct aggressive_settings {
    unsigned restart_interval, erase_period, keep_window, opportunistic;
    bool relax_cause, relax_within_level, no_combination;

    static constexpr unsigned COUNT = 2 * 3 * 5 * 2 * 2 * 2 * 2;

    static aggressive_settings nth(unsigned i) {
        aggressive_settings s{};
        s.restart_interval = 1 + i % 2, i /= 2;
        s.erase_period = 1 + i % 3, i /= 3;
        s.keep_window = i % 5, i /= 5;
        s.opportunistic = 1 + i % 2, i /= 2;
        s.relax_cause = i % 2, i /= 2;
        s.relax_within_level = i % 2, i /= 2;
        s.no_combination = i % 2;
        return s;
    }
    void apply(qarn::solver& s) const {
        s.m_initial_restart_interval = restart_interval;
        s.m_erase_period = erase_period;
        s.m_keep_window = keep_window;
        s.m_opportunistic_threshold = opportunistic;
        s.m_relax_cause = relax_cause;
        if (relax_within_level)
            s.m_literal_relaxation = 1;
        if (no_combination)
            s.m_combine_general = false;
    }
    std::string text() const {
        std::string t = "-r " + std::to_string(restart_interval) + " -E " +
                        std::to_string(erase_period) + " -C " + std::to_string(keep_window) +
                        " -o " + std::to_string(opportunistic);
        if (relax_cause)
            t += " -J";
        if (relax_within_level)
            t += " -j 1";
        if (no_combination)
            t += " -m";
        return t;
    }
};

} // namespace small_unsat_models
