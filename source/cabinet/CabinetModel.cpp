#include "CabinetModel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
using Complex = std::complex<double>;

Complex laplace(double f)
{
    return {0.0, 2.0 * pi * f};
}

// Equivalent point-source distance of a baffled piston of radius a seen on
// its axis from distance r: at ka << 1 the on-axis pressure of the piston is
// j w rho u (sqrt(r^2 + a^2) - r), that of a point source of the same volume
// velocity j w rho u a^2 / (2 r'), so r' = (r + sqrt(r^2 + a^2)) / 2: a / 2 at
// the dust cap, r far away.
double equivalentDistance(double r, double a)
{
    return 0.5 * (r + std::sqrt(r * r + a * a));
}
} // namespace

double pistonDirectivity(double x)
{
    x = std::fabs(x);
    if (x <= 3.0)
    {
        // A&S 9.4.4: J1(x) / x as a polynomial in (x / 3)^2.
        const double y = (x / 3.0) * (x / 3.0);
        const double j1OverX =
            0.5 + y * (-0.56249985 +
                       y * (0.21093573 +
                            y * (-0.03954289 + y * (0.00443319 + y * (-0.00031761 + y * 0.00001109)))));
        return 2.0 * j1OverX;
    }
    // A&S 9.4.6: J1(x) = f1 cos(theta1) / sqrt(x), polynomials in 3 / x.
    const double t = 3.0 / x;
    const double f1 =
        0.79788456 +
        t * (0.00000156 +
             t * (0.01659667 + t * (0.00017105 + t * (-0.00249511 + t * (0.00113653 + t * -0.00020033)))));
    const double theta1 =
        x - 2.35619449 +
        t * (0.12499612 +
             t * (0.00005650 + t * (-0.00637879 + t * (0.00074348 + t * (0.00079824 + t * -0.00029166)))));
    return 2.0 * f1 * std::cos(theta1) / (x * std::sqrt(x));
}

double averagedPistonDirectivity(double ka, double theta, double spread)
{
    const double d0 = pistonDirectivity(ka * std::sin(theta - spread));
    const double d1 = pistonDirectivity(ka * std::sin(theta));
    const double d2 = pistonDirectivity(ka * std::sin(theta + spread));
    return std::sqrt(0.25 * d0 * d0 + 0.5 * d1 * d1 + 0.25 * d2 * d2);
}

Complex secondOrderHighPass(double f, double f0, double q)
{
    const Complex s = laplace(f);
    const double w0 = 2.0 * pi * f0;
    return s * s / (s * s + s * (w0 / q) + w0 * w0);
}

Complex secondOrderLowPass(double f, double f0, double q)
{
    const Complex s = laplace(f);
    const double w0 = 2.0 * pi * f0;
    return w0 * w0 / (s * s + s * (w0 / q) + w0 * w0);
}

Complex peakingSection(double f, const Resonance& r)
{
    if (r.gainDb == 0.0)
        return 1.0;
    const Complex s = laplace(f);
    const double w0 = 2.0 * pi * r.frequency;
    const double g = std::pow(10.0, r.gainDb / 20.0);
    const Complex d = s * s + s * (w0 / r.q) + w0 * w0;
    return (d + s * ((g - 1.0) * w0 / r.q)) / d;
}

Complex butterworthLowPass(double f, double f0, int order)
{
    // Pole pairs at Q_k = 1 / (2 sin((2k - 1) pi / (2n))), and one real pole for odd n.
    Complex h = 1.0;
    for (int k = 1; k <= order / 2; ++k)
        h *= secondOrderLowPass(f, f0, 1.0 / (2.0 * std::sin((2 * k - 1) * pi / (2.0 * order))));
    if (order % 2 == 1)
        h /= 1.0 + laplace(f) / (2.0 * pi * f0);
    return h;
}

