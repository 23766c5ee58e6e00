#include "cabinet/MicPlacement.h"
#include "cabinet/BuiltInCabinets.h"
#include "cabinet/CabinetModel.h"
#include "cabinet/ModelledCabinetResponse.h"
#include "cabinet/ResponseShaping.h"

#include "FrequencyResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double degree = pi / 180.0;
constexpr MicrophoneKind kinds[] = {MicrophoneKind::dynamicCardioid, MicrophoneKind::ribbonFigureEight,
                                    MicrophoneKind::smallCondenser};

double db(double v)
{
    return 20.0 * std::log10(v);
}

// Mean level (dB) of the model over f1..f2 at 1/24-octave steps.
double bandDb(const CabinetModel& model, double f1, double f2)
{
    double sum = 0.0;
    int count = 0;
    for (double f = f1; f <= f2 * 1.0001; f *= std::pow(2.0, 1.0 / 24.0), ++count)
        sum += db(model.magnitude(f));
    return sum / count;
}

// The same from a response's power spectrum on n points at rate.
double bandDb(const std::vector<double>& power, std::uint32_t n, double rate, double f1, double f2)
{
    double sum = 0.0;
    int count = 0;
    for (double f = f1; f <= f2 * 1.0001; f *= std::pow(2.0, 1.0 / 24.0), ++count)
        sum += 10.0 * std::log10(power[static_cast<std::size_t>(std::lround(f * n / rate))]);
    return sum / count;
}

std::uint32_t spectrumSize(const ImpulseResponse& r)
{
    std::uint32_t n = 65536;
    while (n < 4u * static_cast<std::uint32_t>(r.length()) || n < r.sampleRate)
        n *= 2;
    return n;
}

MicPlacement placed(int cabinet, double position, double distance, double angle,
                    MicrophoneKind kind = MicrophoneKind::dynamicCardioid)
{
    MicPlacement p = builtInCabinetPlacement(cabinet);
    p.position = position;
    p.distance = distance;
    p.angle = angle;
    p.microphone = kind;
    return p;
}

// One cone in a sealed box, no room: on its axis every factor but the
// capsule's gradient law is the same at every distance.
CabinetParameters singleCone()
{
    CabinetParameters c = builtInCabinetParameters(2);
    c.enclosure.columns = 1;
    c.enclosure.rows = 1;
    c.room.wallReflection = 0.0;
    return c;
}

std::string cabinetAndRate(const ::testing::TestParamInfo<std::tuple<int, double>>& info)
{
    return "cabinet" + std::to_string(std::get<0>(info.param)) + "At" +
           std::to_string(static_cast<int>(std::get<1>(info.param)));
}
} // namespace

TEST(MicPlacement, eachCabinetsOwnPlacementDesignsItBitForBit)
{
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        const MicPlacement own = builtInCabinetPlacement(i);
        EXPECT_EQ(own.position, 0.0);
        EXPECT_EQ(own.microphone, MicrophoneKind::dynamicCardioid);
        EXPECT_EQ(clampedMicPlacement(own), own) << builtInCabinetName(i);
        const CabinetParameters as = builtInCabinetParameters(i);
        const CabinetParameters moved = withMicPlacement(as, own);
        EXPECT_EQ(std::memcmp(&moved.microphone, &as.microphone, sizeof(as.microphone)), 0)
            << builtInCabinetName(i);
        for (const double rate : {8000.0, 44100.0, 96000.0})
        {
            const auto a = builtInCabinetResponse(i, rate).channels[0];
            const auto b = builtInCabinetResponse(i, own, rate).channels[0];
            ASSERT_EQ(a.size(), b.size()) << builtInCabinetName(i) << " at " << rate;
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
                << builtInCabinetName(i) << " at " << rate;
        }
    }
    // The 4x12 Off Axis: the capsule 15 cm from the dust cap, 30 degrees off the axis.
    EXPECT_DOUBLE_EQ(builtInCabinetPlacement(3).distance, 0.15);
    EXPECT_NEAR(builtInCabinetPlacement(3).angle / degree, 30.0, 1e-12);
}

