// Preamp triode plate current (A) versus control voltage E = Vgk + Vpk/mu (V):
// ip = 1.371e-3 * softKnee(4.56, E)^1.349 (a 1.349-power law with a smooth
// cut-off). 2000 chords on [-9, 400) V.
#include "ChordTableWriter.h"
#include "DeviceLaws.h"

namespace
{
// Rounds to 20 significant bits, so that 9 * v is exact in single precision.
double roundTo20Bits(double v)
{
    int exponent = 0;
    const double mantissa = std::frexp(v, &exponent);
    return std::ldexp(std::round(std::ldexp(mantissa, 20)), exponent - 20);
}
} // namespace

int main(int argc, char** argv)
{
    std::FILE* out = openTableSource(argc, argv, "generateTriodePlateTable");
    if (out == nullptr)
        return 1;
    constexpr double origin = -9.0;
    ChordTable t = makeChordTable(
        origin, 400.0, 2000,
        [](double e) { return e <= origin ? 0.0 : 1.371e-3 * std::pow(softKnee(4.56, e), 1.349); });
    // Cut-off is exact: segment 0's line passes through zero at the origin in
    // both lookup precisions (the law is below 1e-25 A there).
    t.slopes[0] = roundTo20Bits(static_cast<float>(t.slopes[0]));
    t.intercepts[0] = -t.slopes[0] * origin;
    writePairArray(out, "TriodePlateTable", t);
    return std::fclose(out) == 0 ? 0 : 1;
}