CabinetModel::CabinetModel(const CabinetParameters& parameters) : p(parameters)
{
    const auto& spk = p.speaker;
    const auto& box = p.enclosure;
    const auto& mic = p.microphone;

    // Small's closed-box law: the sealed air adds its stiffness to the
    // suspension's, in the ratio alpha = Vas / Vb, so the resonance and the
    // total Q both rise by sqrt(1 + alpha). An open back leaves the cone on
    // its own suspension.
    const double rise = box.openBack ? 1.0 : std::sqrt(1.0 + spk.complianceVolume / box.volumePerDriver);
    alignmentF = spk.resonance * rise;
    alignmentQValue = spk.totalQ * rise;

    // Geometry: the miked cone's centre at the origin, its axis +z, the other
    // cones at (i, j) x spacing on the baffle (z = 0); the capsule at distance
    // r from the point aimed at, theta off the axis, both towards the
    // cabinet's outer edge (-x).
    const double a = spk.coneRadius;
    const double mx = -mic.offset - mic.distance * std::sin(mic.angle);
    const double mz = mic.distance * std::cos(mic.angle);
    const double directLength = mic.distance;
    directScale = equivalentDistance(mic.distance, a);
    const bool offCentre = mic.offset > 0.0;

    const int columns = std::max(1, box.columns);
    const int rows = std::max(1, box.rows);
    const double leftEdge = -box.edgeOffset;
    const double rightEdge = (columns - 1) * box.spacing + box.edgeOffset;
    const auto& room = p.room;
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
        {
            const double x = i * box.spacing;
            const double y = j * box.spacing;
            const bool miked = i == 0 && j == 0;
            // The miked cone's piston part is heard from the point aimed at.
            const double dx = (miked ? mx + mic.offset : mx) - x;
            const double r = std::sqrt(dx * dx + y * y + mz * mz);
            const double offAxis = std::acos(mz / r);
            // Direct sound: spreading from the cone's equivalent source
            // distance, the wavefront's radius for the proximity term is the
            // rim distance sqrt(r^2 + a^2) (the log-gradient of the piston's
            // on-axis near field at ka << 1).
            paths.push_back({1.0 / equivalentDistance(r, a), r - directLength, std::sqrt(r * r + a * a),
                             offAxis, true, offAxis,
                             miked && offCentre ? PathKind::offCentre : PathKind::direct});
            // The floor at y = -floorHeight and the wall facing the baffle at
            // z = wallDistance mirror the cone to (x, -2 h - y, 0) and (x, y,
            // 2 W): the ray leaves the cone at the image ray's angle to the
            // axis; the wall's arrives from behind the capsule.
            const double fx = mx - x;
            if (room.floorReflection > 0.0)
            {
                const double fy = 2.0 * room.floorHeight + y;
                const double length = std::sqrt(fx * fx + fy * fy + mz * mz);
                const double angle = std::acos(mz / length);
                paths.push_back({room.floorReflection / equivalentDistance(length, a), length - directLength,
                                 length, angle, true, angle, PathKind::roomSurface});
            }
            // The wall facing the baffle, metres behind the capsule: its image
            // arrives from behind, along the capsule's axis, as a plane wave
            // (k L > 7 above 100 Hz): a figure-of-eight's back lobe hears it
            // inverted, a cardioid's null not at all.
            const bool farWall = room.wallReflection > 0.0 && room.wallDistance > mz;
            const double fz = 2.0 * room.wallDistance - mz;
            if (farWall)
            {
                const double length = std::sqrt(fx * fx + y * y + fz * fz);
                paths.push_back({room.wallReflection / equivalentDistance(length, a), length - directLength,
                                 length, pi, true, std::acos(fz / length), PathKind::behind});
            }

            if (!box.openBack)
                continue;
            // Back wave (inverted): the cone's rear radiates sideways (its
            // piston directivity at 90 degrees) round the cabinet to the two
            // side edges, half to each; from there it reaches the capsule.
            // Its image in the wall behind runs 2 x wallDistance further.
            for (const double edge : {leftEdge, rightEdge})
            {
                const double inside = box.backPath + (std::fabs(x - edge) - box.edgeOffset);
                const double ex = mx - edge;
                const double ey = y;
                const double toCapsule = std::sqrt(ex * ex + ey * ey + mz * mz);
                const double incidence = std::acos(mz / toCapsule);
                const double length = inside + toCapsule;
                paths.push_back({-0.5 / equivalentDistance(length, a), length - directLength, toCapsule,
                                 incidence, true, 0.5 * pi, PathKind::edge});
                if (box.wallReflection > 0.0)
                {
                    const double wallLength = length + 2.0 * box.wallDistance;
                    paths.push_back({-0.5 * box.wallReflection / equivalentDistance(wallLength, a),
                                     wallLength - directLength, toCapsule, incidence, false, 0.0,
                                     PathKind::wallBehind});
                }
                // The open back's wave round the edge into the room, mirrored
                // in the wall facing the baffle: the box's back, heard from
                // behind.
                if (farWall)
                {
                    const double mirrored = inside + std::sqrt(ex * ex + ey * ey + fz * fz);
                    paths.push_back({-0.5 * room.wallReflection / equivalentDistance(mirrored, a),
                                     mirrored - directLength, mirrored, pi, true, 0.5 * pi,
                                     PathKind::behind});
                }
            }
        }

    // As f -> 0 the paths' delays, directivities, the cone's motion off its
    // centre and the walls' loss go to 1 and the capsule's gradient terms add
    // up to B sum gain cos(incidence) / (j k distance): a net 1 / f unless
    // they cancel (or B = 0).
    double gradientSum = 0.0;
    double gradientScale = 0.0;
    for (const auto& path : paths)
    {
        if (path.kind == PathKind::behind)
            continue; // plane waves: no gradient term
        const double term = path.gain * std::cos(path.incidence) / path.distance;
        gradientSum += term;
        gradientScale += std::fabs(term);
    }
    const bool gradientAtDc = mic.gradientShare > 0.0 && std::fabs(gradientSum) > 1e-9 * gradientScale;
    dcZeros = gradientAtDc ? 3 : 4;
}

