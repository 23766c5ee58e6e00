// The power amp's pair path: two channels' stages (a stereo pair) run side by
// side, one in each lane of a vector (Lanes.h). The lanes form packs what
// the per-sample steps read of both stages and unpacks what they carry; the
// pair kernels iterate both lanes until each has met its tolerance.

#include "PowerAmpSolve.h"

#include "KernelSet.h"

namespace
{
// The structurally non-zero entries the per-sample steps read (the patterns
// of reduceHistory, iteratePorts and recoverState), row-major indices.
constexpr int historyEntries[] = {
    1 * 12 + 1,  1 * 12 + 7,  1 * 12 + 8,   2 * 12 + 2,   2 * 12 + 3,  2 * 12 + 4,   3 * 12 + 2,
    3 * 12 + 3,  3 * 12 + 4,  4 * 12 + 2,   4 * 12 + 3,   4 * 12 + 4,  4 * 12 + 5,   5 * 12 + 4,
    5 * 12 + 5,  5 * 12 + 6,  6 * 12 + 5,   6 * 12 + 6,   6 * 12 + 7,  7 * 12 + 1,   7 * 12 + 6,
    7 * 12 + 7,  7 * 12 + 8,  8 * 12 + 1,   8 * 12 + 7,   8 * 12 + 8,  9 * 12 + 9,   9 * 12 + 10,
    9 * 12 + 11, 10 * 12 + 9, 10 * 12 + 10, 10 * 12 + 11, 11 * 12 + 9, 11 * 12 + 10, 11 * 12 + 11};
constexpr int innerInverseEntries[] = {
    0 * 7 + 0, 0 * 7 + 1, 0 * 7 + 2, 0 * 7 + 3, 1 * 7 + 0, 1 * 7 + 1, 1 * 7 + 2, 1 * 7 + 3, 2 * 7 + 0,
    2 * 7 + 1, 2 * 7 + 2, 2 * 7 + 3, 3 * 7 + 0, 3 * 7 + 1, 3 * 7 + 2, 3 * 7 + 3, 4 * 7 + 4, 4 * 7 + 5,
    4 * 7 + 6, 5 * 7 + 4, 5 * 7 + 5, 5 * 7 + 6, 6 * 7 + 4, 6 * 7 + 5, 6 * 7 + 6};
constexpr int portRowEntries[] = {1 * 7 + 2, 1 * 7 + 3, 2 * 7 + 4, 3 * 7 + 5, 4 * 7 + 0, 4 * 7 + 6};
constexpr int portMatrixEntries[] = {2 * 5 + 2, 2 * 5 + 3, 2 * 5 + 4, 3 * 5 + 2,
                                     3 * 5 + 3, 3 * 5 + 4, 4 * 5 + 2, 4 * 5 + 3};
constexpr int recoveryEntries[] = {0 * 5 + 1, 0 * 5 + 4, 1 * 5 + 1, 1 * 5 + 4, 2 * 5 + 1, 2 * 5 + 4,
                                   3 * 5 + 1, 3 * 5 + 4, 4 * 5 + 2, 4 * 5 + 3, 4 * 5 + 4, 5 * 5 + 2,
                                   5 * 5 + 3, 5 * 5 + 4, 6 * 5 + 2, 6 * 5 + 3, 6 * 5 + 4};
} // namespace

