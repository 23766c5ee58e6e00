#pragma once

// The per-sample Newton pattern over a preamp chain: an InputNetwork feeding
// the first node, then sections in signal order, each section's last node
// being the next section's first node. A section type provides
//   nodes, v[], output(), beginSample(), linearize(),
//   eliminate(carry), substitute(vLast) -> v[0],
//   eliminateReverse(carry), substituteReverse(vFirst) -> v[N-1],
//   settle(tolerance) -> bool, endSample().
// Every iteration solves the chain's linearised system exactly by block
// elimination: a sweep from the input and one from the output meet at a node
// in the middle, and the substitution runs from there to both ends.

#include "CircuitRevision.h"
#include "FirstIterate.h"
#include "InputNetwork.h"
#include "KernelSet.h"
#include "NewtonBlock.h"
#include "PreampStage.h"
#include "StageInput.h"

#include <algorithm>
#include <cmath>
#include <tuple>

// A section's elimination, forward or from the chain's end; again: on the
// matrices of its last elimination (NewtonBlock.h).
template <bool again, typename T, typename Section>
void eliminateSection(CarriedEquationOf<T>& carry, Section& s)
{
    if constexpr (again)
        s.eliminateAgain(carry);
    else
        s.eliminate(carry);
}

template <bool again, typename T, typename Section>
void eliminateSectionReverse(CarriedEquationOf<T>& carry, Section& s)
{
    if constexpr (again)
        s.eliminateReverseAgain(carry);
    else
        s.eliminateReverse(carry);
}

// The sections' equations eliminated from the chain's end: carry enters at
// the last section's last node and leaves as the equation passed on to the
// first section's node 0.
template <bool again, typename T, typename First, typename... Rest>
void eliminateFromEnd(CarriedEquationOf<T>& carry, First& first, Rest&... rest)
{
    if constexpr (sizeof...(Rest) > 0)
        eliminateFromEnd<again>(carry, rest...);
    eliminateSectionReverse<again>(carry, first);
}

// After eliminateFromEnd: node voltages outward from the first section's node
// 0 (vFirst, V), in the lanes of update.
template <typename T, typename Update, typename First, typename... Rest>
void substituteFromStart(T vFirst, Update update, First& first, Rest&... rest)
{
    const T vLast = first.substituteReverse(vFirst, update);
    if constexpr (sizeof...(Rest) > 0)
        substituteFromStart(vLast, update, rest...);
}

// Forward elimination of the carried equation through the first `front`
// sections and elimination from the chain's end through the others, then
// substitution outward from the node where the two meet; returns the voltage
// of the first section's node 0. The two halves of each sweep do not wait
// for each other, so the serial path of an iteration is about half that of
// one sweep from the input to the output. T is double for one chain or Lanes
// for two (PreampChainPair.h), whose node voltages change only in the lanes
// of update.
// again: every section on the matrices of its last elimination.
template <int front, bool again, typename T, typename Update, typename First, typename... Rest>
T sweepChainSplit(CarriedEquationOf<T> carry, Update update, First& first, Rest&... rest)
{
    eliminateSection<again>(carry, first);
    T vLast;
    if constexpr (sizeof...(Rest) == 0)
    {
        vLast = carry.rhs / carry.diag;
    }
    else if constexpr (front > 1)
    {
        vLast = sweepChainSplit<front - 1, again>(carry, update, rest...);
    }
    else
    {
        // The meeting node's equation is the sum of both carried ones:
        // (d / s + d' / s') v = r / s + r' / s'. The end of the chain passes
        // on no equation: (0, 0, 1).
        CarriedEquationOf<T> back{T(0.0), T(0.0), T(1.0)};
        eliminateFromEnd<again>(back, rest...);
        vLast = (carry.rhs * back.scale + back.rhs * carry.scale) /
                (carry.diag * back.scale + back.diag * carry.scale);
        substituteFromStart(vLast, update, rest...);
    }
    return first.substitute(vLast, update);
}

