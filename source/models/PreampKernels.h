#pragma once

// The entry points a channel circuit installs in its PreampStage, written
// once for every circuit: the per-sample solver, the block and pair solvers
// (each built for both kernel sets, KernelSet.h, the set chosen per call) and
// the state check.
//
// A circuit is a type with
//   using Layout = ...;  // its sections in the stage block (PreampStage.h)
//   template <typename L, typename F>
//   static decltype(auto) visit(L& layout, int32_t topologyMode, F&& f);
// where visit calls f(input, sections...) with the chain of the topology in
// signal order, the output being the last section's. Define circuits in an
// unnamed namespace of the circuit's source file: the kernels then have
// internal linkage and are built only there, with that file's options.

#include "KernelSet.h"
#include "PreampChainPair.h"

template <typename Circuit> struct PreampKernels
{
    using Layout = typename Circuit::Layout;

    // Built as one kernel like the block functions: the sweeps inlined.
    TARNWICK_BASELINE_KERNEL static double sample(double x, PreampStage& stage, int maxIterations,
                                                  double tolerance)
    {
        Layout& l = stage.layout<Layout>();
        double y = 0.0;
        stage.lastIterations = Circuit::visit(l, stage.topologyMode,
                                              [&](auto& input, auto&... sections)
                                              {
                                                  const int iterations =
                                                      solveChainSample(x, input, maxIterations, tolerance,
                                                                       stage.reuse, sections...);
                                                  y = lastSection(sections...).output();
                                                  return iterations;
                                              });
        return y * stage.outputFactor;
    }

    static void block(double* x, int count, PreampStage& stage, int maxIterations, double tolerance)
    {
        if (activeKernelSet() == KernelSet::fused)
            blockFused(x, count, stage, maxIterations, tolerance);
        else
            blockBaseline(x, count, stage, maxIterations, tolerance);
    }

    static void pair(PreampStage& a, PreampStage& b, double* xa, double* xb, int count, int maxIterations,
                     double tolerance, PreampPairForm* kept)
    {
        if (activeKernelSet() == KernelSet::fused)
            pairFused(a, b, xa, xb, count, maxIterations, tolerance, kept);
        else
            pairBaseline(a, b, xa, xb, count, maxIterations, tolerance, kept);
    }

    static bool stateIsFinite(const PreampStage& stage)
    {
        return Circuit::visit(stage.layout<Layout>(), stage.topologyMode,
                              [](const auto& input, const auto&... sections)
                              { return chainStateIsFinite(input, sections...); });
    }

    static void install(PreampStage& stage)
    {
        stage.solver = sample;
        stage.blockSolver = block;
        stage.pairSolver = pair;
        stage.stateCheck = stateIsFinite;
    }

private:
    static void runBlock(double* x, int count, PreampStage& stage, int maxIterations, double tolerance)
    {
        if (count < 1)
            return;
        Layout& l = stage.layout<Layout>();
        stage.lastIterations =
            Circuit::visit(l, stage.topologyMode,
                           [&](auto& input, auto&... sections)
                           {
                               return solveChainBlock(x, count, stage.outputFactor, maxIterations, tolerance,
                                                      stage.reuse, input, sections...);
                           });
    }

    static void runPair(PreampStage& a, PreampStage& b, double* xa, double* xb, int count, int maxIterations,
                        double tolerance, PreampPairForm* kept)
    {
        Layout& la = a.layout<Layout>();
        Layout& lb = b.layout<Layout>();
        solveChainBlockPair(
            xa, xb, count, a, b, maxIterations, tolerance, kept,
            [&](auto&& f) { return Circuit::visit(la, a.topologyMode, f); },
            [&](auto&& f) { return Circuit::visit(lb, b.topologyMode, f); });
    }

    // runBlock and runPair built for each kernel set.
    TARNWICK_BASELINE_KERNEL static void blockBaseline(double* x, int count, PreampStage& stage,
                                                       int maxIterations, double tolerance)
    {
        runBlock(x, count, stage, maxIterations, tolerance);
    }

    TARNWICK_FUSED_KERNEL static void blockFused(double* x, int count, PreampStage& stage, int maxIterations,
                                                 double tolerance)
    {
        runBlock(x, count, stage, maxIterations, tolerance);
    }

    TARNWICK_BASELINE_KERNEL static void pairBaseline(PreampStage& a, PreampStage& b, double* xa, double* xb,
                                                      int count, int maxIterations, double tolerance,
                                                      PreampPairForm* kept)
    {
        runPair(a, b, xa, xb, count, maxIterations, tolerance, kept);
    }

    TARNWICK_FUSED_KERNEL static void pairFused(PreampStage& a, PreampStage& b, double* xa, double* xb,
                                                int count, int maxIterations, double tolerance,
                                                PreampPairForm* kept)
    {
        runPair(a, b, xa, xb, count, maxIterations, tolerance, kept);
    }
};