TEST(MicPlacement, outOfRangeOrNonFinitePlacementsAreBroughtIntoRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        MicPlacement asked;
        double position, angle, fromGrille;
        MicrophoneKind kind;
    };
    const Case cases[] = {
        {{-0.5, 0.0, -1.0, MicrophoneKind::ribbonFigureEight},
         0.0,
         -1.0,
         0.0,
         MicrophoneKind::ribbonFigureEight},
        {{0.2, 0.1, -5.0, MicrophoneKind::dynamicCardioid},
         0.2,
         -micMaximumAngle,
         0.1 - micGrilleDistance / std::cos(micMaximumAngle),
         MicrophoneKind::dynamicCardioid},
        {{2.0, 5.0, 2.0, MicrophoneKind::smallCondenser},
         1.0,
         micMaximumAngle,
         micGrilleRange,
         MicrophoneKind::smallCondenser},
        {{nan, nan, nan, static_cast<MicrophoneKind>(7)}, 0.0, 0.0, 0.0, MicrophoneKind::dynamicCardioid},
        {{inf, inf, inf, MicrophoneKind::dynamicCardioid},
         1.0,
         micMaximumAngle,
         micGrilleRange,
         MicrophoneKind::dynamicCardioid},
        // 60 degrees at the grille: the capsule stays in front of the cloth.
        {{0.5, 0.04, micMaximumAngle, MicrophoneKind::dynamicCardioid},
         0.5,
         micMaximumAngle,
         0.0,
         MicrophoneKind::dynamicCardioid},
    };
    for (const auto& c : cases)
    {
        const MicPlacement p = clampedMicPlacement(c.asked);
        EXPECT_EQ(p.position, c.position);
        EXPECT_EQ(p.angle, c.angle);
        EXPECT_NEAR(micDistanceFromGrille(p), c.fromGrille, 1e-12);
        EXPECT_EQ(p.microphone, c.kind);
        const ImpulseResponse r = placedCabinetResponse(builtInCabinetParameters(3), c.asked, 48000.0);
        EXPECT_EQ(responseProblem(r), nullptr);
    }
    // micPlacementFromGrille measures along the cone's axis.
    const MicPlacement far =
        micPlacementFromGrille(0.3, 0.2, 45.0 * degree, MicrophoneKind::ribbonFigureEight);
    EXPECT_NEAR(far.distance, 0.2 + micGrilleDistance / std::cos(far.angle), 1e-15);
    EXPECT_NEAR(micDistanceFromGrille(far), 0.2, 1e-15);
    EXPECT_EQ(clampedMicPlacement(far), far);
}

