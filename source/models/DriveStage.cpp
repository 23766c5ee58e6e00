#include "DriveStage.h"

#include "KernelSet.h"
#include "Taper.h"

#include <algorithm>
#include <cmath>

namespace
{
// Element values of one pedal type.
struct PedalDesign
{
    double driveBase;           // Ohm, fixed part of the drive resistor
    double drivePot;            // Ohm, gain pot (audio taper)
    double feedbackCapacitance; // F, across the drive resistor
    double reverseScale;        // reverse diode branch voltage scale
    double makeupGain;
    double inputFollowerC, inputFollowerG;   // F, S
    double outputFollowerC, outputFollowerG; // F, S
    ToneStage::Elements tone;
};

constexpr PedalDesign tsDesign{
    51000.0, 500000.0, 5.1e-11, 1.0,  1.0,
    2e-6,    0.0,      1e-5,    1e-4, ToneStage::Elements{1e-3, 1e-4, 2.2e-7, 1e-3, 0.0, 2.2e-7, 1.0 / 220}};
constexpr PedalDesign sdDesign{
    33000.0,      1000000.0,
    0.0,          0.5,
    1.3,          1.8e-8,
    1e-5,         1e-6,
    1.0 / 101000, ToneStage::Elements{1e-4, 0.0, 1.8e-8, 1e-4, 1e-8, 2.7e-8, 1.0 / 470}};
} // namespace

DriveStage::DriveStage()
{
    DiodePairIntervals::of(1.0); // both pedals' shared intervals, built here rather than on the audio thread
    update(DriveType::TS, 0.001, 0.5, 0.0, true);
}

void DriveStage::update(DriveType type, double gain, double toneKnob, double sampleRate, bool fullReset)
{
    revision = newCircuitRevision();
    const PedalDesign& d = (type == DriveType::SD) ? sdDesign : tsDesign;
    const double taper = AudioTaper.evaluate(gain);
    const double driveConductance = 1.0 / (d.driveBase + d.drivePot * taper);
    makeupGain = d.makeupGain;

    inputFollower.configure(d.inputFollowerC, d.inputFollowerG, sampleRate, fullReset);
    outputFollower.configure(d.outputFollowerC, d.outputFollowerG, sampleRate, fullReset);

    tone.configure(d.tone, toneKnob, sampleRate);
    clipperSettings = {driveConductance, d.feedbackCapacitance, d.reverseScale, sampleRate};
    if (!fullReset)
    {
        clipper.configure(driveConductance, d.feedbackCapacitance, d.reverseScale, sampleRate);
        if (!idleStale && clipperSettings == idleBuiltFor)
            return; // Tone or Level alone: the clipper is as it was
        idle.clear();
        idleStale = true;
        return;
    }
    for (double& v : tone.x)
        v = 0.0;

    // Quiescent point: the clipper's DC network (capacitors open) from rest.
    clipper.configure(driveConductance, d.feedbackCapacitance, d.reverseScale, 0.0);
    const double vin = inputFollower.y; // the input follower's output for zero input
    for (double& v : clipper.x)
        v = 0.0;
    clipper.vinPrev = 0.0;
    clipper.solve({0.0, 0.0, 0.0, 0.0});
    clipper.x[4] = -clipper.a42 * clipper.x[2] * clipper.invA44;
    for (int i = 0; i < 4; ++i)
        clipper.prior[i] = clipper.x[i]; // at rest: no step to extrapolate

    // Tone stage settled on the clipper's output, from zero history.
    double rhs[5] = {tone.gi * clipper.x[3], 0.0, 0.0, 0.0, 0.0};
    tone.solve(rhs);

    // Output follower from zero history.
    outputFollower.y = outputFollower.cs * outputFollower.deviation(tone.clamped()) * outputFollower.invDen;

    clipper.configure(driveConductance, d.feedbackCapacitance, d.reverseScale, sampleRate);
    idle.configure(clipper, sampleRate);
    idleBuiltFor = clipperSettings;
    idleStale = false;
    inputFollower.uPrev = 0.0;
    clipper.vinPrev = vin;
    outputFollower.uPrev = outputFollower.deviation(tone.x[2]);
}

void DriveStage::settle()
{
    if (!idleStale)
        return;
    idle.configure(clipper, clipperSettings.sampleRate);
    idleBuiltFor = clipperSettings;
    idleStale = false;
    revision = newCircuitRevision();
}

