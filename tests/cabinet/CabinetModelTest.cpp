#include "cabinet/CabinetModel.h"
#include "cabinet/BuiltInCabinets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;

double db(double v)
{
    return 20.0 * std::log10(v);
}

// Level at f relative to 1 kHz (dB).
double relativeDb(const CabinetModel& model, double f)
{
    return db(model.magnitude(f) / model.magnitude(1000.0));
}

// One driver in a sealed box, the built-in paper cone and dynamic cardioid,
// no room.
CabinetParameters singleClosed(double distance, double angle)
{
    CabinetParameters c = builtInCabinetParameters(2);
    c.enclosure.columns = 1;
    c.enclosure.rows = 1;
    c.room.wallReflection = 0.0;
    c.microphone.distance = distance;
    c.microphone.angle = angle;
    return c;
}
} // namespace

TEST(CabinetModel, pistonDirectivityIsTwiceBesselJ1OverItsArgument)
{
    EXPECT_EQ(pistonDirectivity(0.0), 1.0);
    for (double x = 0.01; x < 40.0; x *= 1.07)
        EXPECT_NEAR(pistonDirectivity(x), 2.0 * std::cyl_bessel_j(1.0, x) / x, 1e-7) << "x = " << x;
    // First null of the piston at x = 3.8317.
    EXPECT_NEAR(pistonDirectivity(3.8317), 0.0, 1e-4);
}

TEST(CabinetModel, closedBoxResonanceFollowsSmallsLaw)
{
    // fc = fs sqrt(1 + Vas / Vb), Qtc = Qts sqrt(1 + Vas / Vb); at fc the
    // second-order high-pass of the cone is j Qtc (90 degrees, |H| = Qtc).
    struct Case
    {
        double fs, qts, vas, vb;
    };
    const Case cases[] = {{65.0, 0.7, 50.0, 28.0}, {75.0, 0.5, 60.0, 60.0}, {100.0, 0.35, 20.0, 100.0}};
    for (const auto& c : cases)
    {
        CabinetParameters p = builtInCabinetParameters(2);
        p.speaker.resonance = c.fs;
        p.speaker.totalQ = c.qts;
        p.speaker.complianceVolume = c.vas;
        p.enclosure.volumePerDriver = c.vb;
        const CabinetModel model(p);
        const double fc = c.fs * std::sqrt(1.0 + c.vas / c.vb);
        const double qtc = c.qts * std::sqrt(1.0 + c.vas / c.vb);
        EXPECT_NEAR(model.alignmentFrequency(), fc, 1e-9 * fc);
        EXPECT_NEAR(model.alignmentQ(), qtc, 1e-12);
        const std::complex<double> atFc = model.alignment(fc);
        EXPECT_NEAR(atFc.real(), 0.0, 1e-9);
        EXPECT_NEAR(atFc.imag(), qtc, 1e-9);
        // An octave below, the closed-form second-order high-pass.
        const double x = 0.5;
        EXPECT_NEAR(std::abs(model.alignment(0.5 * fc)),
                    x * x / std::sqrt((1.0 - x * x) * (1.0 - x * x) + x * x / (qtc * qtc)), 1e-12);
        // Opening the back leaves the driver on its free-air resonance.
        p.enclosure.openBack = true;
        const CabinetModel open(p);
        EXPECT_NEAR(open.alignmentFrequency(), c.fs, 1e-12);
        EXPECT_NEAR(open.alignmentQ(), c.qts, 1e-12);
    }
}

TEST(CabinetModel, responseIsTheProductOfItsFactors)
{
    const CabinetModel model(builtInCabinetParameters(1));
    for (const double f : {30.0, 110.0, 700.0, 2500.0, 9000.0})
    {
        const auto product = model.alignment(f) * model.coilCurrent(f) * model.cone(f) * model.radiation(f) *
                             model.box(f) * model.capsule(f);
        EXPECT_NEAR(std::abs(model.response(f) - product), 0.0, 1e-12 * std::abs(product)) << f << " Hz";
    }
}

TEST(CabinetModel, openBackLosesMoreLowEndThanClosedBackAtAMetre)
{
    // The same two drivers and the same microphone a metre in front, no wall
    // behind: the open back's inverted back wave reaches the capsule a short
    // path later and cancels the front at low frequency (dipole), more than
    // the sealed box's raised resonance costs. Close up the capsule hears the
    // cone's near field, where the back wave is weak; at a metre it is not.
    CabinetParameters open = builtInCabinetParameters(1);
    open.enclosure.wallReflection = 0.0;
    open.microphone.distance = 1.0;
    open.microphone.angle = 0.0;
    CabinetParameters closed = open;
    closed.enclosure.openBack = false;
    closed.enclosure.volumePerDriver = 40.0;
    const CabinetModel openModel(open);
    const CabinetModel closedModel(closed);
    for (const double f : {40.0, 60.0})
    {
        EXPECT_LT(openModel.magnitude(f), closedModel.magnitude(f)) << f << " Hz";
    }
    // The dipole's loss is a low-frequency one: through the mids the two agree
    // within the comb's ripple of a few dB.
    EXPECT_NEAR(db(openModel.magnitude(1500.0) / closedModel.magnitude(1500.0)), 0.0, 6.0);
}