// The knobs' moves from every start (each cabinet's own place and the one
// for every cabinet): none is the start itself, the ends are the ends of the
// travel, a move is a share of the way there, every step of a knob moves the
// capsule, and micMovesBetween finds the moves back.
TEST(MicPlacement, movesGoAShareOfTheWayToTheEndsFromEveryStart)
{
    std::vector<MicPlacement> starts{micScaleOrigin()};
    for (int c = 0; c < builtInCabinetCount(); ++c)
        starts.push_back(builtInCabinetPlacement(c));
    for (const auto& start : starts)
    {
        const double g0 = micDistanceFromGrille(start);
        SCOPED_TRACE(g0);
        EXPECT_EQ(movedMicPlacement(start, {}), clampedMicPlacement(start));
        const auto at = [&](double p, double d, double a) {
            return movedMicPlacement(start, {p, d, a, MicrophoneKind::ribbonFigureEight});
        };
        EXPECT_NEAR(at(1, 0, 0).position, 1.0, 1e-15);
        EXPECT_NEAR(micDistanceFromGrille(at(0, -1, 0)), 0.0, 1e-15);
        EXPECT_NEAR(micDistanceFromGrille(at(0, 1, 0)), micGrilleRange, 1e-15);
        EXPECT_NEAR(micDistanceFromGrille(at(0, -0.5, 0)), 0.5 * g0, 1e-15);
        EXPECT_NEAR(micDistanceFromGrille(at(0, 0.5, 0)), 0.5 * (g0 + micGrilleRange), 1e-15);
        EXPECT_NEAR(at(0, 0, 1).angle, micMaximumAngle, 1e-15);
        EXPECT_NEAR(at(0, 0, -1).angle, -micMaximumAngle, 1e-15);
        EXPECT_EQ(at(0, 0, 0).microphone, MicrophoneKind::ribbonFigureEight);
        for (int i = -100; i < 100; ++i)
        {
            const double m = i * 0.01, next = (i + 1) * 0.01;
            EXPECT_LT(micDistanceFromGrille(at(0, m, 0)), micDistanceFromGrille(at(0, next, 0)));
            EXPECT_LT(at(0, 0, m).angle, at(0, 0, next).angle);
            if (i >= 0)
            {
                EXPECT_LT(at(m, 0, 0).position, at(next, 0, 0).position);
            }
            const MicMoves back = micMovesBetween(start, at(std::max(0.0, m), m, -m));
            EXPECT_NEAR(back.position, std::max(0.0, m), 1e-12);
            EXPECT_NEAR(back.distance, m, 1e-12);
            EXPECT_NEAR(back.angle, -m, 1e-12);
        }
    }
    // The knobs in %: a knob out of range or not a number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const MicMoves m = micMovesOfKnobs(150.0, nan, -400.0, 9);
    EXPECT_EQ(m.position, 1.0);
    EXPECT_EQ(m.distance, 0.0);
    EXPECT_EQ(m.angle, -1.0);
    EXPECT_EQ(m.microphone, MicrophoneKind::dynamicCardioid);
    // Unmoved from its own place, a cabinet plays its own design.
    for (int c = 0; c < builtInCabinetCount(); ++c)
    {
        EXPECT_FALSE(builtInMicPlacement(c, true, {}).has_value());
        EXPECT_TRUE(builtInMicPlacement(c, false, {}).has_value());
    }
    EXPECT_FALSE(builtInMicPlacement(builtInCabinetCount(), false, {0.5, 0.5, 0.5}).has_value());
}

class MicPlacementAtRate : public ::testing::TestWithParam<std::tuple<int, double>>
{
};