// The chain's linearised system solved with the sweeps meeting in the middle;
// again: on the matrices of the last sweep (every device on the segments it
// had then).
template <bool again = false, typename T, typename Update, typename... Sections>
T sweepChain(CarriedEquationOf<T> carry, Update update, Sections&... sections)
{
    constexpr int front = (static_cast<int>(sizeof...(Sections)) + 1) / 2;
    return sweepChainSplit<front, again>(carry, update, sections...);
}

// The sample's history from input x (V); a non-finite input sample counts as
// 0 V and an absurd one is limited to +-100 V (StageInput.h).
template <typename First, typename... Rest>
void beginChainSample(double x, InputNetwork& input, First& first, Rest&... rest)
{
    input.beginSample(guardedStageInput(x));
    first.beginSample();
    (rest.beginSample(), ...);
}

// Iteration number `iteration` (from 1) of the sample; returns whether it ends
// the solve. Every device current is a table line in the node voltages, so an
// iteration that finds every device on the segments of the iteration before
// would solve the same linear system again: its step is rounding, within the
// tolerance, and the solve ends there without the sweep.
// Two things the sections hold are taken instead of recomputed (reuse),
// being what they would compute: a sample after one that ended that way
// starts from the lines it ended on (its voltages have not moved since);
// and the first iteration of a sample usually finds every device on the
// segments of the last sweep (the previous sample's last linearisation), so
// its Newton matrices are that sweep's and the sweep reuses their
// elimination.
template <typename First, typename... Rest>
bool iterateChain(int iteration, double tolerance, ChainReuse& reuse, InputNetwork& input, First& first,
                  Rest&... rest)
{
    bool repeated = true;
    if (iteration == 1 && reuse.linesHeld)
    {
        first.keepLines();
        (rest.keepLines(), ...);
    }
    else
    {
        repeated = first.linearize();
        ((repeated &= rest.linearize()), ...);
    }
    if (repeated && iteration > 1)
    {
        reuse.linesHeld = !reuse.predicts;
        return true;
    }
    const CarriedEquation carry{input.diag, -input.source, 1.0};
    if (repeated && reuse.factorised)
        sweepChain<true>(carry, AllLanes{}, first, rest...);
    else
        sweepChain(carry, AllLanes{}, first, rest...);
    reuse.factorised = true;
    reuse.linesHeld = false;
    bool within = first.settle(tolerance);
    ((within &= rest.settle(tolerance)), ...);
    return within;
}

// Iterations a sample may run past its Newton budget, in the fallback below,
// before it ends unconverged.
constexpr int preampFallbackIterations = 40;

// The most iterations a sample runs for a Newton budget of maxIterations.
inline int preampIterationCap(int maxIterations)
{
    return std::max(1, maxIterations) + preampFallbackIterations;
}

// An iteration past the Newton budget. Every device current is a table line,
// and undamped Newton steps on such lines can cycle for ever through a few
// sets of segments, each set's solution lying on the next set (a hot "CH4"
// at 96 kHz: its last triode's plate and the follower's grid through six
// sets, 83 to 197 V). Here each iteration linearises and solves as before,
// but a step that is not within the tolerance goes only half way, which
// breaks the cycle; one that is within ends the solve at the undamped
// solution, as a converged Newton step does. The cap's last step is not
// damped, so that the linear sections' nodes agree with the devices'.
template <typename First, typename... Rest>
bool iterateChainDamped(bool last, double tolerance, ChainReuse& reuse, InputNetwork& input, First& first,
                        Rest&... rest)
{
    bool repeated = first.linearize();
    ((repeated &= rest.linearize()), ...);
    const CarriedEquation carry{input.diag, -input.source, 1.0};
    if (repeated && reuse.factorised)
        sweepChain<true>(carry, AllLanes{}, first, rest...);
    else
        sweepChain(carry, AllLanes{}, first, rest...);
    reuse.factorised = true;
    reuse.linesHeld = false;
    bool within = first.stepWithin(tolerance);
    ((within &= rest.stepWithin(tolerance)), ...);
    const bool damp = !within && !last;
    first.settleDamped(damp);
    (rest.settleDamped(damp), ...);
    return within;
}

