// Strided set: a randomized differential test of every operation against a
// plain reference over small windows (near 0 and touching INT_MIN/INT_MAX),
// plus the compaction and stride rules on fixed cases.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "impl/sets/big_iset.h"

namespace big_iset_test {

using qarn::big_iset;
using iset = qarn::big_model::iset;
using range = std::pair<int, int>;

// Reference: membership inside a window, plus one flag for every value
// outside it (complements make sets that reach far beyond the window).
struct reference {
    // Window bounds are kept in long long, so values one past INT_MIN or INT_MAX and the sums
    // below never overflow; base and width together cover base..top().
    long long base;
    int width;
    // One flag per window value: in[i] is membership of base + i.
    std::vector<bool> in;
    // Stands for every int outside the window at once; complement flips it together with all of
    // in.
    bool outside = false;

    reference(long long b, int w) : base(b), width(w), in(static_cast<size_t>(w), false) {}
    long long top() const { return base + width - 1; }
    bool holds(long long v) const {
        // Any value outside the window, including ones beyond the int range, answers with the
        // single outside flag.
        if (v < base || v > top())
            return outside;
        return in[static_cast<size_t>(v - base)];
    }
    // Precondition: v lies inside the window, or the index runs outside the vector.
    void set(long long v, bool on) { in[static_cast<size_t>(v - base)] = on; }
    long long count_inside() const {
        long long n = 0;
        for (bool b : in)
            n += b;
        return n;
    }
    unsigned size() const {
        // With the outside flag set, every int outside the window counts, which is 2^32 - width
        // values; the cast to unsigned then wraps as the set's own size does. For example, a full
        // 48-wide window plus outside gives 48 + 2^32 - 48 = 2^32, which becomes 0, the size the
        // full set reports.
        long long n = count_inside() + (outside ? (1LL << 32) - width : 0);
        return static_cast<unsigned>(n);
    }
    // A set with the outside flag is never empty here, because a 48 or 200 wide window never
    // covers every int.
    bool empty() const { return !outside && count_inside() == 0; }
    // Only false when the window spans all of INT_MIN..INT_MAX; query case 10 uses it so that
    // "both hold the outside values" only counts as overlap if such values exist.
    bool has_outside_values() const { return base > INT_MIN || top() < INT_MAX; }
};

// Values outside the window that the checks probe.
std::vector<long long> outside_probes(const reference& r) {
    std::vector<long long> probes;
    // Probes just past each window edge, far from it, at both int limits and at 0. Each is kept
    // only if it is a valid int that lies outside the window.
    for (long long v : {r.base - 1, r.base - 2, r.base - 1000, r.top() + 1, r.top() + 2,
                        r.top() + 1000, (long long)INT_MIN, (long long)INT_MAX, 0LL})
        if (v >= INT_MIN && v <= INT_MAX && (v < r.base || v > r.top()))
            probes.push_back(v);
    return probes;
}

// Compares the set to the reference through every query the set offers. Later checks rely on
// earlier ones, so each step uses ASSERT and stops at the first mismatch.
void expect_same(const iset& s, const reference& r, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_NO_THROW(s.validate());
    ASSERT_EQ(s.empty(), r.empty());
    ASSERT_EQ(s.size(), r.size());
    for (long long v = r.base; v <= r.top(); ++v)
        ASSERT_EQ(s.contains(static_cast<int>(v)), r.holds(v)) << "value " << v;
    for (long long v : outside_probes(r))
        ASSERT_EQ(s.contains(static_cast<int>(v)), r.holds(v)) << "probe " << v;
    // An empty set has no min or max to compare, and every later check needs at least one element.
    if (r.empty())
        return;

    // min/max; values outside the window count when the window holds none
    long long lo = LLONG_MAX, hi = LLONG_MIN;
    for (long long v = r.base; v <= r.top(); ++v)
        if (r.holds(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (r.outside) {
        // With outside values, the minimum is INT_MIN unless the window starts at INT_MIN. In that
        // case it is the smallest window member, or top()+1 when the window holds none; max
        // mirrors this. Example: base = INT_MIN, width 48, nothing inside and outside set gives
        // min = INT_MIN + 48.
        lo = r.base > INT_MIN ? INT_MIN : lo != LLONG_MAX ? lo : r.top() + 1;
        hi = r.top() < INT_MAX ? INT_MAX : hi != LLONG_MIN ? hi : r.base - 1;
    }
    ASSERT_EQ(s.min(), lo);
    ASSERT_EQ(s.max(), hi);

    // A plain range is exactly its bounds (every value between min and max);
    // a set of one run of stride 1 built here is always reported as one.
    int plain_lo = 0, plain_hi = 0;
    // The set is one run exactly when its size equals max - min + 1. For the full set both sides
    // wrap to 0 as unsigned, so it also counts as one run.
    const bool one_run = s.size() == static_cast<unsigned>(hi - lo + 1);
    if (s.plain_range(plain_lo, plain_hi)) {
        ASSERT_TRUE(one_run);
        ASSERT_EQ(plain_lo, lo);
        ASSERT_EQ(plain_hi, hi);
    } else if (s.stride() == 1) {
        ASSERT_FALSE(one_run && lo < hi) << "a run of stride 1 not reported plain";
    }

    // lower_bound / upper_bound at every window value
    for (long long v = r.base; v <= r.top(); ++v) {
        // The expected lower_bound is the first member at or above v. If the window has none, it
        // is the first outside value above the window, if any exist there.
        long long next = LLONG_MAX;
        for (long long w = v; w <= r.top(); ++w)
            if (r.holds(w)) {
                next = w;
                break;
            }
        if (next == LLONG_MAX && r.outside && r.top() < INT_MAX)
            next = r.top() + 1;
        auto it = s.lower_bound(static_cast<int>(v));
        if (next == LLONG_MAX)
            ASSERT_TRUE(it == s.end()) << "lower_bound " << v;
        else
            ASSERT_EQ(*it, next) << "lower_bound " << v;
        // v + 1 would overflow at INT_MAX; below that, upper_bound(v) must equal lower_bound(v +
        // 1).
        if (v < INT_MAX) {
            auto up = s.upper_bound(static_cast<int>(v));
            auto exp = s.lower_bound(static_cast<int>(v + 1));
            ASSERT_TRUE(up == exp) << "upper_bound " << v;
        }
    }

    // for_each_progression lists the progressions find_stride walks, in order.
    std::vector<std::tuple<int, int, unsigned>> strides, listed;
    // find_stride returns the iterator after the progression it reports, so this loop visits each
    // progression once. Its output is the order that for_each_progression must reproduce.
    for (auto it = s.begin(); it != s.end();) {
        range pr;
        unsigned st = 0;
        it = it.find_stride(s.end(), pr, st);
        strides.emplace_back(pr.first, pr.second, st);
    }
    s.for_each_progression([&](const range& pr, unsigned st) { listed.emplace_back(pr.first, pr.second, st); });
    ASSERT_EQ(listed, strides) << "for_each_progression";

    // A set with outside values holds billions of elements, so the element-by-element walks below
    // only run on sets confined to the window.
    if (r.outside)
        return;
    // Forward and backward iteration, and the progression walk.
    std::vector<long long> expected;
    for (long long v = r.base; v <= r.top(); ++v)
        if (r.holds(v))
            expected.push_back(v);
    std::vector<long long> forward;
    for (auto it = s.begin(); it != s.end(); ++it)
        forward.push_back(*it);
    ASSERT_EQ(forward, expected);
    std::vector<long long> backward;
    // Walks back from end() with pre-decrement, so begin() itself is visited last and the
    // collected values come out in ascending order.
    for (auto it = s.end(); it != s.begin();) {
        --it;
        backward.insert(backward.begin(), *it);
    }
    ASSERT_EQ(backward, expected);
    std::vector<long long> walked;
    for (auto it = s.begin(); it != s.end();) {
        range pr;
        unsigned st = 0;
        auto next = it.find_stride(s.end(), pr, st);
        // Each progression must have a stride of at least 1, ordered bounds and a span that is a
        // whole number of strides. Otherwise the expansion loop below would list values that are
        // not members.
        ASSERT_GE(st, 1u);
        ASSERT_LE(pr.first, pr.second);
        ASSERT_EQ((static_cast<long long>(pr.second) - pr.first) % st, 0);
        for (long long v = pr.first; v <= pr.second; v += st)
            walked.push_back(v);
        it = next;
    }
    ASSERT_EQ(walked, expected);
    // Range walk: current_range/advance_range cover the elements in order.
    std::vector<long long> by_range;
    // Each range is expanded at the set's own stride, so the ranges must line up with that stride.
    for (auto it = s.begin(); it != s.end(); it.advance_range()) {
        range cr = it.current_range();
        for (long long v = cr.first; v <= cr.second; v += s.stride())
            by_range.push_back(v);
    }
    ASSERT_EQ(by_range, expected);
}

// How many states of the differential runs held a long strided set: the runs
// must reach the stride paths, not only plain ranges.
int g_long_strided_states = 0;

// Deterministic per seed, so a failing run can be replayed from the seed printed in the trace.
struct fixture_rng {
    std::mt19937 gen;
    explicit fixture_rng(unsigned seed) : gen(seed) {}
    // Precondition n > 0. The modulo has a slight bias, which a test generator can ignore.
    int below(int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); }
};

// A random progression lo:s:hi inside the window; strides above 1 are
// common so that strided sets, compaction and progression arithmetic occur.
void random_progression(fixture_rng& g, const reference& r, long long& lo, long long& hi,
                        unsigned& s) {
    // Stride 1 about one time in three, otherwise 2..12.
    s = g.below(3) == 0 ? 1 : 2 + static_cast<unsigned>(g.below(11));
    lo = r.base + g.below(r.width);
    // The count of whole strides that still fit in the window keeps hi inside it. Example: base 0,
    // width 48, lo 40, s 5 gives steps (47 - 40) / 5 = 1, so hi is 40 or 45.
    long long steps = (r.top() - lo) / s;
    hi = lo + (steps ? g.below(static_cast<int>(steps) + 1) : 0) * static_cast<long long>(s);
}

void ref_apply_progression(reference& r, long long lo, long long hi, unsigned s, bool on) {
    for (long long v = lo; v <= hi; v += s)
        r.set(v, on);
}

// Inserts the progression in one of the ways a set can receive it.
void insert_progression(fixture_rng& g, iset& s, long long lo, long long hi, unsigned st) {
    // Half the time the progression goes in one value at a time, which exercises compaction into a
    // stride. Otherwise it goes in as a single strided insert.
    if (g.below(2) == 0) {
        for (long long v = lo; v <= hi; v += st)
            s.insert(range(static_cast<int>(v), static_cast<int>(v)));
    } else {
        s.insert(range(static_cast<int>(lo), static_cast<int>(hi)), st);
    }
}

// A random set inside the window, paired with its reference: usually one or
// two long progressions (often sharing the stride), sometimes a mix of items,
// sometimes complemented.
void random_set(fixture_rng& g, iset& s, reference& r) {
    // Both the set and its reference restart from empty, keeping the reference's window.
    s = iset();
    r = reference(r.base, r.width);
    int mode = g.below(4);
    if (mode < 2) {
        long long lo, hi;
        unsigned st;
        random_progression(g, r, lo, hi, st);
        // Moves lo back to the earliest window value with the same remainder, and hi forward to
        // the last step that fits. Example: base 0, width 48, lo 29, st 12 gives lo 5 and hi 5 +
        // 42 / 12 * 12 = 41.
        lo = r.base + (lo - r.base) % st; // start early: long progressions
        hi = lo + (r.top() - lo) / st * st;
        insert_progression(g, s, lo, hi, st);
        ref_apply_progression(r, lo, hi, st, true);
        if (mode == 1) {
            // Starts 1..st past lo on the same stride. At lo + st it lands on the first
            // progression, so the union may also stay on one progression.
            long long lo2 = lo + 1 + g.below(static_cast<int>(st));
            if (lo2 <= r.top()) {
                long long hi2 = lo2 + (r.top() - lo2) / st * st;
                insert_progression(g, s, lo2, hi2, st);
                ref_apply_progression(r, lo2, hi2, st, true);
            }
        }
    } else {
        int items = g.below(5);
        for (int i = 0; i < items; ++i) {
            long long lo, hi;
            unsigned st;
            random_progression(g, r, lo, hi, st);
            insert_progression(g, s, lo, hi, st);
            ref_apply_progression(r, lo, hi, st, true);
        }
    }
    if (g.below(8) == 0) {
        s.complement();
        // Complementing flips each window flag and the outside flag together, matching the set's
        // complement over all ints.
        r.in.flip();
        r.outside = !r.outside;
    }
}

// Runs a random sequence of operations on one set within a window of the given base and width,
// checking the whole set against the reference after each step.
void run_differential(long long base, int width, unsigned seed, int steps) {
    fixture_rng g(seed);
    iset s;
    reference r(base, width);
    for (int step = 0; step < steps; ++step) {
        // Every third step works on a copy: a copied plain range holds no
        // index map until something needs it, and every operation must
        // start from that form as well.
        if (step % 3 == 1) {
            // Copy, then move back: later operations then start from the copied representation
            // rather than the one the set built itself.
            iset copy(s);
            s = std::move(copy);
        }
        int op = g.below(14);
        long long lo, hi;
        unsigned st;
        random_progression(g, r, lo, hi, st);
        range rg(static_cast<int>(lo), static_cast<int>(hi));
        // The trace carries seed, step, op and the drawn progression, enough to replay a failure.
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " op " << op
                                        << " range " << lo << ":" << st << ":" << hi);
        switch (op) {
        case 0: { // insert one value, often on the set's own progression
            long long v = lo;
            if (g.below(2) == 0 && !s.empty() && !r.outside) {
                // Lands on the set's own stride from its minimum, so the insert keeps the stride.
                // If the value passes the window, it falls back to the maximum, which is always a
                // member.
                v = s.min() + static_cast<long long>(g.below(r.width)) * s.stride();
                if (v > r.top())
                    v = s.max();
            }
            s.insert(range(static_cast<int>(v), static_cast<int>(v)));
            r.set(v, true);
            break;
        }
        case 1:
            s.insert(rg, st);
            ref_apply_progression(r, lo, hi, st, true);
            break;
        case 2:
            // The erase is a plain range from lo with as many extra values as the progression has
            // steps. Example: lo 10, hi 40, st 5 erases 10..16.
            s.erase(range(rg.first, static_cast<int>(lo + (hi - lo) / st)));
            for (long long v = lo; v <= lo + (hi - lo) / st; ++v)
                r.set(v, false);
            break;
        case 3: {
            s.intersect(range(rg.first, static_cast<int>(lo + (hi - lo) / st)));
            // Intersecting with a window-bounded range clears the outside flag, so a fresh
            // reference that starts with outside false is built.
            reference n(r.base, r.width);
            for (long long v = lo; v <= lo + (hi - lo) / st; ++v)
                n.set(v, r.holds(v));
            r = n;
            break;
        }
        case 4: {
            s.intersect(rg, st);
            reference n(r.base, r.width);
            for (long long v = lo; v <= hi; v += st)
                n.set(v, r.holds(v));
            r = n;
            break;
        }
        case 5:
        case 6:
        case 7: {
            iset o;
            reference ro(r.base, r.width);
            random_set(g, o, ro);
            // On even steps the operand goes through a copy and assignment, so binary operations
            // also see copied operands.
            if (step % 2 == 0) { // the other operand as a copy (assigned)
                const iset built(o);
                o = built;
            }
            if (op == 5) {
                s.intersect(o);
                for (long long v = r.base; v <= r.top(); ++v)
                    r.set(v, r.holds(v) && ro.holds(v));
                // Each outside value follows the same boolean rule as the window values: and for
                // intersect, or for union, and-not for erase.
                r.outside = r.outside && ro.outside;
            } else if (op == 6) {
                s.insert_all_of(o);
                for (long long v = r.base; v <= r.top(); ++v)
                    r.set(v, r.holds(v) || ro.holds(v));
                r.outside = r.outside || ro.outside;
            } else {
                s.erase_all_of(o);
                for (long long v = r.base; v <= r.top(); ++v)
                    r.set(v, r.holds(v) && !ro.holds(v));
                r.outside = r.outside && !ro.outside;
            }
            break;
        }
        case 8:
            s.complement();
            r.in.flip();
            r.outside = !r.outside;
            break;
        case 9: { // erase at an iterator
            // Erases the first member at or above the drawn start, but only when it lies in the
            // window, since the reference can only record window values.
            auto it = s.lower_bound(rg.first);
            if (it == s.end())
                break;
            long long v = *it;
            if (v < r.base || v > r.top())
                break;
            auto next = s.erase(it);
            r.set(v, false);
            // The iterator returned by erase must point at the next member, that is, lower_bound
            // of the following value, or end() after INT_MAX.
            auto expect = v < INT_MAX ? s.lower_bound(static_cast<int>(v + 1)) : s.end();
            ASSERT_TRUE(next == expect);
            break;
        }
        case 10: { // queries against another set
            iset o;
            reference ro(r.base, r.width);
            random_set(g, o, ro);
            if (step % 2 == 0) { // the other operand as a copy (assigned)
                const iset built(o);
                o = built;
            }
            // All fails at once when the other set holds outside values and this one does not. Any
            // starts true when both hold the outside values and such values exist.
            bool all = !(ro.outside && !r.outside), any = r.outside && ro.outside &&
                                                            r.has_outside_values();
            for (long long v = r.base; v <= r.top(); ++v) {
                if (ro.holds(v) && !r.holds(v))
                    all = false;
                if (ro.holds(v) && r.holds(v))
                    any = true;
            }
            ASSERT_EQ(s.contains_all_of(o), all);
            ASSERT_EQ(s.contains_any_of(o), any);
            // Overlap is symmetric, so both directions must agree.
            ASSERT_EQ(o.contains_any_of(s), any);
            bool same = ro.outside == r.outside;
            for (long long v = r.base; v <= r.top(); ++v)
                same = same && ro.holds(v) == r.holds(v);
            ASSERT_EQ(big_iset::same_elements(s, o), same);
            // A copy must compare equal to its source.
            ASSERT_TRUE(big_iset::same_elements(s, iset(s)));
            break;
        }
        case 11: { // contains_all_of a progression
            bool all = true;
            for (long long v = lo; v <= hi; v += st)
                all = all && r.holds(v);
            ASSERT_EQ(s.contains_all_of(rg, st), all);
            break;
        }
        case 12: { // copies compare equal and stay valid
            // Checks both copy construction and copy assignment against the same reference.
            iset c(s);
            expect_same(c, r, "copy");
            iset d;
            d = s;
            expect_same(d, r, "assigned");
            break;
        }
        case 13: // start again from a fresh random set now and then
            random_set(g, s, r);
            break;
        }
        expect_same(s, r, "after operation");
        // Counts states with a stride above 1 and at least four members, to show the runs reach
        // the strided code.
        if (s.stride() > 1 && s.size() >= 4)
            ++g_long_strided_states;
    }
}

TEST(BigIsetDifferential, WindowsNearZeroAndAtTheLimits) {
    // Windows around 0, at an ordinary offset and flush against INT_MIN and INT_MAX. Each base
    // gets twelve seeds, also mixed with the low bits of the base.
    const long long bases[] = {-20, 0, 1000, INT_MIN, (long long)INT_MAX - 47};
    g_long_strided_states = 0;
    for (long long base : bases)
        for (unsigned seed = 1; seed <= 12; ++seed)
            run_differential(base, 48, seed * 7919u + static_cast<unsigned>(base & 0xffff), 250);
    // Guards against the generator drifting so that strided states rarely occur.
    EXPECT_GT(g_long_strided_states, 500);
}

TEST(BigIsetDifferential, WideWindowsWithLongProgressions) {
    // Wider windows let progressions of stride up to 12 run to many values.
    const long long bases[] = {-100, INT_MIN, (long long)INT_MAX - 199};
    g_long_strided_states = 0;
    for (long long base : bases)
        for (unsigned seed = 1; seed <= 6; ++seed)
            run_differential(base, 200, seed * 104729u, 150);
    EXPECT_GT(g_long_strided_states, 100);
}

TEST(BigIsetCompaction, ProgressionBuiltValueByValueBecomesOneStride) {
    iset s;
    // Seven values 0, 6, ..., 36 inserted one by one must compact into stride 6 with offset 0. The
    // index map then holds the indices 0..6, that is, value / 6, as one range.
    for (int v = 0; v <= 36; v += 6)
        s.insert(range(v, v));
    EXPECT_EQ(s.stride(), 6u);
    EXPECT_EQ(s.offset(), 0u);
    ASSERT_EQ(s.index_map().range_count(), 1u);
    EXPECT_EQ(s.index_map().min(), 0);
    EXPECT_EQ(s.index_map().max(), 6);

    // A long progression ends up as a single index range too.
    iset t;
    // About 14 thousand values at stride 7, from a negative start, must still form one index
    // range.
    for (int v = -999; v <= 100000; v += 7)
        t.insert(range(v, v));
    EXPECT_EQ(t.stride(), 7u);
    EXPECT_EQ(t.index_map().range_count(), 1u);
    EXPECT_EQ(t.min(), -999);
}

TEST(BigIsetCompaction, OffProgressionValueFlattensAndRecompacts) {
    iset s;
    s.insert(range(0, 12), 6);
    ASSERT_EQ(s.stride(), 6u);
    // 5 is not on the stride-6 progression 0, 6, 12, so the set falls back to stride 1. It holds
    // 0, 5, 6, 12, size 4.
    s.insert(range(5, 5));
    EXPECT_EQ(s.stride(), 1u);
    EXPECT_EQ(s.size(), 4u);
    EXPECT_TRUE(s.contains(5) && s.contains(12) && !s.contains(6 + 1));
}

TEST(BigIsetStrides, InsertAndIntersectWithStride) {
    iset s;
    s.insert(range(1, 10), 3);
    EXPECT_TRUE(big_iset::same_elements(s, iset("1,4,7,10")));
    // Inserting at stride 4 into a set kept at stride 3 is expected to throw runtime_error.
    EXPECT_THROW(s.insert(range(1, 10), 4), std::runtime_error);

    iset full;
    full.complement();
    // Intersecting the full set with 0..20 at stride 4 keeps 0, 4, 8, 12, 16, 20, six values.
    full.intersect(range(0, 20), 4);
    EXPECT_TRUE(big_iset::same_elements(full, iset("0:4:20")));
    EXPECT_EQ(full.size(), 6u);
}

TEST(BigIsetStrides, MalformedStrideInsertsThrowAndLeaveTheSet) {
    iset s(range(1, 5));
    // Stride 0 and a reversed range both throw out_of_range, and the last check shows none of the
    // three attempts changed the set.
    EXPECT_THROW(s.insert(range(0, 10), 0), std::out_of_range);
    EXPECT_THROW(s.insert(range(10, 0), 2), std::out_of_range);
    EXPECT_THROW(s.insert(range(10, 0)), std::out_of_range);
    EXPECT_TRUE(big_iset::same_elements(s, iset(range(1, 5))));
}

TEST(BigIsetStrides, DisjointProgressionsIntersectWithoutWalking) {
    iset even, odd;
    even.insert(range(0, 100), 2);
    odd.insert(range(1, 99), 2);
    // Even and odd progressions share no value. The result is the empty set, which reports stride
    // 1.
    even.intersect(odd);
    EXPECT_TRUE(even.empty());
    EXPECT_EQ(even.stride(), 1u); // the cleared state

    iset six, four, four_odd;
    six.insert(range(0, 60), 6);
    four.insert(range(0, 60), 4);
    four_odd.insert(range(1, 57), 4);
    iset a(six);
    // Multiples of 6 and of 4 meet on multiples of 12, so 0..60 at stride 12. The odd step-4
    // values never meet the even step-6 values, so b ends up empty.
    a.intersect(four);
    EXPECT_TRUE(big_iset::same_elements(a, iset("0:12:60")));
    iset b(six);
    b.intersect(four_odd);
    EXPECT_TRUE(b.empty());
}

TEST(BigIsetStrides, ProgressionIntersectionOfLongProgressions) {
    // Both longer than 9 values; steps 6 and 10 with different starts.
    iset a, b;
    // 3 + 6k and -7 + 10m meet where v leaves remainder 3 modulo both 6 and 10, that is, on 3 +
    // 30j, for example 3, 33, 63.
    a.insert(range(3, 603), 6);
    b.insert(range(-7, 993), 10);
    iset c(a);
    c.intersect(b);
    for (int v = -10; v <= 1000; ++v)
        ASSERT_EQ(c.contains(v), a.contains(v) && b.contains(v)) << v;
    // A full set intersected with strided progressions near the limits.
    iset top;
    top.complement();
    // The full set cut down to the stride-3 progression ending at INT_MAX, then intersected with a
    // stride-5 one. The exact check covers every value up to the limit.
    top.intersect(range(INT_MAX - 600, INT_MAX), 3);
    iset other;
    other.insert(range(INT_MAX - 700, INT_MAX - 5), 5);
    top.intersect(other);
    for (long long v = INT_MAX - 700LL; v <= INT_MAX; ++v)
        ASSERT_EQ(top.contains(static_cast<int>(v)),
                  (INT_MAX - v) % 3 == 0 && v <= INT_MAX - 600LL + 600 &&
                      v >= INT_MAX - 600LL && (INT_MAX - 5 - v) % 5 == 0 && v <= INT_MAX - 5)
            << v;
}

// Intersections of two long progressions go through the Diophantine path;
// check them, and intersect(range, stride), against brute force.
TEST(BigIsetStrides, ProgressionPairsAgainstBruteForce) {
    // Fixed seed, so the 1200 random pairs are the same on every run.
    std::mt19937 gen(2024);
    const long long bases[] = {-1000, INT_MIN, (long long)INT_MAX - 1999};
    for (long long base : bases) {
        for (int round = 0; round < 400; ++round) {
            auto pick = [&](long long& lo, long long& hi, unsigned& st) {
                // Strides 2..61. hi is a whole number of strides from lo, staying inside the
                // 2000-wide window.
                st = 2 + gen() % 60;
                lo = base + gen() % 2000;
                long long n = (base + 1999 - lo) / st;
                hi = lo + (n ? static_cast<long long>(gen() % (n + 1)) : 0) * st;
            };
            long long lo1, hi1, lo2, hi2;
            unsigned s1, s2;
            pick(lo1, hi1, s1);
            pick(lo2, hi2, s2);
            iset a, b;
            a.insert(range(static_cast<int>(lo1), static_cast<int>(hi1)), s1);
            b.insert(range(static_cast<int>(lo2), static_cast<int>(hi2)), s2);
            iset c(a), d(a);
            c.intersect(b);
            // c uses set-with-set intersection, d intersects with the progression directly; both
            // must match brute-force membership.
            d.intersect(range(static_cast<int>(lo2), static_cast<int>(hi2)), s2);
            ASSERT_NO_THROW(c.validate());
            ASSERT_NO_THROW(d.validate());
            auto in = [](long long v, long long lo, long long hi, unsigned st) {
                return v >= lo && v <= hi && (v - lo) % st == 0;
            };
            for (long long v = base; v < base + 2000; ++v) {
                bool expect = in(v, lo1, hi1, s1) && in(v, lo2, hi2, s2);
                ASSERT_EQ(c.contains(static_cast<int>(v)), expect)
                    << v << " in " << lo1 << ":" << s1 << ":" << hi1 << " & " << lo2 << ":" << s2
                    << ":" << hi2;
                ASSERT_EQ(d.contains(static_cast<int>(v)), expect) << v;
            }
            // Overlap must agree with the intersection being non-empty.
            ASSERT_EQ(a.contains_any_of(b), !c.empty());
        }
    }
}

// The query shortcuts (plain ranges, single values kept on a wider stride,
// one side plain) against membership, for every pair of shapes.
TEST(BigIsetQueries, EveryPairOfShapesAgainstMembership) {
    struct shape {
        const char* name;
        iset set;
        bool (*holds)(long long);
    };
    auto progression = [](int lo, int hi, unsigned st) {
        iset s;
        s.insert(range(lo, hi), st);
        return s;
    };
    // A two-value progression with its upper value erased leaves a single value, which the set can
    // still keep on the wider stride. The check after the shapes are built relies on that.
    auto point_on_stride = [&](int v, unsigned st) {
        iset s = progression(v, v + static_cast<int>(st), st);
        s.erase(range(v + static_cast<int>(st), v + static_cast<int>(st)));
        return s;
    };
    auto co_interval = [](int lo, int hi) {
        // The complement of lo..hi holds everything below lo and above hi.
        iset s(lo, hi);
        s.complement();
        return s;
    };
    std::vector<shape> shapes;
    shapes.push_back({"empty", iset(), [](long long) { return false; }});
    shapes.push_back({"full", iset(INT_MIN, INT_MAX), [](long long) { return true; }});
    shapes.push_back({"range", iset(-5, 12), [](long long v) { return v >= -5 && v <= 12; }});
    shapes.push_back({"value", iset(6), [](long long v) { return v == 6; }});
    shapes.push_back({"point 6 on 9", point_on_stride(6, 9), [](long long v) { return v == 6; }});
    shapes.push_back({"point -30 on 7", point_on_stride(-30, 7),
                      [](long long v) { return v == -30; }});
    shapes.push_back({"two values", progression(0, 27, 27),
                      [](long long v) { return v == 0 || v == 27; }});
    shapes.push_back({"progression", progression(-9, 21, 3),
                      [](long long v) { return v >= -9 && v <= 21 && (v + 9) % 3 == 0; }});
    shapes.push_back({"outside a range", co_interval(0, 6), [](long long v) { return v < 0 || v > 6; }});
    shapes.push_back({"below", iset(INT_MIN, 3), [](long long v) { return v <= 3; }});
    iset two_runs(-20, -10);
    two_runs.insert(range(4, 8));
    shapes.push_back({"two runs", two_runs,
                      [](long long v) { return (v >= -20 && v <= -10) || (v >= 4 && v <= 8); }});
    int lo = 0, hi = 0;
    // shapes[4] is the single value 6 kept on stride 9. It must not report a plain range, even
    // though it has one element.
    ASSERT_EQ(shapes[4].set.size(), 1u);
    ASSERT_FALSE(shapes[4].set.plain_range(lo, hi)) << "a single value on a wider stride";

    // Probes at both int limits plus every value in -45..45. Every shape boundary except the range
    // limits lies in that span, so these probes decide all and any.
    std::vector<long long> probes = {INT_MIN, INT_MIN + 1, INT_MAX - 1, INT_MAX};
    for (long long v = -45; v <= 45; ++v)
        probes.push_back(v);
    for (const shape& a : shapes) {
        for (long long v : probes)
            ASSERT_EQ(a.set.contains(static_cast<int>(v)), a.holds(v)) << a.name << " " << v;
        for (const shape& b : shapes) {
            bool all = true, any = false;
            for (long long v : probes) {
                all = all && (!b.holds(v) || a.holds(v));
                any = any || (a.holds(v) && b.holds(v));
            }
            EXPECT_EQ(a.set.contains_all_of(b.set), all) << a.name << " holds " << b.name;
            EXPECT_EQ(a.set.contains_any_of(b.set), any) << a.name << " meets " << b.name;
        }
    }
}

TEST(BigIsetStrides, ComplementOfStridedSet) {
    iset s;
    s.insert(range(1, 5), 2);
    s.complement();
    // The complement of 1, 3, 5 is no longer a progression, so the stride is 1. The size is 2^32 -
    // 3, written as 0u - 3u.
    EXPECT_EQ(s.stride(), 1u);
    EXPECT_EQ(s.size(), 0u - 3u);
    EXPECT_FALSE(s.contains(3));
    EXPECT_TRUE(s.contains(2) && s.contains(INT_MIN) && s.contains(INT_MAX));
}

TEST(BigIsetStrides, NegativeValuesOnAProgression) {
    iset s;
    s.insert(range(-5, 1), 3);
    EXPECT_EQ(s.stride(), 3u);
    // -5 leaves remainder 1 modulo 3 (-5 = -6 + 1), hence offset 1.
    EXPECT_EQ(s.offset(), 1u);
    EXPECT_TRUE(s.contains(-5));
    EXPECT_FALSE(s.contains(-4));
    EXPECT_EQ(*s.lower_bound(-4), -2);

    iset t;
    t.insert(range(1, 7), 3);
    EXPECT_EQ(*t.lower_bound(2), 4);
    EXPECT_EQ(*t.upper_bound(4), 7);
    EXPECT_TRUE(t.upper_bound(7) == t.end());
    auto it = t.lower_bound(4);
    // With stride 3, each range holds a single value, so 4 is a range by itself. advance_range
    // moves to 7 and retract_range back to 4.
    EXPECT_EQ(it.current_range(), range(4, 4));
    it.advance_range();
    EXPECT_EQ(*it, 7);
    it.retract_range();
    EXPECT_EQ(*it, 4);
}

TEST(BigIsetStrides, ExtremeStridesSpanTheWholeRange) {
    iset s;
    // With a stride of 2^32 - 1 from INT_MIN, the next value is exactly INT_MAX, so there are two
    // members.
    s.insert(range(INT_MIN, INT_MAX), 0xFFFFFFFFu);
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(s.min(), INT_MIN);
    EXPECT_EQ(s.max(), INT_MAX);
    s.validate();
    iset t;
    // The gaps just below and above 2^31 test stride arithmetic at its widest. Inserting 5 then
    // breaks any common stride.
    for (int v : {INT_MIN, -1, INT_MAX - 1}) // gaps 2^31 - 1 and 2^31
        t.insert(range(v, v));
    t.insert(range(5, 5));
    t.validate();
    EXPECT_EQ(t.size(), 4u);
    for (int v : {INT_MIN, -1, 5, INT_MAX - 1})
        EXPECT_TRUE(t.contains(v)) << v;
}

TEST(BigIsetEmptiness, FullSetHasSizeZeroButIsNotEmpty) {
    iset full;
    full.complement();
    EXPECT_FALSE(full.empty());
    EXPECT_TRUE(full.full());
    // All 2^32 values wrap to size 0, so empty() and full() tell the full set apart from the empty
    // one.
    EXPECT_EQ(full.size(), 0u);
    iset empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.full());
    // Erasing the whole int range brings the full set back to empty.
    full.erase(range(INT_MIN, INT_MAX));
    EXPECT_TRUE(full.empty());
}