TEST_P(MicPlacementAtRate, edgeIsDarkerWithTheSameBassAndEveryPlacementIsAPlayableMinimumPhaseResponse)
{
    // Centre to edge at the cabinet's own distance and angle, both responses
    // loudness-normalised as the plug-in plays them (so the level heard
    // stays): the 3-6 kHz band falls by 6.1 to 6.2 dB at 48 kHz (4.7 to
    // 5.0 dB over 3-3.6 kHz at 8 kHz), 80-500 Hz moves by -0.1 to +0.9 dB:
    // the bending waves' loss along the paper takes the top, the whole
    // cone's piston motion keeps the bass.
    const int cabinet = std::get<0>(GetParam());
    const double rate = std::get<1>(GetParam());
    const MicPlacement own = builtInCabinetPlacement(cabinet);
    const MicPlacement edge = placed(cabinet, 1.0, own.distance, own.angle);
    // The far corners of the range besides: the farthest, widest edge place
    // with the ribbon, and the condenser touching the grille at the cap.
    const MicPlacement far =
        micPlacementFromGrille(1.0, micGrilleRange, micMaximumAngle, MicrophoneKind::ribbonFigureEight);
    const MicPlacement close = micPlacementFromGrille(0.0, 0.0, 0.0, MicrophoneKind::smallCondenser);

    double top[2] = {};
    double bass[2] = {};
    int which = 0;
    for (const MicPlacement& p : {own, edge, far, close})
    {
        ImpulseResponse r = builtInCabinetResponse(cabinet, p, rate);
        ASSERT_EQ(responseProblem(r), nullptr);
        const auto& h = r.channels[0];
        // Peak 1 at the start (minimum phase: within 2 ms), 15 to 200 ms long.
        float peak = 0.0f;
        std::size_t peakAt = 0;
        for (std::size_t j = 0; j < h.size(); ++j)
            if (std::fabs(h[j]) > peak)
            {
                peak = std::fabs(h[j]);
                peakAt = j;
            }
        EXPECT_NEAR(peak, 1.0, 1e-6);
        EXPECT_LT(static_cast<double>(peakAt) / rate, 0.002);
        EXPECT_GE(r.length() / rate, 0.015);
        EXPECT_LE(r.length() / rate, builtInCabinetMaximumSeconds + 1.0 / rate);
        if (which < 2)
        {
            normaliseLoudness(r);
            const std::uint32_t n = spectrumSize(r);
            const auto power = frequencyResponse::powerSpectrum(h, n);
            top[which] = bandDb(power, n, rate, 3000.0, std::min(6000.0, 0.45 * rate));
            bass[which] = bandDb(power, n, rate, 80.0, 500.0);
        }
        ++which;
    }
    if (rate == 48000.0)
        std::printf("%-18s centre to edge: 3-6 kHz %+.2f dB, 80-500 Hz %+.2f dB\n",
                    builtInCabinetName(cabinet), top[1] - top[0], bass[1] - bass[0]);
    EXPECT_LT(top[1] - top[0], rate > 8000.0 ? -5.5 : -4.5);
    EXPECT_NEAR(bass[1] - bass[0], 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(CabinetsAndRates, MicPlacementAtRate,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(8000.0, 11025.0, 22050.0, 44100.0, 48000.0,
                                                              88200.0, 96000.0, 192000.0, 352800.0,
                                                              768000.0)),
                         cabinetAndRate);

TEST(MicPlacement, halvingTheDistanceRaisesTheBassByTheGradientLaw)
{
    // On the axis of one cone the change of 100 Hz against 1 kHz is the
    // capsule's own law: (1 - B) + B (1 + 1 / (j k R)) at the wavefront
    // radius R = sqrt(r^2 + a^2), a cardioid's B = 1/2 half the
    // figure-of-eight's full gradient term.
    const CabinetParameters cone = singleCone();
    const double a = cone.speaker.coneRadius;
    for (const MicrophoneKind kind : kinds)
    {
        const double b = microphoneOfKind(kind).gradientShare;
        auto law = [a, b](double f, double r)
        {
            const double k = 2.0 * pi * f / speedOfSound;
            const std::complex<double> gradient = 1.0 + 1.0 / std::complex<double>(0.0, k * std::hypot(r, a));
            return std::abs((1.0 - b) + b * gradient);
        };
        for (const double far : {0.34, 0.16, 0.08})
        {
            const double near = far / 2.0;
            const CabinetModel farModel(withMicPlacement(cone, {0.0, far, 0.0, kind}));
            const CabinetModel nearModel(withMicPlacement(cone, {0.0, near, 0.0, kind}));
            const double rise = db(nearModel.magnitude(100.0) / nearModel.magnitude(1000.0)) -
                                db(farModel.magnitude(100.0) / farModel.magnitude(1000.0));
            const double expected =
                db(law(100.0, near) / law(1000.0, near)) - db(law(100.0, far) / law(1000.0, far));
            EXPECT_NEAR(rise, expected, 0.01) << microphoneKindName(kind) << " from " << far << " m";
            EXPECT_GT(rise, 0.5) << microphoneKindName(kind) << " from " << far << " m";
        }
    }
}

TEST(MicPlacement, figureOfEightHasTheStrongerProximityEffectInEveryCabinet)
{
    // The bass boost of coming close, 80-200 Hz against 0.7-1.4 kHz at 8 cm
    // from the cap against 30 cm beyond the grille: the ribbon's exceeds the
    // cardioid's by at least 1.5 dB in every cabinet (measured 1.9 to 3.2 dB),
    // where the other drivers and the back wave, which gain on the miked cone
    // further away, take part of the cone's own law.
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        const CabinetParameters cabinet = builtInCabinetParameters(i);
        double boosts[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            const CabinetModel far(
                withMicPlacement(cabinet, micPlacementFromGrille(0.0, micGrilleRange, 0.0, kinds[k])));
            const CabinetModel near(withMicPlacement(cabinet, {0.0, 0.08, 0.0, kinds[k]}));
            boosts[k] = (bandDb(near, 80.0, 200.0) - bandDb(near, 700.0, 1400.0)) -
                        (bandDb(far, 80.0, 200.0) - bandDb(far, 700.0, 1400.0));
        }
        std::printf("%-18s 34 -> 8 cm: cardioid %+.2f dB, figure-of-eight %+.2f dB\n", builtInCabinetName(i),
                    boosts[0], boosts[1]);
        EXPECT_GT(boosts[1], boosts[0] + 1.5) << builtInCabinetName(i);
    }
}