// The fallback's iterations after the budget's last one (iteration), up to
// cap; returns the iterations run in all. Out of line so that the loops of
// the normal path stay as they were.
template <typename First, typename... Rest>
TARNWICK_RARE_PATH int iterateChainPastBudget(int iteration, int cap, double tolerance, ChainReuse& reuse,
                                              InputNetwork& input, First& first, Rest&... rest)
{
    bool solved = false;
    while (!solved && iteration < cap)
    {
        ++iteration;
        solved = iterateChainDamped(iteration == cap, tolerance, reuse, input, first, rest...);
    }
    return iteration;
}

// After the iterations: the inner nodes and the input network's memory.
template <typename First, typename... Rest>
void endChainSample(InputNetwork& input, First& first, Rest&... rest)
{
    first.endSample();
    (rest.endSample(), ...);
    input.endSample(first.v[0]);
}

// One sample of input x (V): history, at most maxIterations linearised solves
// (one at least) until every tested node moves by at most tolerance (V), past
// them the damped fallback up to preampIterationCap, then the inner nodes.
// Returns the number of iterations run; the output is the last section's
// output().
// The phases above are its steps one at a time, so that the iterations of
// independent chains can run side by side.
template <typename First, typename... Rest>
int solveChainSample(double x, InputNetwork& input, int maxIterations, double tolerance, ChainReuse& reuse,
                     First& first, Rest&... rest)
{
    beginChainSample(x, input, first, rest...);
    const int limit = std::max(1, maxIterations);
    int iteration = 0;
    bool solved = false;
    while (iteration < limit)
    {
        ++iteration;
        if (iterateChain(iteration, tolerance, reuse, input, first, rest...))
        {
            solved = true;
            break;
        }
    }
    if (__builtin_expect(!solved, 0))
        iteration = iterateChainPastBudget(iteration, preampIterationCap(maxIterations), tolerance, reuse,
                                           input, first, rest...);
    endChainSample(input, first, rest...);
    return iteration;
}

// The last of the sections (the chain's output).
template <typename First, typename... Rest> auto& lastSection(First& first, Rest&... rest)
{
    if constexpr (sizeof...(Rest) == 0)
        return first;
    else
        return lastSection(rest...);
}

// count samples of x in place through one chain, each replaced by its last
// section's output times outputFactor; returns the last sample's iterations.
template <typename... Sections>
int solveChainBlock(double* x, int count, double outputFactor, int maxIterations, double tolerance,
                    ChainReuse& reuse, InputNetwork& input, Sections&... sections)
{
    int iterations = 0;
    for (int i = 0; i < count; ++i)
    {
        iterations = solveChainSample(x[i], input, maxIterations, tolerance, reuse, sections...);
        x[i] = lastSection(sections...).output() * outputFactor;
    }
    return iterations;
}