TEST(CabinetModel, offAxisCapsuleHearsLessTopAtFourToFiveKilohertz)
{
    // Piston directivity of the cone (2 J1(ka sin theta) / (ka sin theta)) and
    // the capsule's own off-axis loss: the further off axis, the less top.
    const CabinetModel onAxis(singleClosed(0.1, 0.0));
    for (const double f : {4000.0, 4500.0, 5000.0})
    {
        double previous = relativeDb(onAxis, f);
        for (const double angle : {15.0, 30.0, 45.0})
        {
            const CabinetModel model(singleClosed(0.1, angle * degree));
            const double level = relativeDb(model, f);
            EXPECT_LT(level, previous - 0.5) << f << " Hz at " << angle << " degrees";
            previous = level;
        }
    }
    // At 30 degrees, 4-5 kHz lose several dB against the on-axis position.
    const CabinetModel thirty(singleClosed(0.1, 30.0 * degree));
    EXPECT_LT(relativeDb(thirty, 4500.0), relativeDb(onAxis, 4500.0) - 4.0);
}

TEST(CabinetModel, proximityBassRisesAsTheMicrophoneComesCloser)
{
    // A cardioid's gradient half carries 1 + 1 / (j k r): the closer, the
    // more bass against the mids.
    double previous = -1e9;
    for (const double distance : {1.0, 0.5, 0.25, 0.12, 0.06, 0.03})
    {
        const CabinetModel model(singleClosed(distance, 0.0));
        const double bass = relativeDb(model, 100.0);
        EXPECT_GT(bass, previous + 0.3) << distance << " m";
        previous = bass;
    }
    // On the axis of a single cone the rest of the model is the same at both
    // distances, so the change is the cardioid's own law, 1 + 1 / (2 j k R),
    // at the wavefront radius R = sqrt(r^2 + a^2) (the cone's rim distance).
    const double a = singleClosed(1.0, 0.0).speaker.coneRadius;
    auto cardioid = [a](double f, double r)
    {
        const double k = 2.0 * pi * f / speedOfSound;
        return std::abs(1.0 + 1.0 / std::complex<double>(0.0, 2.0 * k * std::sqrt(r * r + a * a)));
    };
    const double expected =
        db(cardioid(100.0, 0.03) / cardioid(1000.0, 0.03)) - db(cardioid(100.0, 1.0) / cardioid(1000.0, 1.0));
    const double rise = relativeDb(CabinetModel(singleClosed(0.03, 0.0)), 100.0) -
                        relativeDb(CabinetModel(singleClosed(1.0, 0.0)), 100.0);
    EXPECT_NEAR(rise, expected, 0.01);
    EXPECT_GT(rise, 6.0);
}

TEST(CabinetModel, pressureCapsuleHasNoProximityEffect)
{
    // With no gradient share (an omnidirectional capsule) the bass against the
    // mids does not depend on the distance on the axis of a single cone.
    CabinetParameters near = singleClosed(0.03, 0.0);
    near.microphone.gradientShare = 0.0;
    CabinetParameters far = near;
    far.microphone.distance = 1.0;
    EXPECT_NEAR(relativeDb(CabinetModel(near), 100.0), relativeDb(CabinetModel(far), 100.0), 0.01);
}

TEST(CabinetModel, zeroAtDcHasTheOrderTheModelStates)
{
    // |H| ~ f^n far below every corner: doubling f multiplies |H| by 2^n.
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        CabinetParameters p = builtInCabinetParameters(i);
        for (const double share : {0.5, 0.0})
        {
            p.microphone.gradientShare = share;
            const CabinetModel model(p);
            EXPECT_EQ(model.zerosAtDc(), share > 0.0 ? 3 : 4);
            const double slope = std::log2(model.magnitude(0.02) / model.magnitude(0.01));
            EXPECT_NEAR(slope, model.zerosAtDc(), 0.01) << builtInCabinetName(i) << ", B = " << share;
        }
    }
}

TEST(CabinetModel, magnitudeKeepsFallingAboveTheAudioBand)
{
    // Paper cone, voice coil and capsule all fall above the band: each
    // octave from 10 kHz up loses at least 24 dB in every design.
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        const CabinetModel model(builtInCabinetParameters(i));
        for (double f = 10000.0; f < 384000.0; f *= 2.0)
            EXPECT_LT(db(model.magnitude(2.0 * f) / model.magnitude(f)), -24.0)
                << builtInCabinetName(i) << ", " << f << " Hz";
    }
}