TEST(MicPlacement, thirtyDegreesOffAxisLowersTheTopAgainstTheMids)
{
    // At 10 cm from the cap, 30 degrees off the axis against on it: 8 kHz
    // against 1 kHz falls by at least 15 dB with every microphone in every
    // cabinet (the cone beams, the capsule loses its top off its own axis).
    // Measured: 17.0 to 19.6 dB.
    for (int i = 0; i < builtInCabinetCount(); ++i)
        for (const MicrophoneKind kind : kinds)
        {
            const CabinetParameters cabinet = builtInCabinetParameters(i);
            const CabinetModel on(withMicPlacement(cabinet, {0.0, 0.1, 0.0, kind}));
            const CabinetModel off(withMicPlacement(cabinet, {0.0, 0.1, 30.0 * degree, kind}));
            const double fall = db(off.magnitude(8000.0) / off.magnitude(1000.0)) -
                                db(on.magnitude(8000.0) / on.magnitude(1000.0));
            EXPECT_LT(fall, -15.0) << builtInCabinetName(i) << ", " << microphoneKindName(kind);
        }
}

TEST(MicPlacement, figureOfEightsBackLobeHearsTheWallBehindItAsTheFrontWouldCardioidRejectsIt)
{
    // One cone, the microphone 10 cm in front, a wall 2 m away facing the
    // baffle (behind the microphone), reflecting half, its top falling above
    // 2 kHz. The wall's share of the radiation, H_wall - H_none, arrives from
    // behind as a plane wave: a pure gradient (B = 1) hears it as a pressure
    // capsule (B = 0) of the same diaphragm does, inverted (cos 180 deg); a
    // cardioid's B = 1/2 not at all. It is the image's path, L - r later
    // than the direct sound (L = 2 x 2 m - 0.1 m), through the wall's
    // first-order loss: its group delay is (L - r) / c plus the loss's
    // 1 / (2 pi fc (1 + (f / fc)^2)), its level falls as 1 / |1 + j f / fc|.
    CabinetParameters roomless = singleCone();
    roomless.microphone = microphoneOfKind(MicrophoneKind::ribbonFigureEight);
    roomless.microphone.distance = 0.1;
    CabinetParameters walled = roomless;
    walled.room.wallDistance = 2.0;
    walled.room.wallReflection = 0.5;
    walled.room.cutoff = 2000.0;
    auto wallShare = [&](double b, double f)
    {
        CabinetParameters none = roomless;
        CabinetParameters wall = walled;
        none.microphone.gradientShare = b;
        wall.microphone.gradientShare = b;
        return CabinetModel(wall).radiation(f) - CabinetModel(none).radiation(f);
    };
    const double delay = (2.0 * 2.0 - 0.1 - 0.1) / speedOfSound;
    const double fc = 2000.0;
    for (const double f : {150.0, 300.0, 700.0, 1500.0, 3000.0, 6000.0})
    {
        const std::complex<double> pressure = wallShare(0.0, f);
        const std::complex<double> eight = wallShare(1.0, f);
        EXPECT_NEAR(std::abs(eight / pressure + 1.0), 0.0, 1e-12) << f << " Hz";
        EXPECT_EQ(wallShare(0.5, f), std::complex<double>(0.0, 0.0)) << f << " Hz";
        // Group delay from the phase over +-0.5 Hz.
        const double df = 0.5;
        const double phase = std::arg(wallShare(1.0, f + df) / wallShare(1.0, f - df));
        const double groupDelay = -phase / (2.0 * pi * 2.0 * df);
        const double loss = 1.0 / (2.0 * pi * fc * (1.0 + (f / fc) * (f / fc)));
        EXPECT_NEAR(groupDelay, delay + loss, 2e-6) << f << " Hz";
        const double level = db(std::abs(eight) / std::abs(wallShare(1.0, 150.0)));
        const double lowPass =
            -10.0 * std::log10((1.0 + (f / fc) * (f / fc)) / (1.0 + (150.0 / fc) * (150.0 / fc)));
        // The cone's averaged beaming and the diaphragm's loss add up to
        // 0.4 dB at 6 kHz.
        EXPECT_NEAR(level, lowPass, 0.5) << f << " Hz";
    }
}