// Two independent chains over count samples each, scalar: per sample, the
// iterations of both run in lockstep and each stops exactly where it would
// alone. Stages a and b hold the chains (input, sections...).
template <typename... SectionsA, typename... SectionsB>
void solveChainBlockLockstep(double* xa, double* xb, int count, PreampStage& a, PreampStage& b,
                             int maxIterations, double tolerance, InputNetwork& inputA,
                             std::tuple<SectionsA&...> chainA, InputNetwork& inputB,
                             std::tuple<SectionsB&...> chainB)
{
    const int limit = std::max(1, maxIterations);
    const int cap = preampIterationCap(maxIterations);
    // Each chain's fallback runs after both budgets, alone: the chains are
    // independent, so each gives what it gives alone.
    std::apply(
        [&](auto&... sectionsA)
        {
            std::apply(
                [&](auto&... sectionsB)
                {
                    int iterationA = 0, iterationB = 0;
                    for (int i = 0; i < count; ++i)
                    {
                        beginChainSample(xa[i], inputA, sectionsA...);
                        beginChainSample(xb[i], inputB, sectionsB...);
                        iterationA = 0;
                        iterationB = 0;
                        bool solvedA = false, solvedB = false;
                        bool doneA = false, doneB = false;
                        while (!(doneA && doneB))
                        {
                            if (!doneA)
                            {
                                ++iterationA;
                                solvedA = iterateChain(iterationA, tolerance, a.reuse, inputA, sectionsA...);
                                doneA = solvedA || iterationA >= limit;
                            }
                            if (!doneB)
                            {
                                ++iterationB;
                                solvedB = iterateChain(iterationB, tolerance, b.reuse, inputB, sectionsB...);
                                doneB = solvedB || iterationB >= limit;
                            }
                        }
                        if (!solvedA)
                            iterationA = iterateChainPastBudget(iterationA, cap, tolerance, a.reuse, inputA,
                                                                sectionsA...);
                        if (!solvedB)
                            iterationB = iterateChainPastBudget(iterationB, cap, tolerance, b.reuse, inputB,
                                                                sectionsB...);
                        endChainSample(inputA, sectionsA...);
                        endChainSample(inputB, sectionsB...);
                        xa[i] = lastSection(sectionsA...).output() * a.outputFactor;
                        xb[i] = lastSection(sectionsB...).output() * b.outputFactor;
                    }
                    if (count > 0)
                    {
                        a.lastIterations = iterationA;
                        b.lastIterations = iterationB;
                    }
                },
                chainB);
        },
        chainA);
}

// Whether the state a chain carries from one sample to the next is finite:
// the input network's memory and every section's node voltages (a section's
// previous iterate equals them after every sample, and its other values are
// coefficients or per-sample work).
template <typename... Sections>
bool chainStateIsFinite(const InputNetwork& input, const Sections&... sections)
{
    bool finite = std::isfinite(input.xPrev) && std::isfinite(input.vPrev);
    const auto nodesFinite = [](const auto& section)
    {
        bool all = true;
        for (const double v : section.v)
            all = all && std::isfinite(v);
        return all;
    };
    ((finite = finite && nodesFinite(sections)), ...);
    return finite;
}

// DC operating point: the sections hold their DC form (k = 0) and a cleared
// state; input 0, at most 100 iterations, 0.1 mV. Afterwards every section
// holds its DC voltages as both v and previous iterate, and the input network
// holds xPrev = 0 and vPrev = the first node's voltage. Returns the iterations.
template <typename... Sections> int solveOperatingPoint(InputNetwork& input, Sections&... sections)
{
    constexpr int operatingPointIterations = 100;
    constexpr double operatingPointTolerance = 1e-4;
    ChainReuse reuse; // the DC form's own
    return solveChainSample(0.0, input, operatingPointIterations, operatingPointTolerance, reuse,
                            sections...);
}

// The two-pass setup every channel follows. On a rebuild: a fresh layout,
// every section in its DC form (k = 0) and the operating point solved from
// the cleared state, which then stands as the previous sample. In every case:
// the running network at sampleRate, keeping the circuit state.
// build(k, layout) builds the sections; visit(layout, f) calls f(input,
// sections...) over the channel's chain in signal order.
template <typename Layout, typename Build, typename Visit>
void configurePreampChannel(PreampStage& stage, bool rebuild, double sampleRate, Build&& build, Visit&& visit)
{
    if (rebuild)
    {
        Layout& l = stage.installLayout<Layout>();
        build(0.0, l);
        stage.operatingPointIterations =
            visit(l, [](auto& input, auto&... sections) { return solveOperatingPoint(input, sections...); });
    }
    build(sampleRate, stage.layout<Layout>());
    stage.reuse = ChainReuse{}; // new matrices (and the DC solve moved the voltages)
    stage.reuse.predicts = firstIterateWeight(sampleRate, triodePredictionRate) != 0.0;
    stage.revision = newCircuitRevision();
}