// Sample by sample with the arithmetic of processSample, built as one
// kernel. The drive's cost is the latency of its clipper iterations, which
// fused multiply-adds lengthen where a product joins the serial path, so the
// drive has no fused build (measured: 10 to 20 % slower). Three passes over
// the block (followers apart from the clipper) were slower too. The pair
// loop, short of registers in SSE2, runs in AVX2 encoding where the
// processor has it: the same arithmetic, about 5 % faster; the single loop
// gains nothing from it.
inline void DriveStage::runBlock(double* x, int count)
{
    for (int i = 0; i < count; ++i)
        x[i] = processSample(x[i]);
}

#if TARNWICK_LANES
namespace
{
// The lanes form of the pedal's parts: what the per-sample steps read of two
// pedals (packState: only what changes from sample to sample), and back what
// they carry to the next sample.
void packState(FollowerBufferOf<Lanes>& l, const FollowerBuffer& a, const FollowerBuffer& b)
{
    l.uPrev = Lanes::of(a.uPrev, b.uPrev);
    l.y = Lanes::of(a.y, b.y);
}

void pack(FollowerBufferOf<Lanes>& l, const FollowerBuffer& a, const FollowerBuffer& b)
{
    l.bias = Lanes::of(a.bias, b.bias);
    l.biasOut = Lanes::of(a.biasOut, b.biasOut);
    l.cs = Lanes::of(a.cs, b.cs);
    l.invDen = Lanes::of(a.invDen, b.invDen);
    l.curve = a.curve;
    packState(l, a, b);
}

void unpack(const FollowerBufferOf<Lanes>& l, FollowerBuffer& a, FollowerBuffer& b)
{
    unpackLanes(&l.uPrev, &a.uPrev, &b.uPrev, 1);
    unpackLanes(&l.y, &a.y, &b.y, 1);
}

void packState(ClipperStageOf<Lanes>& l, const ClipperStage& a, const ClipperStage& b)
{
    packLanes(l.x, a.x, b.x, 5);
    packLanes(l.prior, a.prior, b.prior, 4);
    l.vinPrev = Lanes::of(a.vinPrev, b.vinPrev);
    l.idleBase = Lanes::of(a.idleBase, b.idleBase);
    l.idleV = Lanes::of(a.idleV, b.idleV);
    l.idleHeld = Lanes::of(a.idleHeld, b.idleHeld);
}

void pack(ClipperStageOf<Lanes>& l, const ClipperStage& a, const ClipperStage& b)
{
    packState(l, a, b);
    packLanes(&l.Ared[0][0], &a.Ared[0][0], &b.Ared[0][0], 16);
    packLanes(l.a4, a.a4, b.a4, 4);
    l.a42 = Lanes::of(a.a42, b.a42);
    l.invA44 = Lanes::of(a.invA44, b.invA44);
    packLanes(&l.history[0][0], &a.history[0][0], &b.history[0][0], 25);
    l.fsCin = Lanes::of(a.fsCin, b.fsCin);
    l.predictWeight = Lanes::of(a.predictWeight, b.predictWeight);
    l.vHi = Lanes::of(a.vHi, b.vHi);
    l.vLo = Lanes::of(a.vLo, b.vLo);
    l.kR = Lanes::of(a.kR, b.kR);
    l.j01 = Lanes::of(a.j01, b.j01);
    l.f21 = Lanes::of(a.f21, b.f21);
    l.invJ11 = Lanes::of(a.invJ11, b.invJ11);
    l.k12 = Lanes::of(a.k12, b.k12);
    l.b02 = Lanes::of(a.b02, b.b02);
    l.j22Fixed = Lanes::of(a.j22Fixed, b.j22Fixed);
    l.railIdleLow = Lanes::of(a.railIdleLow, b.railIdleLow);
    l.railIdleHigh = Lanes::of(a.railIdleHigh, b.railIdleHigh);
    l.railIdleSlope = Lanes::of(a.railIdleSlope, b.railIdleSlope);
    l.railIdleJ00 = Lanes::of(a.railIdleJ00, b.railIdleJ00);
    l.railIdleInvJ00 = Lanes::of(a.railIdleInvJ00, b.railIdleInvJ00);
    l.diode = a.diode;
}

void unpack(const ClipperStageOf<Lanes>& l, ClipperStage& a, ClipperStage& b)
{
    unpackLanes(l.x, a.x, b.x, 5);
    unpackLanes(l.prior, a.prior, b.prior, 4);
    unpackLanes(&l.vinPrev, &a.vinPrev, &b.vinPrev, 1);
    unpackLanes(&l.idleBase, &a.idleBase, &b.idleBase, 1);
    unpackLanes(&l.idleV, &a.idleV, &b.idleV, 1);
    unpackLanes(&l.idleHeld, &a.idleHeld, &b.idleHeld, 1);
}

void packState(ToneStageOf<Lanes>& l, const ToneStage& a, const ToneStage& b)
{
    packLanes(l.x, a.x, b.x, 5);
}

void pack(ToneStageOf<Lanes>& l, const ToneStage& a, const ToneStage& b)
{
    packState(l, a, b);
    packLanes(&l.step[0][0], &a.step[0][0], &b.step[0][0], 24);
    l.clampLow = Lanes::of(a.clampLow, b.clampLow);
    l.clampHigh = Lanes::of(a.clampHigh, b.clampHigh);
}

void unpack(const ToneStageOf<Lanes>& l, ToneStage& a, ToneStage& b)
{
    unpackLanes(l.x, a.x, b.x, 5);
}
} // namespace
#endif

