#pragma once

#include <array>
#include <complex>
#include <vector>

// A miked guitar loudspeaker cabinet as a linear acoustic model: the complex
// response at the microphone's output for a constant drive voltage, as a
// function of frequency (Hz), from DC to any frequency. Every factor is a
// closed form in f (rational functions of s = j 2 pi f, delays, Bessel
// directivities), so the response can be sampled on the FFT grid of any rate.
//
// Signal path, one factor each:
//   voltage -> cone motion: the driver's second-order high-pass (Thiele-Small;
//     Small's closed-box law for a sealed back), the lossy voice-coil
//     inductance (current drive of the motor force Bl i), the paper cone's
//     bending modes and its decoupling low-pass above the break-up;
//   cone -> capsule: each driver of the baffle as a piston of radius a at its
//     own distance and angle (piston directivity, delay), and for an open back
//     the inverted back wave re-radiated from the baffle's edges and once more
//     from the wall behind; the floor and the wall facing the baffle as image
//     sources of every driver; cabinet panel modes;
//   capsule: first-order gradient pattern (1 - B) + B cos(theta) with its
//     proximity term, the diaphragm's own off-axis loss, its bass roll-off,
//     presence peak and mass-controlled top.
// The response is normalised so that the miked cone's direct sound in the
// far-field pass band has unit gain; the levels are relative (the plug-in
// normalises loudness).

// A resonance of the cone, panel or capsule: gainDb at frequency (Hz) with
// quality factor q; gainDb = 0 removes it, a negative gain is an antiresonance.
struct Resonance
{
    double frequency = 1000.0; // Hz
    double gainDb = 0.0;       // dB
    double q = 1.0;
};

struct LoudspeakerParameters
{
    double resonance = 75.0;        // fs, free-air resonance (Hz)
    double totalQ = 0.6;            // Qts at fs, as the amplifier drives it (its source resistance included)
    double complianceVolume = 60.0; // Vas, air volume of the suspension's compliance (litres)
    double coilResistance = 6.4;    // Re (ohm)
    double coilInductance = 0.7e-3; // Le (H)
    double eddyResistance = 14.0;   // R2 across Le: eddy-current loss in the pole piece (ohm)
    double coneRadius = 0.12;       // a, effective piston radius (m)
    // Above the break-up onset the outer cone lags the coil: the moving mass
    // falls by massRatio (acceleration per force rises by as much) and the
    // radiating area shrinks towards innerRadius (m), widening the beam.
    double breakupOnset = 1200.0; // Hz
    double massRatio = 2.0;
    double innerRadius = 0.06; // m
    // The break-up starts where the coil joins the paper, coilRadius (m) from
    // the centre, as bending waves running out along the cone's wall (coneAngle
    // off the axis, rad) at bendingSpeed (m/s at 1 kHz, rising as sqrt(f)) and
    // losing e^(-pi lossFactor) of their amplitude per wavelength.
    double coilRadius = 0.022;
    double coneAngle = 1.08;
    double bendingSpeed = 37.0;
    double lossFactor = 0.05;
    std::array<Resonance, 4> breakup{}; // bending modes of the cone, 1.5-5 kHz
    double rollOff = 5500.0;            // corner of the cone's decoupling low-pass (Hz)
    int rollOffOrder = 4;               // Butterworth order: 6 dB/octave per order
};

struct EnclosureParameters
{
    bool openBack = false;
    double volumePerDriver = 30.0; // Vb, sealed air volume behind each cone (litres); closed back only
    // Drivers on the baffle, in a grid of columns x rows with centre spacing
    // (m); the microphone faces the lower-left one.
    int columns = 1;
    int rows = 1;
    double spacing = 0.36;
    // Open back: the back wave runs backPath (m) from the cone's rear around
    // the cabinet to the front edges, which lie edgeOffset (m) to either side
    // of the miked cone's centre; the wall behind stands wallDistance (m) from
    // the open back and reflects wallReflection of the pressure, its path
    // losing top above wallCutoff (Hz).
    double backPath = 0.3;
    double edgeOffset = 0.24;
    double wallDistance = 0.5;
    double wallReflection = 0.0;
    double wallCutoff = 2000.0;
    std::array<Resonance, 2> panelModes{}; // panel and cavity modes of the box
};

// The capsule's place: aimed at a point of the miked cone `offset` from its
// centre (dust cap) towards the cabinet's outer edge, at distance r from that
// point along a line theta off the cone's axis (towards the outer edge too);
// the capsule faces along the cone's axis.
//
// Close up the capsule hears the part of the cone it is aimed at, so the
// miked cone's own sound keeps that point's geometry. Off the centre that
// part moves as the whole cone below the break-up and, above it, with the
// bending waves that reach it: along the paper from the coil's joint, s =
// (offset - coilRadius) / sin(coneAngle), they lose exp(-pi lossFactor s /
// lambda_b(f)). The two share the sound as the radiating radius shrinks
// (1 / (1 + x^2) and x^2 / (1 + x^2), x = f / onset), so the edge keeps the
// bass and loses the top.
struct MicrophoneParameters
{
    double distance = 0.05;         // r, from the point aimed at to the capsule (m)
    double angle = 0.0;             // theta, off the cone's axis (rad)
    double offset = 0.0;            // m, the point aimed at, from the cone's centre towards its edge
    double gradientShare = 0.5;     // B of the pattern (1 - B) + B cos(theta): 0.5 cardioid
    double diaphragmRadius = 0.011; // effective radius of the capsule's diaphragm (m)
    double lowCut = 120.0;          // the capsule's second-order bass roll-off (Hz)
    double lowCutQ = 0.6;
    Resonance presence{};     // presence peak of the capsule and grille
    double highCut = 15000.0; // second-order mass roll-off of the diaphragm (Hz)
    double highCutQ = 0.7;
};