#if TARNWICK_LANES
template <typename T>
template <typename Scalar>
void PowerAmpStageOf<T>::pack(const PowerAmpStageOf<Scalar>& a, const PowerAmpStageOf<Scalar>& b)
{
    inB0 = Lanes::of(a.inB0, b.inB0);
    inB1 = Lanes::of(a.inB1, b.inB1);
    inA1 = Lanes::of(a.inA1, b.inA1);
    packLanesAt(historyMatrix.data(), a.historyMatrix.data(), b.historyMatrix.data(), historyEntries);
    const auto& ra = a.networkReduction;
    const auto& rb = b.networkReduction;
    packLanesAt(networkReduction.S, ra.S, rb.S, portMatrixEntries);
    packLanesAt(networkReduction.portRows, ra.portRows, rb.portRows, portRowEntries);
    packLanesAt(networkReduction.X, ra.X, rb.X, recoveryEntries);
    packLanesAt(networkReduction.innerInverse, ra.innerInverse, rb.innerInverse, innerInverseEntries);
    supplySource = Lanes::of(a.supplySource, b.supplySource);
    plateSupplySource = Lanes::of(a.plateSupplySource, b.plateSupplySource);
    invInA0 = Lanes::of(a.invInA0, b.invInA0);
    invS11 = Lanes::of(a.invS11, b.invS11);
    k14 = Lanes::of(a.k14, b.k14);
    f41 = Lanes::of(a.f41, b.f41);
    u44Fixed = Lanes::of(a.u44Fixed, b.u44Fixed);
    tubeCurrentScale = Lanes::of(a.tubeCurrentScale, b.tubeCurrentScale);
    plateCeiling = Lanes::of(a.plateCeiling, b.plateCeiling);
    plateFloor = Lanes::of(a.plateFloor, b.plateFloor);
    biasA = Lanes::of(a.biasA, b.biasA);
    biasB = Lanes::of(a.biasB, b.biasB);
    kneeCoefficient = Lanes::of(a.kneeCoefficient, b.kneeCoefficient);
    sideATable = a.sideATable;
    sideACurve = FoldedTableLanes(a.sideACurve, b.sideACurve);
    sideBCurve = FoldedTableLanes(a.sideBCurve, b.sideBCurve);
    kneeCurve = a.kneeCurve;
    diodeCurve = a.diodeCurve;
    speaker.pack(a.speaker, b.speaker);
    packState(a, b);
}

template <typename T>
template <typename Scalar>
void PowerAmpStageOf<T>::packState(const PowerAmpStageOf<Scalar>& a, const PowerAmpStageOf<Scalar>& b)
{
    inPrevNode = Lanes::of(a.inPrevNode, b.inPrevNode);
    inPrevInput = Lanes::of(a.inPrevInput, b.inPrevInput);
    packLanes(V.data(), a.V.data(), b.V.data(), size);
    levelGain = Lanes::of(a.levelGain, b.levelGain); // set by the owner, not by update
    speaker.packState(a.speaker, b.speaker);
}

template <typename T>
template <typename Scalar>
void PowerAmpStageOf<T>::unpack(PowerAmpStageOf<Scalar>& a, PowerAmpStageOf<Scalar>& b) const
{
    unpackLanes(&inSource, &a.inSource, &b.inSource, 1);
    unpackLanes(&inPrevNode, &a.inPrevNode, &b.inPrevNode, 1);
    unpackLanes(&inPrevInput, &a.inPrevInput, &b.inPrevInput, 1);
    unpackLanes(V.data(), a.V.data(), b.V.data(), size);
    unpackLanes(w.data(), a.w.data(), b.w.data(), inner);
    unpackLanes(r.data(), a.r.data(), b.r.data(), ports);
    speaker.unpack(a.speaker, b.speaker);
}
#endif

