#pragma once

// Reference for the chain elimination of a preamp solver: one Newton step of
// the whole chain solved as one dense system over all its nodes, inner nodes
// of the reduced sections included. Node numbering runs along the chain:
// section s occupies nodes base(s) .. base(s) + nodes - 1, base(s + 1) being
// its last node.

#include "models/FollowerStage.h"
#include "models/InputNetwork.h"
#include "models/LinearSection.h"
#include "models/PreampStage.h"
#include "models/TriodeStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace densechain
{
template <typename... Sections> constexpr int nodeCount()
{
    return 1 + ((Sections::nodes - 1) + ...);
}

// The section's linearised equations over all of its nodes: matrix (n x n) and right-hand side.
inline void fullSystem(const TriodeStage& s, const double*& m, std::vector<double>& b)
{
    // Filled anew for every section; the stamp reads it before the next one.
    static thread_local double matrix[9];
    b.assign(3, 0.0);
    s.newtonSystem(matrix, b.data());
    m = matrix;
}

inline void fullSystem(const FollowerStage& s, const double*& m, std::vector<double>& b)
{
    m = s.newton.M;
    b.assign(s.newton.b, s.newton.b + 2);
}

// The history of a reduced section straight from its full matrices: b = -H * v(previous sample).
template <int N> void fullSystem(const ReducedSection<N>& s, const double*& m, std::vector<double>& b)
{
    m = s.A;
    b.assign(N, 0.0);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            b[i] -= s.H[i * N + j] * s.v[j];
}

inline void fullSystem(const TwoNodeSection& s, const double*& m, std::vector<double>& b)
{
    m = s.A;
    b = {-s.h[0], -s.h[1]};
}

// Gaussian elimination with partial pivoting: the plainest exact solve.
inline std::vector<double> solveDense(std::vector<double> a, std::vector<double> b)
{
    const int n = static_cast<int>(b.size());
    for (int p = 0; p < n; ++p)
    {
        int best = p;
        for (int i = p + 1; i < n; ++i)
            if (std::abs(a[i * n + p]) > std::abs(a[best * n + p]))
                best = i;
        for (int j = 0; j < n; ++j)
            std::swap(a[p * n + j], a[best * n + j]);
        std::swap(b[p], b[best]);
        for (int i = p + 1; i < n; ++i)
        {
            const double f = a[i * n + p] / a[p * n + p];
            for (int j = p; j < n; ++j)
                a[i * n + j] -= f * a[p * n + j];
            b[i] -= f * b[p];
        }
    }
    std::vector<double> x(n);
    for (int i = n - 1; i >= 0; --i)
    {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j)
            sum -= a[i * n + j] * x[j];
        x[i] = sum / a[i * n + i];
    }
    return x;
}

// Writes global node voltages into every section (shared nodes into both
// sides) as the previous-sample state and current iterate.
template <typename... Sections> void setVoltages(const std::vector<double>& nodes, Sections&... sections)
{
    int base = 0;
    const auto put = [&](auto& s)
    {
        for (int i = 0; i < s.nodes; ++i)
            s.v[i] = nodes[base + i];
        base += s.nodes - 1;
    };
    (put(sections), ...);
}

// Global node voltages as the sections hold them; a shared node is taken from
// the section it ends.
template <typename... Sections> std::vector<double> voltages(const Sections&... sections)
{
    std::vector<double> nodes(nodeCount<Sections...>());
    int base = 0;
    const auto get = [&](const auto& s)
    {
        for (int i = 0; i < s.nodes; ++i)
            nodes[base + i] = s.v[i];
        base += s.nodes - 1;
    };
    (get(sections), ...);
    return nodes;
}

// Whether every shared node holds the same voltage in both of its sections.
template <typename... Sections> bool sharedNodesAgree(const Sections&... sections)
{
    bool agree = true;
    const double* last = nullptr;
    const auto check = [&](const auto& s)
    {
        if (last != nullptr)
            agree &= *last == s.v[0];
        last = &s.v[s.nodes - 1];
    };
    (check(sections), ...);
    return agree;
}

// Forms the sample's history from input x, linearises every device at the
// sections' current voltages, and solves the whole linearised chain densely.
// Changes the sections' history and Newton systems (use a copy of the state).
template <typename... Sections>
std::vector<double> newtonStep(double x, InputNetwork& input, Sections&... sections)
{
    input.beginSample(x);
    (sections.beginSample(), ...);
    (sections.linearize(), ...);

    const int n = nodeCount<Sections...>();
    std::vector<double> a(n * n, 0.0), b(n, 0.0);
    a[0] += input.diag;
    b[0] -= input.source;
    int base = 0;
    const auto stamp = [&](const auto& s)
    {
        const double* m = nullptr;
        std::vector<double> r;
        fullSystem(s, m, r);
        for (int i = 0; i < s.nodes; ++i)
        {
            b[base + i] += r[i];
            for (int j = 0; j < s.nodes; ++j)
                a[(base + i) * n + base + j] += m[i * s.nodes + j];
        }
        base += s.nodes - 1;
    };
    (stamp(sections), ...);
    return solveDense(a, b);
}