// The room, as mirror images of every driver's front: the floor under the
// cabinet and the wall facing the baffle, behind the microphone. That wall
// also mirrors an open back's wave coming round the box's edges; its sound
// reaches the capsule from behind, metres away, as a plane wave along the
// capsule's axis: a cardioid's null rejects it, a figure-of-eight's back
// lobe hears it, inverted, as a pressure capsule would. A reflection of 0
// leaves the surface out.
struct RoomParameters
{
    double floorHeight = 0.35;    // m, from the floor to the miked cone's centre
    double floorReflection = 0.0; // pressure reflection coefficient
    double wallDistance = 2.5;    // m, from the baffle to the wall facing it
    double wallReflection = 0.0;
    double cutoff = 4000.0; // Hz, first-order loss of top of both surfaces
};

struct CabinetParameters
{
    LoudspeakerParameters speaker;
    EnclosureParameters enclosure;
    MicrophoneParameters microphone;
    RoomParameters room;
};

constexpr double speedOfSound = 343.0; // m/s, air at 20 degrees C

// 2 J1(x) / x, the far-field directivity of a rigid piston in a baffle at
// x = k a sin(theta) (Rayleigh); 1 at x = 0. Abramowitz & Stegun 9.4.4 and
// 9.4.6 polynomial forms of J1, absolute error below 1e-7.
double pistonDirectivity(double x);

// The piston's power directivity averaged over theta - spread .. theta +
// spread (weights 1/4, 1/2, 1/4): a paper cone is no rigid piston and the
// capsule spans a few degrees, so the nulls of the ideal piston are filled.
double averagedPistonDirectivity(double ka, double theta, double spread);

// Second-order high-pass s^2 / (s^2 + s w0 / q + w0^2) at f (Hz).
std::complex<double> secondOrderHighPass(double f, double f0, double q);
// Second-order low-pass w0^2 / (s^2 + s w0 / q + w0^2) at f (Hz).
std::complex<double> secondOrderLowPass(double f, double f0, double q);
// Peaking section (s^2 + s g w0 / q + w0^2) / (s^2 + s w0 / q + w0^2): gain g
// at f0, unity far from it. A mode radiating in parallel with the piston adds
// (g - 1) times a band-pass to the unit path, which is this form.
std::complex<double> peakingSection(double f, const Resonance& r);
// Butterworth low-pass of the given order at f (Hz).
std::complex<double> butterworthLowPass(double f, double f0, int order);

class CabinetModel
{
public:
    explicit CabinetModel(const CabinetParameters& parameters);

    // Complex response at f (Hz), relative to the far-field pass band of the
    // miked cone's direct sound.
    std::complex<double> response(double f) const;
    double magnitude(double f) const { return std::abs(response(f)); }

    // The low-frequency alignment: resonance (Hz) and Q of the cone on its
    // air load. Closed back: Small's fc = fs sqrt(1 + Vas / Vb) and Qtc =
    // Qts sqrt(1 + Vas / Vb); open back: the driver's own fs and Qts.
    double alignmentFrequency() const { return alignmentF; }
    double alignmentQ() const { return alignmentQValue; }

    // The factors, each at f (Hz), whose product is response(f).
    std::complex<double> alignment(double f) const;   // second-order high-pass of the cone's motion
    std::complex<double> coilCurrent(double f) const; // i Re / v: the lossy voice-coil inductance
    std::complex<double> cone(double f) const; // mass decoupling, bending modes and the decoupling low-pass
    double radiatingRadius(double f) const;    // m, the cone's radius for its directivity at f (Hz)
    std::complex<double>
    radiation(double f) const;                // drivers, back wave and wall at the capsule, with its pattern
    std::complex<double> box(double f) const; // panel and cavity modes
    std::complex<double> capsule(double f) const; // the capsule's bass cut, presence and top
    // Motion of the cone's wall at the point aimed at against the centre's:
    // 1 at the centre, falling above the onset towards the edge.
    double motionAtOffset(double f) const;

    // Order n of the response's zero at DC (|H| ~ f^n as f -> 0): two from
    // the cone's high-pass, two from the capsule's, less one where the
    // capsule's gradient term 1 / (j k r) leaves a net 1 / f.
    int zerosAtDc() const { return dcZeros; }

    const CabinetParameters& parameters() const { return p; }

private:
    enum class PathKind
    {
        direct,      // a driver's front
        offCentre,   // the miked cone's front heard off its centre
        edge,        // the back wave round the edges (open back)
        wallBehind,  // the back wave's image in the wall behind the cabinet
        roomSurface, // a driver's front mirrored in the floor
        behind,      // a plane wave from behind the capsule: the wall facing the baffle mirrors a
                     // driver's front, or (open back) the back wave round an edge
    };

    struct Path
    {
        double gain;        // 1/m, spherical spreading (signed: the back wave is inverted)
        double length;      // m, for the delay
        double distance;    // m, wavefront radius at the capsule (proximity term)
        double incidence;   // rad, angle of arrival against the capsule's axis
        bool piston;        // the cone's piston directivity applies
        double pistonAngle; // rad, angle off the radiating cone's axis
        PathKind kind;
    };

    // Capsule's gradient pattern for a spherical wave of radius r from angle
    // theta: (1 - B) + B cos(theta) (1 + 1 / (j k r)).
    std::complex<double> pattern(double k, double r, double theta) const;

    CabinetParameters p;
    double alignmentF = 0.0;
    double alignmentQValue = 0.0;
    double directScale = 1.0; // m: the miked cone's equivalent source distance
    int dcZeros = 4;
    std::vector<Path> paths;
};