Complex CabinetModel::pattern(double k, double r, double theta) const
{
    // First-order gradient capsule in a spherical wave of radius r: the
    // gradient term of p = e^-jkr / r carries (1 + 1 / (j k r)) (the
    // proximity effect), weighted by cos(theta); the diaphragm's own size
    // adds the piston loss off its axis.
    const auto& mic = p.microphone;
    const double b = mic.gradientShare;
    const Complex gradient = std::cos(theta) * (1.0 + 1.0 / Complex(0.0, k * r));
    return ((1.0 - b) + b * gradient) * averagedPistonDirectivity(k * mic.diaphragmRadius, theta, 0.1);
}

Complex CabinetModel::alignment(double f) const
{
    // Cone acceleration per volt above resonance, which sets the radiated
    // pressure of a piston: a second-order high-pass at the alignment.
    return secondOrderHighPass(f, alignmentF, alignmentQValue);
}

Complex CabinetModel::coilCurrent(double f) const
{
    // Force Bl i with i = v / Ze, Ze = Re + (j w Le || R2); normalised to Re.
    const auto& spk = p.speaker;
    const Complex sl = laplace(f) * spk.coilInductance;
    const Complex inductive = sl * spk.eddyResistance / (sl + spk.eddyResistance);
    return spk.coilResistance / (spk.coilResistance + inductive);
}

Complex CabinetModel::cone(double f) const
{
    // Above the break-up onset the outer cone lags, so the coil drives less
    // mass: acceleration per force M / M(f) rises from 1 to massRatio, a
    // first-order shelf (1 + s / w1) / (1 + s / (w1 massRatio)). Bending modes
    // radiate beside the piston motion (resonance/antiresonance pairs); far
    // above the break-up the paper's bending wave dies before the rim and the
    // radiated pressure falls steeply (the decoupling low-pass).
    const auto& spk = p.speaker;
    const Complex s = laplace(f);
    const double w1 = 2.0 * pi * spk.breakupOnset;
    Complex h = (1.0 + s / w1) / (1.0 + s / (w1 * spk.massRatio));
    h *= butterworthLowPass(f, spk.rollOff, spk.rollOffOrder);
    for (const auto& mode : spk.breakup)
        h *= peakingSection(f, mode);
    return h;
}