inline void DriveStage::runBlockPair(DriveStage& a, DriveStage& b, double* xa, double* xb, int count,
                                     [[maybe_unused]] DrivePairForm& form)
{
#if TARNWICK_LANES
    // Both pedals in the lanes: the clippers iterate until both have ended,
    // and a clipper that has ended keeps its node voltages (masked writes).
    // The kept form holds the coefficients; the run works on a copy on the
    // stack, which the compiler keeps closer (measured 4 % faster than the
    // kept form in place).
    if (!form.packed.hold(a.revision, b.revision))
    {
        pack(form.inputFollower, a.inputFollower, b.inputFollower);
        pack(form.outputFollower, a.outputFollower, b.outputFollower);
        pack(form.clipper, a.clipper, b.clipper);
        pack(form.tone, a.tone, b.tone);
        form.makeupGain = Lanes::of(a.makeupGain, b.makeupGain);
        form.packed = {a.revision, b.revision};
    }
    DrivePairForm run = form;
    FollowerBufferOf<Lanes>& inputFollower = run.inputFollower;
    FollowerBufferOf<Lanes>& outputFollower = run.outputFollower;
    ClipperStageOf<Lanes>& clipper = run.clipper;
    ToneStageOf<Lanes>& tone = run.tone;
    packState(inputFollower, a.inputFollower, b.inputFollower);
    packState(outputFollower, a.outputFollower, b.outputFollower);
    packState(clipper, a.clipper, b.clipper);
    packState(tone, a.tone, b.tone);
    const Lanes makeupGain = form.makeupGain;
    int iterations[2] = {a.clipper.iterations, b.clipper.iterations};
    // The fallback's evaluations per lane and the solved lanes of the last
    // sample that reached the iteration limit.
    int limitReachedAt = -1, searched[2] = {0, 0}, solvedLanes = 3;
    for (int i = 0; i < count; ++i)
    {
        const Lanes vin =
            inputFollower.processSample(Lanes::of(guardedStageInput(xa[i]), guardedStageInput(xb[i])));
        // Each lane taken by its pedal's idle solve where it applies, as the
        // pedal alone does; Newton for the others.
        const ClipperIdleSolve* idles[2] = {&a.idle, &b.idle};
        double xn[2][5];
        int running = 3; // bit 0 the first lane, bit 1 the second
        for (int lane = 0; lane < 2; ++lane)
        {
            double last[5];
            for (int k = 0; k < 5; ++k)
                last[k] = laneOf(clipper.x[k], lane);
            const double dvin = laneOf(vin, lane) - laneOf(clipper.vinPrev, lane);
            ClipperIdleSolve::Carry carry{laneOf(clipper.idleBase, lane), laneOf(clipper.idleV, lane),
                                          laneOf(clipper.idleHeld, lane) != 0.0};
            if (idles[lane]->configured() && idles[lane]->solve(last, dvin, xn[lane], carry))
            {
                running &= ~(1 << lane);
                iterations[lane] = 0;
            }
            else
                carry.held = false;
            setLane(clipper.idleBase, lane, carry.base);
            setLane(clipper.idleV, lane, carry.v);
            setLane(clipper.idleHeld, lane, carry.held ? 1.0 : 0.0);
        }
        const int solvedIdle = 3 & ~running;
        if (solvedIdle == 3)
        {
            for (int k = 0; k < 4; ++k)
                clipper.prior[k] = clipper.x[k];
            for (int k = 0; k < 5; ++k)
                clipper.x[k] = Lanes::of(xn[0][k], xn[1][k]);
            clipper.vinPrev = vin;
            tone.processSample(clipper.x[3]);
            const Lanes y = outputFollower.processSample(tone.clamped()) * makeupGain;
            unpackLanes(&y, xa + i, xb + i, 1);
            continue;
        }
        ClipperStageOf<Lanes>::Solve s = clipper.beginSample(vin);
        for (int lane = 0; lane < 2; ++lane)
            if (solvedIdle & (1 << lane))
                for (int k = 0; k < 4; ++k)
                    setLane(clipper.x[k], lane, xn[lane][k]);
        s.converged = laneMaskOf(solvedIdle);
        while (running != 0)
        {
            clipper.iterate(s, laneMaskOf(running));
            const int stopping = s.n >= ClipperStage::iterationLimit ? running : s.converged.bits() & running;
            if (stopping & 1)
                iterations[0] = s.n;
            if (stopping & 2)
                iterations[1] = s.n;
            running &= ~stopping;
        }
        if (s.n >= ClipperStage::iterationLimit)
        {
            s.converged = s.converged | laneMaskOf(solvedIdle);
            clipper.finishUnconverged(s);
            limitReachedAt = i;
            searched[0] = s.fallback[0];
            searched[1] = s.fallback[1];
            solvedLanes = s.converged.bits();
        }
        clipper.endSample(s);
        for (int lane = 0; lane < 2; ++lane)
            if (solvedIdle & (1 << lane))
                setLane(clipper.x[4], lane, xn[lane][4]);
        tone.processSample(clipper.x[3]);
        const Lanes y = outputFollower.processSample(tone.clamped()) * makeupGain;
        unpackLanes(&y, xa + i, xb + i, 1);
    }
    unpack(inputFollower, a.inputFollower, b.inputFollower);
    unpack(outputFollower, a.outputFollower, b.outputFollower);
    unpack(clipper, a.clipper, b.clipper);
    unpack(tone, a.tone, b.tone);
    if (count > 0)
    {
        // iterations holds each lane's count of the last sample, past the budget too.
        a.clipper.iterations = std::min(iterations[0], ClipperStage::maxIterations);
        b.clipper.iterations = std::min(iterations[1], ClipperStage::maxIterations);
        const bool last = limitReachedAt == count - 1;
        a.clipper.fallbackSteps = ClipperStage::stepsPastBudget(iterations[0]) + (last ? searched[0] : 0);
        b.clipper.fallbackSteps = ClipperStage::stepsPastBudget(iterations[1]) + (last ? searched[1] : 0);
        a.clipper.solved = !last || (solvedLanes & 1) != 0;
        b.clipper.solved = !last || (solvedLanes & 2) != 0;
    }
#else
    for (int i = 0; i < count; ++i)
    {
        a.clipper.processSample(a.inputFollower.processSample(guardedStageInput(xa[i])), &a.idle);
        b.clipper.processSample(b.inputFollower.processSample(guardedStageInput(xb[i])), &b.idle);
        a.tone.processSample(a.clipper.x[3]);
        b.tone.processSample(b.clipper.x[3]);
        xa[i] = a.outputFollower.processSample(a.tone.clamped()) * a.makeupGain;
        xb[i] = b.outputFollower.processSample(b.tone.clamped()) * b.makeupGain;
    }
#endif
}

