// Time per backtrack under frequent erasure of learned constraints: a
// pigeonhole clause model (too hard to finish) solved up to backtrack limits
// of growing size, restarting after every backtrack and erasing every 2
// backtracks all that the last 4 did not use. The cost per backtrack should
// not grow with the number of learned constraints ever made, only with the
// live ones.
//
// Usage: qarn_erasure_bench [pigeons] [limit ...]   (defaults: 10, 10^4 10^5 10^6)
//
// With --random: a completeness check under aggressive settings. Small
// unsatisfiable models (brute force confirms it) of clauses, of binary
// disequalities and differences, and of those written as clauses, each solved
// under random settings from tests/unit/engine/small_unsat_models.h with a
// random engine seed and a backtrack limit of 100 times what the defaults
// need (at least 5000); every run must be refuted. Prints the runs that were
// not and a summary per family; exits with 1 if any run was not refuted.
//
// Usage: qarn_erasure_bench --random [runs] [seed] [least backtracks the
//        defaults need]   (defaults: 2000, 1, 8)
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "impl/engine/solver.h"
#include "impl/propagators/clause_propagator.h"
#include "impl/support/random.h"
#include "impl/support/timer.h"
#include "tests/unit/engine/small_unsat_models.h"

namespace {

void add_clause(qarn::solver& s, const std::vector<std::pair<unsigned, int>>& literals) {
    auto p = std::make_unique<qarn::clause_propagator>();
    for (const auto& l : literals)
        p->update_literals().emplace_back(l.second);
    qarn::constraint_connectivity_info& record = s.add_constraint(std::move(p));
    for (const auto& l : literals)
        record << l.first;
}

// Variable i * holes + h is 1 when pigeon i sits in hole h.
void pigeonhole(qarn::solver& s, unsigned pigeons) {
    const unsigned holes = pigeons - 1;
    for (unsigned v = 0; v < pigeons * holes; ++v)
        s.add_var(qarn::iset(std::pair<int, int>(0, 1)), nullptr, false);
    for (unsigned i = 0; i < pigeons; ++i) {
        std::vector<std::pair<unsigned, int>> somewhere;
        for (unsigned h = 0; h < holes; ++h)
            somewhere.emplace_back(i * holes + h, 1);
        add_clause(s, somewhere);
    }
    for (unsigned h = 0; h < holes; ++h)
        for (unsigned i = 0; i < pigeons; ++i)
            for (unsigned j = i + 1; j < pigeons; ++j)
                add_clause(s, {{i * holes + h, 0}, {j * holes + h, 0}});
}

int random_check(unsigned runs, unsigned seed, unsigned min_backtracks) {
    namespace m = small_unsat_models;
    std::mt19937 rng(seed);
    unsigned failed = 0;
    for (m::family f : {m::CLAUSES, m::BINARY_AS_CLAUSES, m::BINARY}) {
        unsigned refuted = 0, most = 0, most_default = 0;
        std::uint64_t total = 0;
        for (unsigned run = 0; run < runs / 3; ++run) {
            unsigned need = 0;
            const m::model model = m::random_unsat_model(rng, f, min_backtracks, need);
            const unsigned limit = std::max(5000u, 100 * need);
            const m::aggressive_settings settings = m::aggressive_settings::nth(
                static_cast<unsigned>(rng() % m::aggressive_settings::COUNT));
            const unsigned engine_seed = static_cast<unsigned>(rng() % 1000000 + 1);
            qarn::solver s;
            m::post(s, model);
            settings.apply(s);
            s.m_backtrack_limit = limit;
            qarn::random::set_seed(engine_seed);
            const qarn::solver::result_type result = s.solve(nullptr);
            if (result == qarn::solver::UNSAT) {
                ++refuted;
            } else {
                ++failed;
                std::cout << m::family_name(f) << ", run " << run << " ("
                          << model.domains.size() << " variables, " << model.constraints.size()
                          << " constraints), " << settings.text() << " -s " << engine_seed
                          << ": " << result << " after " << s.m_backtracks_solve
                          << " backtracks (the defaults need " << need << ")\n";
            }
            most = std::max(most, s.m_backtracks_solve);
            most_default = std::max(most_default, need);
            total += s.m_backtracks_solve;
        }
        std::cout << m::family_name(f) << ": " << refuted << " of " << runs / 3
                  << " refuted, backtracks at most " << most << " (mean " << std::setprecision(1)
                  << std::fixed << static_cast<double>(total) / std::max(1u, runs / 3)
                  << "); the defaults need at most " << most_default << "\n";
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--random") {
        auto argument = [&](int i, unsigned otherwise) {
            return argc > i ? static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10))
                            : otherwise;
        };
        return random_check(argument(2, 2000), argument(3, 1), argument(4, 8));
    }
    const unsigned pigeons = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 10;
    std::vector<unsigned> limits;
    for (int i = 2; i < argc; ++i)
        limits.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    if (limits.empty())
        limits = {10000, 100000, 1000000};
    std::cout << "pigeons " << pigeons << ", restart every backtrack, erase every 2 keeping 4\n";
    for (unsigned limit : limits) {
        qarn::solver s;
        pigeonhole(s, pigeons);
        s.m_initial_restart_interval = 1;
        s.m_erase_period = 2;
        s.m_keep_window = 4;
        s.m_backtrack_limit = limit;
        const std::uint64_t start = qarn::user_time_microseconds();
        const qarn::solver::result_type result = s.solve(nullptr);
        const double seconds = 1e-6 * static_cast<double>(qarn::user_time_microseconds() - start);
        unsigned live = 0;
        for (unsigned c = s.first_learned(); c < s.constraint_count(); ++c)
            live += s.propagator(c) != nullptr;
        std::cout << std::setw(8) << limit << " backtracks: " << std::fixed << std::setprecision(2)
                  << seconds << " s, " << std::setprecision(2) << 1e6 * seconds / s.m_backtracks_solve
                  << " us per backtrack, " << s.constraint_count() - s.first_learned()
                  << " learned slots, " << live << " live"
                  << (result == qarn::solver::BACKTRACK_LIMIT ? "" : " (finished)") << "\n";
    }
    return 0;
}
