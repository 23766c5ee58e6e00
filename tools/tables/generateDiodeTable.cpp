// Junction diode current (A) versus voltage (V): I = Id + 1e-12 * V with
// V = 0.0453154 * ln(1 + Id / 2.52e-9) + 0.568 * Id (emission voltage n*Vt,
// saturation current, 0.568 ohm series resistance, 1 Tohm leak).
// 1000 chords on [-1, 2) V.
#include "ChordTableWriter.h"
#include "DeviceLaws.h"

int main(int argc, char** argv)
{
    std::FILE* out = openTableSource(argc, argv, "generateDiodeTable");
    if (out == nullptr)
        return 1;
    const ChordTable t = makeChordTable(
        -1.0, 2.0, 1000,
        [](double v) { return solveJunction(v, 0.0453154, 2.52e-9, 0.568, false) + 1e-12 * v; });
    writePwlTable(out, "DiodeTable", t);
    return std::fclose(out) == 0 ? 0 : 1;
}