// In the built-in cabinets' room the ribbon's back lobe hears the wall the
// cabinet faces (and on the open backs the box's back wave round its edges,
// mirrored there): a contribution 14 ms behind the direct sound, there in
// the whole cabinet's response (faint close up, as a close microphone hears
// a room, stronger backed off), which the dynamic and the condenser
// (cardioids) reject to the last bit.
TEST(MicPlacement, theRibbonsBackLobeHearsTheRoomInEveryBuiltInCabinet)
{
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        SCOPED_TRACE(builtInCabinetName(i));
        for (const MicrophoneKind kind : kinds)
        {
            const CabinetParameters inRoom = withMicPlacement(builtInCabinetParameters(i),
                                                              [&]
                                                              {
                                                                  MicPlacement p = builtInCabinetPlacement(i);
                                                                  p.microphone = kind;
                                                                  return p;
                                                              }());
            CabinetParameters free = inRoom;
            free.room.wallReflection = 0.0;
            const CabinetModel a(inRoom), b(free);
            double shareDb = -400.0;
            for (double f = 100.0; f < 5000.0; f *= 1.1)
            {
                if (kind != MicrophoneKind::ribbonFigureEight)
                {
                    EXPECT_EQ(a.response(f), b.response(f)) << f;
                    continue;
                }
                shareDb =
                    std::max(shareDb, db(std::abs(a.response(f) - b.response(f)) / std::abs(b.response(f))));
            }
            if (kind != MicrophoneKind::ribbonFigureEight)
                continue;
            // Late: the share's impulse (the acoustic paths alone, 2 Hz to
            // 20 kHz) peaks when the miked cone's image in the wall arrives
            // (about 2 x 2.5 m away: 14 ms after the direct sound).
            const auto share = [&](double f) { return a.radiation(f) - b.radiation(f); };
            std::vector<std::complex<double>> spectrum;
            for (double f = 2.0; f < 20000.0; f += 2.0)
                spectrum.push_back(share(f));
            double peak = 0.0, peakAt = 0.0;
            for (double t = 0.0; t < 0.03; t += 5e-5)
            {
                std::complex<double> h = 0.0;
                const std::complex<double> step = std::polar(1.0, 2.0 * pi * 2.0 * t);
                std::complex<double> turn = step;
                for (const auto& x : spectrum)
                {
                    h += x * turn;
                    turn *= step;
                }
                if (std::abs(h.real()) > peak)
                {
                    peak = std::abs(h.real());
                    peakAt = t;
                }
            }
            // And backed off to 30 cm from the grille it hears more of the room.
            MicPlacement far = builtInCabinetPlacement(i);
            far.microphone = kind;
            far = movedMicPlacement(far, {0.0, 1.0, 0.0, kind});
            CabinetParameters farInRoom = withMicPlacement(builtInCabinetParameters(i), far);
            CabinetParameters farFree = farInRoom;
            farFree.room.wallReflection = 0.0;
            const CabinetModel c(farInRoom), d(farFree);
            double farDb = -400.0;
            for (double f = 100.0; f < 5000.0; f *= 1.1)
                farDb =
                    std::max(farDb, db(std::abs(c.response(f) - d.response(f)) / std::abs(d.response(f))));
            std::printf(
                "%s, ribbon: the room's share up to %.1f dB of the direct (%.1f dB at 30 cm), peaking "
                "%.2f ms late\n",
                builtInCabinetName(i), shareDb, farDb, peakAt * 1000.0);
            // Well above the design's -80 dB cut and the float's rounding; a
            // close microphone hears the room faintly, a far one more.
            EXPECT_GT(shareDb, -45.0);
            EXPECT_LT(shareDb, 0.0);
            EXPECT_GT(farDb, shareDb + 6.0);
            const auto& m = inRoom.microphone;
            const double mx = m.distance * std::sin(m.angle), mz = m.distance * std::cos(m.angle);
            const double image = std::hypot(mx, 2.0 * inRoom.room.wallDistance - mz);
            EXPECT_NEAR(peakAt, (image - m.distance) / speedOfSound,
                        3e-4); // the other cones' images lie within it
        }
    }
    // Without a back lobe the room changes nothing: each cabinet's own design
    // is what it was before the room was there.
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        CabinetParameters free = builtInCabinetParameters(i);
        free.room.wallReflection = 0.0;
        const ImpulseResponse own = builtInCabinetResponse(i, 48000.0);
        EXPECT_EQ(own.channels, modelledCabinetResponse(free, 48000.0).channels) << builtInCabinetName(i);
    }
}

