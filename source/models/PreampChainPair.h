#pragma once

// Two chains of one channel circuit over the same run of samples (the left
// and right channels' independent stages).
//
// Where the two chains have the same sections (same topology, same triode
// model, same capacitor pattern in each reduced network), their coefficients
// and state are packed into the lanes of SSE2 registers for the run
// (Lanes.h) and one sweep per iteration serves both. Per sample the
// iterations run in lockstep until both lanes have ended: a lane whose solve
// has ended (converged, repeated linearisation or iteration cap) keeps its
// node voltages from then on (its writes are masked), so every lane gives bit
// for bit what its chain gives alone. Other pairs of chains, and builds
// without SSE2, run the two scalar chains in lockstep.

#include "FollowerStage.h"
#include "InputNetwork.h"
#include "Lanes.h"
#include "LinearSection.h"
#include "PreampChain.h"
#include "PreampStage.h"
#include "StageInput.h"
#include "TriodeStage.h"

#include <cstddef>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#if TARNWICK_LANES

// The lanes form of each section type.
template <typename Section> struct LaneForm;
template <> struct LaneForm<TriodeStage>
{
    using type = TriodeStageOf<Lanes>;
};
template <> struct LaneForm<FollowerStage>
{
    using type = FollowerStageOf<Lanes>;
};
template <int N> struct LaneForm<ReducedSection<N>>
{
    using type = ReducedSection<N, Lanes>;
};
template <> struct LaneForm<TwoNodeSection>
{
    using type = TwoNodeSectionOf<Lanes>;
};

// The lanes forms of a chain's sections, default-initialised: unlike a
// std::tuple it does not clear them first (Lanes.h).
template <std::size_t I, typename Form> struct LaneSlot
{
    Form form;
};

template <typename Indices, typename... Forms> struct LaneFormsOf;

template <std::size_t... I, typename... Forms>
struct LaneFormsOf<std::index_sequence<I...>, Forms...> : LaneSlot<I, Forms>...
{
    // Calls f(forms...) in signal order.
    template <typename F> void apply(F&& f) { f(static_cast<LaneSlot<I, Forms>&>(*this).form...); }
};

template <typename... Sections>
using LaneForms = LaneFormsOf<std::index_sequence_for<Sections...>, typename LaneForm<Sections>::type...>;

// Whether two sections can share the lanes: the same device curves, and for
// a reduced network the same history terms (which capacitors, in which order).
template <typename T> bool sharesLanes(const TriodeStageOf<T>& a, const TriodeStageOf<T>& b)
{
    return a.model == b.model;
}

template <typename T> bool sharesLanes(const FollowerStageOf<T>& a, const FollowerStageOf<T>& b)
{
    return a.model == b.model;
}

template <int N> bool sharesLanes(const ReducedSection<N>& a, const ReducedSection<N>& b)
{
    bool same = a.historyPairs == b.historyPairs && a.historyTerms == b.historyTerms;
    for (int t = 0; t < N; ++t)
        same = same && a.historyFrom[t] == b.historyFrom[t] && a.historyTo[t] == b.historyTo[t];
    return same;
}

inline bool sharesLanes(const TwoNodeSection&, const TwoNodeSection&)
{
    return true;
}

// pack: what the iterations read of two sections, into the lanes form;
// packState: of that only what changes from sample to sample (the rest is
// fixed by the setup); unpack: the state they carry to the next sample, back
// into each section.
inline void packState(InputNetworkOf<Lanes>& l, const InputNetwork& a, const InputNetwork& b)
{
    l.xPrev = Lanes::of(a.xPrev, b.xPrev);
    l.vPrev = Lanes::of(a.vPrev, b.vPrev);
}

inline void pack(InputNetworkOf<Lanes>& l, const InputNetwork& a, const InputNetwork& b)
{
    l.cx = Lanes::of(a.cx, b.cx);
    l.cxPrev = Lanes::of(a.cxPrev, b.cxPrev);
    l.diag = Lanes::of(a.diag, b.diag);
    l.cvPrev = Lanes::of(a.cvPrev, b.cvPrev);
    packState(l, a, b);
}

inline void unpack(const InputNetworkOf<Lanes>& l, InputNetwork& a, InputNetwork& b)
{
    unpackLanes(&l.xPrev, &a.xPrev, &b.xPrev, 1);
    unpackLanes(&l.vPrev, &a.vPrev, &b.vPrev, 1);
    unpackLanes(&l.source, &a.source, &b.source, 1);
}

inline void packState(TriodeStageOf<Lanes>& l, const TriodeStage& a, const TriodeStage& b)
{
    packLanes(l.prev, a.prev, b.prev, 3);
    packLanes(l.v, a.v, b.v, 3);
    packLanes(l.step, a.step, b.step, 3);
    for (int i = 0; i < 2; ++i)
        l.segments[i] = LaneSegments::of(a.segments[i], b.segments[i]);
}