// A tolerance every step meets: the solve ends after one iteration, before
// the fallback past the budget could move it.
constexpr double oneStepTolerance = std::numeric_limits<double>::infinity();

// One Newton iteration of a channel's chain elimination (maxIterations = 1)
// from a random state must land on the solution of the same linearised system
// solved densely over all nodes, inner nodes of the reduced sections
// included. visitChain(stage, f) calls f(input, sections...) with the chain
// of the configured stage, which runs through its installed solver.
template <typename VisitChain>
void expectOneIterationEqualsDenseSolve(const PreampStage& configured, VisitChain&& visitChain, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> grid(-3.0, 1.0), cathode(0.0, 5.0), plate(50.0, 350.0);

    for (int trial = 0; trial < 20; ++trial)
    {
        SCOPED_TRACE(trial);
        PreampStage stage = configured;
        const double x = grid(random);

        // Random node voltages in device-sized ranges; both sides of every shared node agree.
        visitChain(
            stage,
            [&](InputNetwork& input, auto&... sections)
            {
                std::vector<double> nodes(nodeCount<std::decay_t<decltype(sections)>...>());
                for (std::size_t i = 0; i < nodes.size(); ++i)
                    nodes[i] = (i % 3 == 0) ? grid(random) : (i % 3 == 1) ? cathode(random) : plate(random);
                setVoltages(nodes, sections...);
                input.vPrev = nodes[0];
                input.xPrev = grid(random);
                return 0;
            });

        PreampStage twin = stage;
        const std::vector<double> dense = visitChain(twin, [&](InputNetwork& input, auto&... sections)
                                                     { return newtonStep(x, input, sections...); });

        const double y = stage.solver(x, stage, 1, oneStepTolerance);
        EXPECT_EQ(stage.lastIterations, 1);
        const std::vector<double> chain = visitChain(stage,
                                                     [](InputNetwork&, auto&... sections)
                                                     {
                                                         EXPECT_TRUE(sharedNodesAgree(sections...));
                                                         return voltages(sections...);
                                                     });
        ASSERT_EQ(chain.size(), dense.size());
        for (std::size_t i = 0; i < dense.size(); ++i)
        {
            SCOPED_TRACE(i);
            // Two exact solves of one system with conductances from 1e-12 S to
            // about 1 S differ only by rounding: 1e-9 relative to the node
            // voltages' scale (hundreds of volts) is far above it and far below
            // any modelling fault.
            EXPECT_NEAR(chain[i], dense[i], 1e-9 * (1.0 + std::abs(dense[i])));
        }
        EXPECT_EQ(y, chain.back());
    }
}

// The same while a signal plays: the first iteration of a sample usually
// finds every device on the segments of the sweep before and reuses that
// sweep's elimination (and, after a sample that ended on a repeated
// linearisation, the lines it ended on), which must still give the exact
// solve, also on the sample after a knob refresh that keeps the state (new
// matrices: refresh calls the setup without a full rebuild). Compares one-iteration samples
// with the dense solve at every 50th sample and around the refresh.
template <typename VisitChain, typename Refresh>
void expectRunningIterationsEqualDenseSolve(PreampStage stage, VisitChain&& visitChain, Refresh&& refresh)
{
    constexpr int length = 2400, refreshAt = 1200;
    int reused = 0, linesHeld = 0;
    for (int n = 0; n < length; ++n)
    {
        const double x = 0.3 * std::sin(2.0 * M_PI * 220.0 * n / 48000.0);
        if (n == refreshAt)
            refresh(stage);
        if (n % 50 != 0 && n != refreshAt && n != refreshAt + 1)
        {
            stage.solver(x, stage, 20, 0.01);
            continue;
        }
        SCOPED_TRACE(n);
        PreampStage probe = stage;
        const bool repeats = visitChain(probe,
                                        [&](InputNetwork& input, auto&... sections)
                                        {
                                            input.beginSample(x);
                                            (sections.beginSample(), ...);
                                            return (static_cast<bool>(sections.linearize()) && ...);
                                        });
        reused += repeats && stage.reuse.factorised;
        linesHeld += stage.reuse.linesHeld;
        PreampStage twin = stage;
        const std::vector<double> dense = visitChain(twin, [&](InputNetwork& input, auto&... sections)
                                                     { return newtonStep(x, input, sections...); });
        stage.solver(x, stage, 1, oneStepTolerance);
        const std::vector<double> chain =
            visitChain(stage, [](InputNetwork&, auto&... sections) { return voltages(sections...); });
        ASSERT_EQ(chain.size(), dense.size());
        for (std::size_t i = 0; i < dense.size(); ++i)
            EXPECT_NEAR(chain[i], dense[i], 1e-9 * (1.0 + std::abs(dense[i]))) << "node " << i;
    }
    // Most compared samples took the reused elimination, many of them on the
    // lines the sample before ended on.
    EXPECT_GT(reused, 30);
    EXPECT_GT(linesHeld, 10);
}
} // namespace densechain