template <typename T>
inline int PowerAmpStageOf<T>::runBlockPair(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb,
                                            int count, int32_t maxIterations, float tolerance,
                                            [[maybe_unused]] PowerAmpPairForm& form)
{
    const double t = static_cast<double>(tolerance);
#if TARNWICK_LANES
    // Both lanes iterate until both have ended; a lane that has ended keeps
    // its iterate and load (masked writes), as it would alone.
    if (!form.packed.hold(a.revision, b.revision))
    {
        form.lanes.pack(a, b);
        form.packed = {a.revision, b.revision};
    }
    // The run works on a copy on the stack, which the compiler keeps closer
    // (registers, no stores it must assume the output buffers alias); measured
    // 5 to 8 % faster than the kept form in place.
    PowerAmpStageOf<Lanes> l = form.lanes;
    l.packState(a, b);
    int iterations[2] = {0, 0};
    for (int i = 0; i < count; ++i)
    {
        // What the solve writes before its end, to give the sample back.
        const Lanes inputBefore = l.inPrevInput;
        const SpeakerLoadOf<Lanes>::Written loadBefore = l.speaker.written();
        typename PowerAmpStageOf<Lanes>::PortSolve s =
            l.beginDrive(Lanes::of(a.driveOf(xa[i]), b.driveOf(xb[i])));
        int running = maxIterations > 0 ? 3 : 0; // bit 0 the first lane, bit 1 the second
        iterations[0] = iterations[1] = 0;
        while (running != 0)
        {
            if (running == 3)
                l.iteratePorts(s, t, AllLanes{});
            else
                l.iteratePorts(s, t, laneMaskOf(running));
            const int stopping = s.iteration >= maxIterations ? running : s.converged.bits() & running;
            if (stopping & 1)
                iterations[0] = s.iteration;
            if (stopping & 2)
                iterations[1] = s.iteration;
            running &= ~stopping;
        }
        if (l.needsFallback(s, maxIterations))
        {
            l.inPrevInput = inputBefore;
            l.speaker.restore(loadBefore);
            l.unpack(a, b);
            return i;
        }
        const Lanes y = l.endSample(s);
        unpackLanes(&y, xa + i, xb + i, 1);
    }
    l.unpack(a, b);
    if (count > 0)
    {
        // Without the fallback a sample ends converged in both lanes, unless
        // it had no iteration at all.
        a.lastIterations = iterations[0];
        b.lastIterations = iterations[1];
        a.lastFallback = b.lastFallback = 0;
        a.lastSolved = b.lastSolved = maxIterations > 0;
    }
    return count;
#else
    for (int i = 0; i < count; ++i)
    {
        PortSolve sa = a.beginSample(xa[i]);
        PortSolve sb = b.beginSample(xb[i]);
        bool runA = sa.iteration < maxIterations, runB = sb.iteration < maxIterations;
        // Lockstep: each stage stops exactly where it would alone.
        while (runA || runB)
        {
            if (runA)
            {
                a.iteratePorts(sa, t, AllLanes{});
                runA = sa.iteration < maxIterations && !sa.converged;
            }
            if (runB)
            {
                b.iteratePorts(sb, t, AllLanes{});
                runB = sb.iteration < maxIterations && !sb.converged;
            }
        }
        a.finishUnconverged(sa, maxIterations, t);
        b.finishUnconverged(sb, maxIterations, t);
        xa[i] = a.endSample(sa);
        xb[i] = b.endSample(sb);
    }
    return count;
#endif
}

template <typename T>
int PowerAmpStageOf<T>::processBlockPairBaseline(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa,
                                                 double* xb, int count, int32_t maxIterations,
                                                 float tolerance, PowerAmpPairForm& form)
{
    return runBlockPair(a, b, xa, xb, count, maxIterations, tolerance, form);
}

template <typename T>
int PowerAmpStageOf<T>::processBlockPairFused(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb,
                                              int count, int32_t maxIterations, float tolerance,
                                              PowerAmpPairForm& form)
{
    return runBlockPair(a, b, xa, xb, count, maxIterations, tolerance, form);
}

template <typename T>
void PowerAmpStageOf<T>::processBlockPair(PowerAmpStageOf& a, PowerAmpStageOf& b, double* xa, double* xb,
                                          int count, int32_t maxIterations, float tolerance,
                                          PowerAmpPairForm* kept)
{
    if (a.sideATable == nullptr || b.sideATable == nullptr)
    {
        // Silent until the first full update: one stage at a time.
        a.processBlock(xa, count, maxIterations, tolerance);
        b.processBlock(xb, count, maxIterations, tolerance);
        return;
    }
    if (kept == nullptr)
    {
        PowerAmpPairForm packedHere;
        processBlockPair(a, b, xa, xb, count, maxIterations, tolerance, &packedHere);
        return;
    }
    const bool fused = activeKernelSet() == KernelSet::fused;
    for (int done = 0; done < count; ++done)
    {
        done += fused ? processBlockPairFused(a, b, xa + done, xb + done, count - done, maxIterations,
                                              tolerance, *kept)
                      : processBlockPairBaseline(a, b, xa + done, xb + done, count - done, maxIterations,
                                                 tolerance, *kept);
        if (done == count)
            break;
        // The sample given back: each stage alone, as its per-sample path.
        xa[done] = a.processSample(xa[done], maxIterations, tolerance);
        xb[done] = b.processSample(xb[done], maxIterations, tolerance);
    }
}

template void PowerAmpStageOf<double>::processBlockPair(PowerAmpStageOf&, PowerAmpStageOf&, double*, double*,
                                                        int, int32_t, float, PowerAmpPairForm*);