inline void pack(TriodeStageOf<Lanes>& l, const TriodeStage& a, const TriodeStage& b)
{
    l.model = a.model;
    l.gridLookup = a.gridLookup;
    l.plateLookup = a.plateLookup;
    l.invMu = a.invMu;
    packLanes(l.A, a.A, b.A, 9);
    packLanes(l.H, a.H, b.H, 9);
    l.supplyCurrent = Lanes::of(a.supplyCurrent, b.supplyCurrent);
    l.predictWeight = Lanes::of(a.predictWeight, b.predictWeight);
    packState(l, a, b);
}

inline void unpack(const TriodeStageOf<Lanes>& l, TriodeStage& a, TriodeStage& b)
{
    unpackLanes(l.prev, a.prev, b.prev, 3);
    unpackLanes(l.v, a.v, b.v, 3);
    unpackLanes(l.step, a.step, b.step, 3);
    for (int i = 0; i < 2; ++i)
    {
        a.segments[i] = l.segments[i].first();
        b.segments[i] = l.segments[i].second();
    }
}

inline void packState(FollowerStageOf<Lanes>& l, const FollowerStage& a, const FollowerStage& b)
{
    packLanes(l.prev, a.prev, b.prev, 2);
    packLanes(l.v, a.v, b.v, 2);
    packLanes(l.step, a.step, b.step, 2);
    for (int i = 0; i < 2; ++i)
        l.segments[i] = LaneSegments::of(a.segments[i], b.segments[i]);
}

inline void pack(FollowerStageOf<Lanes>& l, const FollowerStage& a, const FollowerStage& b)
{
    l.model = a.model;
    l.gridLookup = a.gridLookup;
    l.plateLookup = a.plateLookup;
    l.invMu = a.invMu;
    packLanes(l.A, a.A, b.A, 4);
    packLanes(l.H, a.H, b.H, 4);
    l.Vb = Lanes::of(a.Vb, b.Vb);
    l.predictWeight = Lanes::of(a.predictWeight, b.predictWeight);
    packState(l, a, b);
}

inline void unpack(const FollowerStageOf<Lanes>& l, FollowerStage& a, FollowerStage& b)
{
    unpackLanes(l.prev, a.prev, b.prev, 2);
    unpackLanes(l.v, a.v, b.v, 2);
    unpackLanes(l.step, a.step, b.step, 2);
    for (int i = 0; i < 2; ++i)
    {
        a.segments[i] = l.segments[i].first();
        b.segments[i] = l.segments[i].second();
    }
}

template <int N>
void pack(ReducedSection<N, Lanes>& l, const ReducedSection<N>& a, const ReducedSection<N>& b)
{
    l.historyPairs = a.historyPairs;
    l.historyTerms = a.historyTerms;
    for (int t = 0; t < N; ++t)
    {
        l.historyFrom[t] = a.historyFrom[t];
        l.historyTo[t] = a.historyTo[t];
    }
    packLanes(l.historyMaps, a.historyMaps, b.historyMaps, a.historyTerms * N);
    packLanes(l.reduction.X, a.reduction.X, b.reduction.X, (N - 2) * 2);
    packLanes(l.newton.M, a.newton.M, b.newton.M, 4);
    packState(l, a, b);
}

template <int N>
void packState(ReducedSection<N, Lanes>& l, const ReducedSection<N>& a, const ReducedSection<N>& b)
{
    packLanes(l.v, a.v, b.v, N);
}

template <int N> void unpack(const ReducedSection<N, Lanes>& l, ReducedSection<N>& a, ReducedSection<N>& b)
{
    unpackLanes(l.v, a.v, b.v, N);
    unpackLanes(l.w, a.w, b.w, N - 2);
}

inline void packState(TwoNodeSectionOf<Lanes>& l, const TwoNodeSection& a, const TwoNodeSection& b)
{
    packLanes(l.v, a.v, b.v, 2);
}

inline void pack(TwoNodeSectionOf<Lanes>& l, const TwoNodeSection& a, const TwoNodeSection& b)
{
    packLanes(l.H, a.H, b.H, 4);
    packLanes(l.newton.M, a.newton.M, b.newton.M, 4);
    packState(l, a, b);
}

inline void unpack(const TwoNodeSectionOf<Lanes>& l, TwoNodeSection& a, TwoNodeSection& b)
{
    unpackLanes(l.v, a.v, b.v, 2);
}

