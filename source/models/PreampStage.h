#pragma once

// One stage set's preamp circuit: the installed kernels of the selected
// channel's circuit and a fixed block that holds that circuit's sections
// (PreampChannels.h sets a stage up as a channel).
//
// A channel circuit defines a layout (a trivially copyable struct of its
// sections, constructible from the TriodeModel, with a unique layoutId) and
// places it in the block on a full rebuild, which starts the circuit from a
// cleared state. Only the installed layout is live.

#include "CircuitRevision.h"
#include "TriodeModel.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

struct PreampStage;

// Runs one sample: input volts, the stage, iteration limit, tolerance (V) -> output volts.
using PreampSolver = double (*)(double x, PreampStage& stage, int maxIterations, double tolerance);

// Runs count samples of x in place, each replaced by what the stage's
// PreampSolver returns for it: bit for bit in the baseline kernel set, up to
// rounding in the fused one (KernelSet.h).
using PreampBlockSolver = void (*)(double* x, int count, PreampStage& stage, int maxIterations,
                                   double tolerance);

struct PreampPairForm;

// Runs two stages of one channel solver over count samples each, in place:
// what their block solvers give (bit for bit in the baseline kernel set), the
// Newton iterations of both side by side. kept: where the lanes form of the
// two stays between calls (solvePreampBlockPair lends one to a caller that
// keeps none).
using PreampPairSolver = void (*)(PreampStage& a, PreampStage& b, double* xa, double* xb, int count,
                                  int maxIterations, double tolerance, PreampPairForm* kept);

// Whether the installed circuit's state is finite; installed with the solver.
using PreampStateCheck = bool (*)(const PreampStage& stage);

// Installed at construction: the stage is safe to run before its first setup.
double solvePreampPassThrough(double x, PreampStage& stage, int maxIterations, double tolerance);
void solvePreampBlockPassThrough(double* x, int count, PreampStage& stage, int maxIterations,
                                 double tolerance);
void solvePreampPairPassThrough(PreampStage& a, PreampStage& b, double* xa, double* xb, int count,
                                int maxIterations, double tolerance, PreampPairForm* kept);
bool passThroughStateIsFinite(const PreampStage& stage);

// Bytes of section state in one PreampStage: room for the largest channel
// circuit ("CH3": four triodes, three reduced interstage networks, a
// seven-node tone stack and two two-node links).
constexpr std::size_t preampStateBytes = 8192;

// Bytes of the lanes form of two stages of one channel circuit (twice their
// packed sections, and the input network).
constexpr std::size_t preampPairFormBytes = 2 * preampStateBytes;

// The lanes form of a pair of stages kept between runs of their pair solver:
// while neither stage has been set up since it was packed, only the circuit
// state is packed again.
struct PreampPairForm
{
    PackedRevisions packed; // of the two stages packed into it
    alignas(std::max_align_t) unsigned char bytes[preampPairFormBytes];
};

// What a chain's sections hold from the samples before that the next sample
// may take instead of computing it again (PreampChain.h). Every setup clears it.
struct ChainReuse
{
    // The elimination of the Newton matrices at the segments of the last
    // linearisation.
    bool factorised = false;
    // The lines of the last linearisation are those at the present voltages
    // (the last sample ended on a repeated linearisation, without a sweep).
    bool linesHeld = false;
    // The sections move a sample's first iterate on from the last sample's
    // voltages (FirstIterate.h), so lines held at a sample's end are not
    // those of the next sample's start.
    bool predicts = false;

    // Cleared, for the same stage rate.
    ChainReuse cleared() const
    {
        ChainReuse r;
        r.predicts = predicts;
        return r;
    }
};

struct PreampStage
{
    explicit PreampStage(const TriodeModel& model) : triodeModel(&model) {}

    PreampSolver solver = solvePreampPassThrough;
    PreampBlockSolver blockSolver = solvePreampBlockPassThrough; // installed with solver
    PreampPairSolver pairSolver = solvePreampPairPassThrough;    // installed with solver
    PreampStateCheck stateCheck = passThroughStateIsFinite;
    double outputFactor = 1.0;
    int32_t topologyMode = 0;
    const TriodeModel* triodeModel;

    int32_t layoutId = 0;                 // layout in the block; 0: none
    int32_t lastIterations = 0;           // Newton iterations of the last sample
    int32_t operatingPointIterations = 0; // iterations of the last DC solve
    ChainReuse reuse{};                   // what the layout's sections hold for the next sample
    std::uint64_t revision = 0;           // of the layout's coefficients (CircuitRevision.h)

    // Places a fresh layout (cleared state, model pointers set) in the block.
    template <typename Layout> Layout& installLayout()
    {
        static_assert(sizeof(Layout) <= preampStateBytes, "channel circuit larger than the stage block");
        static_assert(alignof(Layout) <= alignof(std::max_align_t), "channel circuit over-aligned");
        static_assert(std::is_trivially_copyable<Layout>::value, "the stage block is copied bytewise");
        static_assert(std::is_trivially_destructible<Layout>::value, "the stage block is never destroyed");
        layoutId = Layout::layoutId;
        return *::new (static_cast<void*>(state)) Layout(*triodeModel);
    }

    // Whether the circuit state is finite; if not, the owner rebuilds the
    // channel with a full setup. A walk over the layout's node voltages, cheap
    // enough to ask once per block.
    bool stateIsFinite() const { return stateCheck(*this); }

    template <typename Layout> bool holdsLayout() const { return layoutId == Layout::layoutId; }

    template <typename Layout> Layout& layout() { return *std::launder(reinterpret_cast<Layout*>(state)); }
    template <typename Layout> const Layout& layout() const
    {
        return *std::launder(reinterpret_cast<const Layout*>(state));
    }

private:
    alignas(std::max_align_t) unsigned char state[preampStateBytes] = {};
};

// Two stages (distinct) over count samples each, in place: what a.blockSolver
// and b.blockSolver give (bit for bit in the baseline kernel set). Stages of one channel solver run side
// by side through its pair solver, others one after the other.
// kept: as for PreampPairSolver.
void solvePreampBlockPair(PreampStage& a, PreampStage& b, double* xa, double* xb, int count,
                          int maxIterations, double tolerance, PreampPairForm* kept = nullptr);
