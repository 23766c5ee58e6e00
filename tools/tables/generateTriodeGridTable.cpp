// Preamp triode grid current (A) versus grid-cathode voltage Vgk (V):
// ig = 3.917e-8 + 3.263e-4 * softKnee(11.99, Vgk)^1.156, a constant leakage
// plus the grid-cathode diode's power-law conduction. 2000 chords on [-4, 400) V.
#include "ChordTableWriter.h"
#include "DeviceLaws.h"

int main(int argc, char** argv)
{
    std::FILE* out = openTableSource(argc, argv, "generateTriodeGridTable");
    if (out == nullptr)
        return 1;
    const ChordTable t =
        makeChordTable(-4.0, 400.0, 2000,
                       [](double v) { return 3.917e-8 + 3.263e-4 * std::pow(softKnee(11.99, v), 1.156); });
    writePairArray(out, "TriodeGridTable", t);
    return std::fclose(out) == 0 ? 0 : 1;
}