// One iteration of both lanes (see iterateChain): returns the lanes whose
// solve ends with it. Only the lanes of active are still iterating. Every
// sweep eliminates both lanes (a lane that has ended at the segments of its
// final voltages), so the sections hold the elimination of both lanes'
// present matrices afterwards; a first iteration that finds both lanes on
// the segments of their last linearisation reuses it. A sample after one
// whose last iteration ended without a sweep starts from the lines both
// lanes hold (each was linearised at its present voltages then).
template <typename... Sections>
LaneMask iterateChainLanes(int iteration, Lanes tolerance, LaneMask active, ChainReuse& reuse,
                           const InputNetworkOf<Lanes>& input, Sections&... sections)
{
    LaneMask repeated = true;
    if (iteration == 1 && reuse.linesHeld)
        (sections.keepLines(), ...);
    else
        ((repeated &= sections.linearize()), ...);
    const LaneMask ended = iteration > 1 ? repeated : LaneMask(false);
    const LaneMask update = andNot(active, ended);
    if (update.none())
    {
        // A lane that had ended before took its lines again at its final
        // voltages; if they are on other segments now, no sweep has
        // eliminated its present matrices.
        reuse.factorised = reuse.factorised && (active | repeated).bits() == 3;
        reuse.linesHeld = !reuse.predicts;
        return ended;
    }
    // Both lanes updating (every first iteration) needs no masks.
    const CarriedEquationOf<Lanes> carry{input.diag, -input.source, 1.0};
    if (update.bits() != 3)
        sweepChain(carry, update, sections...);
    else if (reuse.factorised && repeated.bits() == 3)
        sweepChain<true>(carry, AllLanes{}, sections...);
    else
        sweepChain(carry, AllLanes{}, sections...);
    reuse.factorised = true;
    reuse.linesHeld = false;
    // A lane that does not update still has its voltages equal to the
    // previous iterate, so its settle() changes nothing.
    LaneMask within = true;
    ((within &= sections.settle(tolerance)), ...);
    return ended | within;
}

// An iteration of both lanes past the Newton budget (see
// iterateChainDamped): returns the lanes whose step is within the tolerance.
// Only the lanes of active are still iterating; last: the cap's iteration.
template <typename... Sections>
LaneMask iterateChainLanesDamped(bool last, Lanes tolerance, LaneMask active, ChainReuse& reuse,
                                 const InputNetworkOf<Lanes>& input, Sections&... sections)
{
    LaneMask repeated = true;
    ((repeated &= sections.linearize()), ...);
    const CarriedEquationOf<Lanes> carry{input.diag, -input.source, 1.0};
    if (active.bits() != 3)
        sweepChain(carry, active, sections...);
    else if (reuse.factorised && repeated.bits() == 3)
        sweepChain<true>(carry, AllLanes{}, sections...);
    else
        sweepChain(carry, AllLanes{}, sections...);
    reuse.factorised = true;
    reuse.linesHeld = false;
    LaneMask within = true;
    ((within &= sections.stepWithin(tolerance)), ...);
    const LaneMask damp = last ? LaneMask(false) : andNot(active, within);
    (sections.settleDamped(damp), ...);
    return within;
}

// The fallback's iterations for the lanes of running (bits) past the
// budget's last iteration (limit), up to cap; each lane's iterations in all
// go to iterations. Out of line so that the loop of the normal path stays as
// it was.
template <typename... Sections>
TARNWICK_RARE_PATH void iterateChainLanesPastBudget(int running, int limit, int cap, Lanes tolerance,
                                                    int* iterations, ChainReuse& reuse,
                                                    const InputNetworkOf<Lanes>& input, Sections&... sections)
{
    for (int iteration = limit + 1; running != 0 && iteration <= cap; ++iteration)
    {
        const int ended = iterateChainLanesDamped(iteration == cap, tolerance, laneMaskOf(running), reuse,
                                                  input, sections...)
                              .bits();
        const int stopping = iteration >= cap ? running : ended & running;
        if (stopping & 1)
            iterations[0] = iteration;
        if (stopping & 2)
            iterations[1] = iteration;
        running &= ~stopping;
    }
}

template <typename First, typename... Rest> auto& firstSection(First& first, Rest&...)
{
    return first;
}