double CabinetModel::radiatingRadius(double f) const
{
    // The whole cone below the onset, shrinking to the inner cone above it.
    const auto& spk = p.speaker;
    const double x = f / spk.breakupOnset;
    return spk.innerRadius + (spk.coneRadius - spk.innerRadius) / (1.0 + x * x);
}

Complex CabinetModel::radiation(double f) const
{
    if (f <= 0.0)
        return 0.0;
    const double k = 2.0 * pi * f / speedOfSound;
    const double lossCorner = p.enclosure.wallCutoff;
    const double ka = k * radiatingRadius(f);
    // A wall reflection arrives along its edge path (same capsule pattern),
    // and every back-wave path leaves the cone at 90 degrees: each is worked
    // out once per frequency.
    const double sideways = averagedPistonDirectivity(ka, 0.5 * pi, 0.12);
    const Path* previous = nullptr;
    Complex capsuleGain = 0.0;
    Complex sum = 0.0;
    for (const auto& path : paths)
    {
        if (path.kind == PathKind::behind)
        {
            // A plane wave from behind: the pattern's (1 - B) - B, the
            // cardioid's null exactly, with the diaphragm's own loss.
            const double b = p.microphone.gradientShare;
            const double rear = (1.0 - b) - b;
            if (rear == 0.0)
                continue;
            const double piston = path.pistonAngle == 0.5 * pi
                                      ? sideways
                                      : averagedPistonDirectivity(ka, path.pistonAngle, 0.12);
            sum += path.gain * rear * averagedPistonDirectivity(k * p.microphone.diaphragmRadius, pi, 0.1) *
                   piston * std::polar(1.0, -k * path.length) / (1.0 + Complex(0.0, f / p.room.cutoff));
            continue;
        }
        if (previous == nullptr || path.incidence != previous->incidence ||
            path.distance != previous->distance)
            capsuleGain = pattern(k, path.distance, path.incidence);
        previous = &path;
        Complex term = path.gain * capsuleGain * std::polar(1.0, -k * path.length);
        if (path.piston)
            term *= path.kind == PathKind::edge ? sideways
                                                : averagedPistonDirectivity(ka, path.pistonAngle, 0.12);
        switch (path.kind)
        {
        case PathKind::offCentre:
            term *= motionAtOffset(f);
            break;
        case PathKind::wallBehind:
            term /= 1.0 + Complex(0.0, f / lossCorner);
            break;
        case PathKind::roomSurface:
            term /= 1.0 + Complex(0.0, f / p.room.cutoff);
            break;
        case PathKind::direct:
        case PathKind::edge:
        case PathKind::behind:
            break;
        }
        sum += term;
    }
    return directScale * sum;
}

double CabinetModel::motionAtOffset(double f) const
{
    const auto& spk = p.speaker;
    const double paper = std::max(0.0, p.microphone.offset - spk.coilRadius) / std::sin(spk.coneAngle);
    if (paper <= 0.0)
        return 1.0;
    // Bending wavelength lambda_b = c_b / f with c_b = bendingSpeed sqrt(f / 1 kHz).
    const double wavelengths = paper * std::sqrt(f * 1000.0) / spk.bendingSpeed;
    const double x = f / spk.breakupOnset;
    const double breakupShare = x * x / (1.0 + x * x);
    return (1.0 - breakupShare) + breakupShare * std::exp(-pi * spk.lossFactor * wavelengths);
}

Complex CabinetModel::box(double f) const
{
    Complex h = 1.0;
    for (const auto& mode : p.enclosure.panelModes)
        h *= peakingSection(f, mode);
    return h;
}

Complex CabinetModel::capsule(double f) const
{
    // The capsule's stiffness-controlled bass roll-off, its presence peak and
    // the mass-controlled fall of the diaphragm above its top resonance.
    const auto& mic = p.microphone;
    return secondOrderHighPass(f, mic.lowCut, mic.lowCutQ) * peakingSection(f, mic.presence) *
           secondOrderLowPass(f, mic.highCut, mic.highCutQ);
}

Complex CabinetModel::response(double f) const
{
    if (f <= 0.0)
        return 0.0;
    return alignment(f) * coilCurrent(f) * cone(f) * radiation(f) * box(f) * capsule(f);
}
