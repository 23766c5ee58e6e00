#include "DriveStage.h"

#include "KernelSet.h"
#include "Taper.h"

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
    update(DriveType::TS, 0.001, 0.5, 0.0, true);
}

void DriveStage::update(DriveType type, double gain, double toneKnob, double sampleRate, bool fullReset)
{
    const PedalDesign& d = (type == DriveType::SD) ? sdDesign : tsDesign;
    const double taper = AudioTaper.evaluate(gain);
    const double driveConductance = 1.0 / (d.driveBase + d.drivePot * taper);
    makeupGain = d.makeupGain;

    inputFollower.configure(d.inputFollowerC, d.inputFollowerG, sampleRate, fullReset);
    outputFollower.configure(d.outputFollowerC, d.outputFollowerG, sampleRate, fullReset);

    tone.configure(d.tone, toneKnob, sampleRate);
    if (!fullReset)
    {
        clipper.configure(driveConductance, d.feedbackCapacitance, d.reverseScale, sampleRate);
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

    // Tone stage settled on the clipper's output, from zero history.
    double rhs[5] = {tone.gi * clipper.x[3], 0.0, 0.0, 0.0, 0.0};
    tone.solve(rhs);

    // Output follower from zero history.
    outputFollower.y = outputFollower.cs * outputFollower.deviation(tone.clamped()) * outputFollower.invDen;

    clipper.configure(driveConductance, d.feedbackCapacitance, d.reverseScale, sampleRate);
    inputFollower.uPrev = 0.0;
    clipper.vinPrev = vin;
    outputFollower.uPrev = outputFollower.deviation(tone.x[2]);
}

// Sample by sample with the arithmetic of processSample, built as one
// kernel. The drive's cost is the latency of its clipper iterations, which
// fused multiply-adds lengthen where a product joins the serial path, so the
// drive has the baseline build only (measured: the fused one 10 to 20 %
// slower). Three passes over the block (followers apart from the clipper)
// were slower too.
inline void DriveStage::runBlock(double* x, int count)
{
    for (int i = 0; i < count; ++i)
        x[i] = processSample(x[i]);
}

inline void DriveStage::runBlockPair(DriveStage& a, DriveStage& b, double* xa, double* xb, int count)
{
    for (int i = 0; i < count; ++i)
    {
        ClipperStage::Solve sa =
            a.clipper.beginSample(a.inputFollower.processSample(guardedStageInput(xa[i])));
        ClipperStage::Solve sb =
            b.clipper.beginSample(b.inputFollower.processSample(guardedStageInput(xb[i])));
        // Each clipper stops exactly where it would alone.
        while (sa.running() || sb.running())
        {
            if (sa.running())
                a.clipper.iterate(sa);
            if (sb.running())
                b.clipper.iterate(sb);
        }
        a.tone.processSample(a.clipper.endSample(sa));
        b.tone.processSample(b.clipper.endSample(sb));
        xa[i] = a.outputFollower.processSample(a.tone.clamped()) * a.makeupGain;
        xb[i] = b.outputFollower.processSample(b.tone.clamped()) * b.makeupGain;
    }
}

TARNWICK_BASELINE_KERNEL void DriveStage::processBlock(double* x, int count)
{
    runBlock(x, count);
}

TARNWICK_BASELINE_KERNEL void DriveStage::processBlockPair(DriveStage& a, DriveStage& b, double* xa,
                                                           double* xb, int count)
{
    runBlockPair(a, b, xa, xb, count);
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
    return finite;
}
