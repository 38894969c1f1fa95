/*
 * Builds a solver from a FlatZinc instance and reports its search in FlatZinc form. The
 * constructor sets the "%" prefixes, registers the constraint kinds before parsing, then reads and
 * posts the model. solve_and_print sends all search output through two stream buffers: one tracks
 * whether output sits at a line start, and the other makes the engine's first character start a
 * fresh line after the "% Solving " prefix. It then prints the statistics and the status line
 * chosen by the result. print_solution counts what it prints, and unknown_unless_solved uses that
 * count to decide on the UNKNOWN line.
 */
#include "driver/fzn_solver.h"

#include <iostream>
#include <streambuf>
#include <stdexcept>

#include "frontends/flatzinc/fzn_constraints.h"
#include "frontends/flatzinc/fzn_reader.h"

namespace qarn {

fzn_solver::fzn_solver(std::istream& input, const std::string& name, const qarn_flags& options,
                       table_propagator_base::memory_manager& tables)
    : m_context(*this, fzn_scanner_methods::get(), tables, &input, name) {
    m_comment_prefix = "%";
    m_status_prefix = "% s";
    m_objective_prefix = "% previous objective";
    m_context.builder().detect_all_different(options.m_all_different != 0);
    // Must come before parsing: connect_constraint looks each constraint name up among the
    // registered types and rejects unknown names.
    register_constraint_types();
    options.apply(*this);
    // A nonzero parse result and a refused postponed constraint end in the same exception; their
    // messages have already gone to standard output.
    if (parse_fzn(m_context, std::cout) != 0 || !m_context.create_constraints(std::cout))
        throw std::runtime_error(name + ": Parsing failed");
}

void fzn_solver::register_constraint_types() {
    fzn_constraint::register_all(m_context.constraint_types());
}

namespace {

// Forwards to another stream buffer and remembers whether the last character
// written ended a line.
class fzn_line_tracking_buf : public std::streambuf {
public:
    fzn_line_tracking_buf(std::streambuf* target, bool at_line_start)
        : m_target(target), m_at_line_start(at_line_start) {}
    bool at_line_start() const { return m_at_line_start; }

protected:
    int_type overflow(int_type ch) override {
        // An EOF request carries no character, so it is acknowledged without being forwarded and
        // without changing the line state.
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        m_at_line_start = traits_type::to_char_type(ch) == '\n';
        return m_target->sputc(traits_type::to_char_type(ch));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Only the last character of the block decides whether output now sits at a line start; an
        // empty block leaves the state unchanged.
        if (n > 0)
            m_at_line_start = s[n - 1] == '\n';
        return m_target->sputn(s, n);
    }
    int sync() override { return m_target->pubsync(); }

private:
    std::streambuf* m_target;
    bool m_at_line_start;
};

// The engine's own stream (proofs, proof check messages, all-solutions
// output): its first character starts a line.
class fzn_engine_line_buf : public std::streambuf {
public:
    explicit fzn_engine_line_buf(fzn_line_tracking_buf& lines) : m_lines(lines) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        if (!open_line(c))
            return traits_type::eof();
        return m_lines.sputc(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= 0)
            return 0;
        if (!open_line(s[0]))
            return 0;
        return m_lines.sputn(s, n);
    }
    int sync() override { return m_lines.pubsync(); }

private:
    // Acts once, on the engine's first character. Nothing is added when that character is itself a
    // newline or the tracker is already at a line start; otherwise a newline goes out first. For
    // example, after "% Solving " an engine line begins on the next line. A failed newline makes
    // the caller drop the write.
    bool open_line(char c) {
        if (m_started)
            return true;
        m_started = true;
        return c == '\n' || m_lines.at_line_start() ||
               !traits_type::eq_int_type(m_lines.sputc('\n'), traits_type::eof());
    }

    fzn_line_tracking_buf& m_lines;
    bool m_started = false;
};

} // namespace

void fzn_solver::solve_and_print(std::ostream& out) {
    m_solutions_printed = 0;
    out << "% Solving " << std::flush;
    result_type result;
    {
        // Everything written to out during the search passes the tracker, so
        // that a proof never starts on the "% Solving " line.
        fzn_line_tracking_buf lines(out.rdbuf(), false);
        // Puts out's original buffer back even if solve throws, because lines and engine_buf are
        // locals that end with this block.
        struct restore {
            std::ostream& out;
            std::streambuf* buf;
            ~restore() { out.rdbuf(buf); }
        } guard{out, out.rdbuf(&lines)};
        fzn_engine_line_buf engine_buf(lines);
        std::ostream engine(&engine_buf);
        result = solve(&engine);
        engine.flush();
        m_out = &out;
    }
    out << "% " << m_backtracks_solve << " backtracks";
    if (m_restarts != 0)
        out << " " << m_restarts << " restarts";
    out << "\n";
    out << "% " << m_combinations << " non-fallback combines "
        << "out of " << m_resolutions << " total\n";
    out << "% learned " << m_non_fallback_analyses << " non-fallback constraints\n";
    switch (result) {
    case SAT:
        print_solution(out);
        break;
    case UNSAT:
        out << "=====UNSATISFIABLE=====\n";
        break;
    case BACKTRACK_LIMIT:
        out << "% Too many backtracks\n";
        unknown_unless_solved(out);
        break;
    case TIMEOUT:
        out << "% Timeout\n";
        unknown_unless_solved(out);
        break;
    case MEMOUT:
        out << "% Out of memory\n";
        unknown_unless_solved(out);
        break;
    case SAT_DONE:
        // Every solution was printed during the search.
        out << "==========\n";
        break;
    case OPTIMAL:
        // The best solution was printed during the search; it is the
        // optimum only when the search proved it.
        if (optimum_proven())
            out << "==========\n";
        break;
    }
    out << "% ASSIGNMENTS " << m_decisions << "\n";
}

void fzn_solver::unknown_unless_solved(std::ostream& out) const {
    // An all-solutions run cut short has printed its solutions: the answer
    // is not unknown then, only incomplete.
    if (m_solutions_printed == 0)
        out << "=====UNKNOWN=====\n";
}

void fzn_solver::print_solution(std::ostream& os) const {
    // The counter is mutable, so this const method can count. unknown_unless_solved reads it to
    // tell whether an all-solutions run that was cut short printed anything.
    ++m_solutions_printed;
    m_context.print_solution(os);
    os << "----------" << std::endl;
}

std::vector<unsigned> fzn_solver::shown_vars() const {
    return m_context.shown_vars();
}

int fzn_solver::evaluate_objective() const {
    return m_context.evaluate_objective();
}

bool fzn_solver::objective_has_value() const {
    return m_context.objective_has_value();
}

std::vector<unsigned> fzn_solver::objective_vars() const {
    return m_context.objective_vars();
}

} // namespace qarn