// Bounds outside 32 bits clamp onto the progression, also from the ends of
// the 64-bit range with strides above 2^31 (moving an end by its rounded-up
// distance would then pass 2^63).
TEST(BigIsetStrides, SixtyFourBitBoundsClampOntoTheProgression) {
    const struct {
        std::int64_t lo, hi;
        unsigned stride;
        const char* expected;
    } cases[] = {
        {-5000000000LL, 5000000000LL, 1000000000u, "-2000000000:1000000000:2000000000"},
        {LLONG_MIN, 9223372036854775783LL, 4294967291u, "2147483633"},
        {-9223372036854775784LL, LLONG_MAX, 4294967291u, "-2147483634"},
        {LLONG_MIN, 9223372034707226627LL, 2147549185u, "2"},
        {LLONG_MIN, LLONG_MIN + 4294967291LL, 4294967291u, ""},
    };
    for (const auto& c : cases) {
        iset all;
        all.complement();
        // Bounds are 64-bit and are clamped onto the progression inside the int range. For
        // example, -5e9..5e9 at stride 1e9 keeps -2e9, -1e9, 0, 1e9, 2e9.
        all.intersect(std::pair<std::int64_t, std::int64_t>(c.lo, c.hi), c.stride);
        all.validate();
        EXPECT_TRUE(big_iset::same_elements(all, iset(std::string(c.expected))))
            << c.lo << " " << c.hi << " " << c.stride;
    }
}

TEST(BigIsetRandom, RandStaysInsideTheSet) {
    iset s("-7,3:5,1000:10:1100");
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(s.contains(s.rand()));
    EXPECT_THROW(iset().rand(), std::runtime_error);
}

}  // namespace big_iset_test
