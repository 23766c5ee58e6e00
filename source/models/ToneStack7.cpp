#include "ToneStack7.h"

LinearNetwork<7> toneStack7Network(const ToneStack7Params& p, double b, double m, double tr)
{
    LinearNetwork<7> n;
    n.capacitor(0, 1, p.Ct);
    n.conductance(0, 2, p.Gsl);
    n.capacitor(2, 3, p.Cb);
    n.capacitor(2, 5, p.Cm);
    // Treble pot: (1 - tr) of its track above the wiper t6, tr below it.
    n.conductance(1, 6, p.Gt / (1.0 - tr));
    n.conductance(6, 3, p.Gt / tr);
    n.conductance(3, 4, p.Gb / b);
    // Middle pot: (1 - m) from t4 to the wiper t5, m from t5 to ground.
    n.conductance(4, 5, p.Gm / (1.0 - m));
    n.conductance(5, ground, p.Gm / m);
    n.conductance(6, ground, p.Gload);
    return n;
}

void buildToneStack7(const ToneStack7Params& params, double b, double m, double tr, double k,
                     ReducedSection<7>& section)
{
    buildSection(toneStack7Network(params, b, m, tr), k, section);
}