TEST(MicPlacement, sweepingAKnobMovesTheToneSmoothly)
{
    // Each microphone control swept over its range in 50 steps, every
    // cabinet and microphone: no third-octave band from 100 Hz to 5 kHz
    // (against their mean, the level being the normaliser's) moves by more
    // than 1.5 dB in one step, so nothing jumps where the clamps or the
    // break-up's start on the paper take over. Measured: at most 1.27 dB
    // (the angle, where the combs of the other paths move fastest).
    auto bands = [](const CabinetModel& model)
    {
        std::vector<double> b;
        double mean = 0.0;
        for (double centre = 100.0; centre <= 5100.0; centre *= std::pow(2.0, 1.0 / 3.0))
        {
            b.push_back(bandDb(model, centre / std::pow(2.0, 1.0 / 6.0), centre * std::pow(2.0, 1.0 / 6.0)));
            mean += b.back();
        }
        for (double& v : b)
            v -= mean / static_cast<double>(b.size());
        return b;
    };
    constexpr int steps = 50;
    for (int i = 0; i < builtInCabinetCount(); ++i)
        for (const MicrophoneKind kind : kinds)
            for (int knob = 0; knob < 3; ++knob)
            {
                const MicPlacement own = builtInCabinetPlacement(i);
                std::vector<double> previous;
                double worst = 0.0;
                for (int step = 0; step <= steps; ++step)
                {
                    const double t = static_cast<double>(step) / steps;
                    const MicPlacement p =
                        knob == 0   ? micPlacementFromGrille(t, micDistanceFromGrille(own), own.angle, kind)
                        : knob == 1 ? micPlacementFromGrille(0.0, t * micGrilleRange, 0.0, kind)
                                    : micPlacementFromGrille(0.0, 0.05, t * micMaximumAngle, kind);
                    const std::vector<double> now =
                        bands(CabinetModel(withMicPlacement(builtInCabinetParameters(i), p)));
                    for (std::size_t b = 0; b < previous.size(); ++b)
                        worst = std::max(worst, std::fabs(now[b] - previous[b]));
                    previous = now;
                }
                EXPECT_LT(worst, 1.5) << builtInCabinetName(i) << ", " << microphoneKindName(kind) << ", "
                                      << (knob == 0   ? "position"
                                          : knob == 1 ? "distance"
                                                      : "angle");
            }
}

TEST(MicPlacement, everyCornerOfTheRangeEndsWithinEightyMilliseconds)
{
    // Far and wide places make notches narrower than a bin of the design
    // grid (the front, the back wave and the other cones cancelling at one
    // frequency); the cepstrum's wrap then left a spike at the grid's fold,
    // above the -80 dB cut, and the response ran on to it: 130-177 ms with a
    // click at the end. A response now ends after 30 ms below the cut.
    // Measured over this table: 28 to 63 ms.
    for (int i = 0; i < builtInCabinetCount(); ++i)
        for (const MicrophoneKind kind : kinds)
            for (const double angle : {0.0, 45.0 * degree, micMaximumAngle})
                for (const double fromGrille : {0.0, 0.1, micGrilleRange})
                    for (const double position : {0.0, 1.0})
                        for (const double rate : {8000.0, 48000.0})
                        {
                            const ImpulseResponse r = builtInCabinetResponse(
                                i, micPlacementFromGrille(position, fromGrille, angle, kind), rate);
                            EXPECT_LT(r.length() / rate, 0.08)
                                << builtInCabinetName(i) << ", " << microphoneKindName(kind) << ", "
                                << angle / degree << " deg, " << fromGrille << " m, at " << position << ", "
                                << rate << " Hz";
                        }
}