// count samples of xa and xb in place through the lanes form of two chains;
// iterations receives each lane's iterations of the last sample.
template <typename... Sections>
void solveChainBlockLanes(double* xa, double* xb, int count, Lanes outputFactor, int limit, Lanes tolerance,
                          int* iterations, bool predicts, InputNetworkOf<Lanes>& input, Sections&... sections)
{
    const int cap = preampIterationCap(limit);
    ChainReuse reuse; // the lanes form is packed without lines or eliminations
    reuse.predicts = predicts;
    for (int i = 0; i < count; ++i)
    {
        input.beginSample(Lanes::of(guardedStageInput(xa[i]), guardedStageInput(xb[i])));
        (sections.beginSample(), ...);
        int running = 3; // bit 0 the first lane, bit 1 the second
        for (int iteration = 1;; ++iteration)
        {
            const int ended =
                iterateChainLanes(iteration, tolerance, laneMaskOf(running), reuse, input, sections...)
                    .bits();
            if (iteration >= limit && (running & ~ended) != 0)
            {
                // The lanes still moving at the budget go on in the fallback.
                if (ended & running & 1)
                    iterations[0] = iteration;
                if (ended & running & 2)
                    iterations[1] = iteration;
                iterateChainLanesPastBudget(running & ~ended, limit, cap, tolerance, iterations, reuse, input,
                                            sections...);
                break;
            }
            const int stopping = iteration >= limit ? running : ended & running;
            if (stopping & 1)
                iterations[0] = iteration;
            if (stopping & 2)
                iterations[1] = iteration;
            running &= ~stopping;
            if (running == 0)
                break;
        }
        (sections.endSample(), ...);
        input.endSample(firstSection(sections...).v[0]);
        const Lanes y = lastSection(sections...).output() * outputFactor;
        unpackLanes(&y, xa + i, xb + i, 1);
    }
}

#endif

// Two chains over count samples each, in place: what each gives alone (bit
// for bit in the baseline kernel set). chainA and chainB call a function with
// (input, sections...) of the chains of stages a and b. kept: where the
// lanes form stays between calls; it is packed whole again only when either
// stage has been set up since.
template <typename ChainA, typename ChainB>
void solveChainBlockPair(double* xa, double* xb, int count, PreampStage& a, PreampStage& b, int maxIterations,
                         double tolerance, [[maybe_unused]] PreampPairForm* kept, ChainA&& chainA,
                         ChainB&& chainB)
{
    chainA(
        [&](InputNetwork& inputA, auto&... sectionsA)
        {
            chainB(
                [&](InputNetwork& inputB, auto&... sectionsB)
                {
#if TARNWICK_LANES
                    using SameSections =
                        std::is_same<std::tuple<std::remove_reference_t<decltype(sectionsA)>...>,
                                     std::tuple<std::remove_reference_t<decltype(sectionsB)>...>>;
                    if constexpr (SameSections::value)
                    {
                        if (count > 0 && (sharesLanes(sectionsA, sectionsB) && ...))
                        {
                            struct Form
                            {
                                InputNetworkOf<Lanes> input;
                                LaneForms<std::remove_reference_t<decltype(sectionsA)>...> lanes;
                            };
                            static_assert(sizeof(Form) <= preampPairFormBytes,
                                          "lanes form larger than its room");
                            static_assert(alignof(Form) <= alignof(std::max_align_t),
                                          "lanes form over-aligned");
                            static_assert(std::is_trivially_destructible<Form>::value,
                                          "a kept lanes form is never destroyed");
                            Form* form = nullptr;
                            bool packed = false; // whether form holds the coefficients of both stages
                            if (kept->packed.hold(a.revision, b.revision))
                            {
                                form = std::launder(reinterpret_cast<Form*>(kept->bytes));
                                packed = true;
                            }
                            else
                            {
                                form = ::new (static_cast<void*>(kept->bytes)) Form;
                                kept->packed = {a.revision, b.revision};
                            }
                            // The run works on the kept form in place: a copy on the
                            // stack measured 20 to 25 % slower here (unlike the
                            // drive's and the power amp's smaller forms).
                            InputNetworkOf<Lanes>& input = form->input;
                            if (packed)
                                packState(input, inputA, inputB);
                            else
                                pack(input, inputA, inputB);
                            int iterations[2] = {0, 0};
                            form->lanes.apply(
                                [&](auto&... sections)
                                {
                                    if (packed)
                                        (packState(sections, sectionsA, sectionsB), ...);
                                    else
                                        (pack(sections, sectionsA, sectionsB), ...);
                                    solveChainBlockLanes(
                                        xa, xb, count, Lanes::of(a.outputFactor, b.outputFactor),
                                        std::max(1, maxIterations), Lanes(tolerance), iterations,
                                        a.reuse.predicts || b.reuse.predicts, input, sections...);
                                    (unpack(sections, sectionsA, sectionsB), ...);
                                });
                            unpack(input, inputA, inputB);
                            a.lastIterations = iterations[0];
                            b.lastIterations = iterations[1];
                            // Their own sections hold older lines and eliminations.
                            a.reuse = a.reuse.cleared();
                            b.reuse = b.reuse.cleared();
                            return 0;
                        }
                    }
#endif
                    solveChainBlockLockstep(xa, xb, count, a, b, maxIterations, tolerance, inputA,
                                            std::tie(sectionsA...), inputB, std::tie(sectionsB...));
                    return 0;
                });
            return 0;
        });
}