TARNWICK_BASELINE_KERNEL void DriveStage::processBlock(double* x, int count)
{
    runBlock(x, count);
}

TARNWICK_BASELINE_KERNEL void DriveStage::processBlockPairKernel(DriveStage& a, DriveStage& b, double* xa,
                                                                 double* xb, int count, DrivePairForm& form)
{
    runBlockPair(a, b, xa, xb, count, form);
}

TARNWICK_WIDE_KERNEL void DriveStage::processBlockPairWideKernel(DriveStage& a, DriveStage& b, double* xa,
                                                                 double* xb, int count, DrivePairForm& form)
{
    runBlockPair(a, b, xa, xb, count, form);
}

void DriveStage::processBlockPair(DriveStage& a, DriveStage& b, double* xa, double* xb, int count,
                                  DrivePairForm* kept)
{
    if (kept == nullptr)
    {
        DrivePairForm packedHere;
        processBlockPair(a, b, xa, xb, count, &packedHere);
        return;
    }
    if (activeKernelSet() == KernelSet::fused)
        processBlockPairWideKernel(a, b, xa, xb, count, *kept);
    else
        processBlockPairKernel(a, b, xa, xb, count, *kept);
}

bool DriveStage::stateIsFinite() const
{
    // Non-finite values propagate through sums, but an overflow of finite ones
    // would be reported too; each value is tested on its own instead.
    bool finite = std::isfinite(inputFollower.uPrev) && std::isfinite(inputFollower.y) &&
                  std::isfinite(clipper.vinPrev) && std::isfinite(outputFollower.uPrev) &&
                  std::isfinite(outputFollower.y);
    for (int i = 0; i < 5; ++i)
        finite = finite && std::isfinite(clipper.x[i]) && std::isfinite(tone.x[i]);
    for (const double v : clipper.prior)
        finite = finite && std::isfinite(v);
    finite = finite && std::isfinite(clipper.idleBase) && std::isfinite(clipper.idleV);
    return finite;
}
