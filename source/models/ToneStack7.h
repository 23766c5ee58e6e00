#pragma once

// Passive three-knob tone stack of seven nodes, shared by "CH3" and "CH4":
//   t0 drive (coupled from the last gain stage), t1 top of the treble pot,
//   t2 slope node, t3 bottom of the treble pot and top of the bass pot,
//   t4 bass-middle junction, t5 middle wiper, t6 treble wiper (the output).
// Elements: Ct t0-t1, slope resistor t0-t2, Cb t2-t3, Cm t2-t5, the treble
// pot t1-t6-t3, the bass pot as a variable resistor t3-t4, the middle pot
// t4-t5-ground and the load t6-ground. Every node has a conductive path, so
// the DC form needs no regularisation. The network is reduced onto t0 and t6.

#include "LinearNetwork.h"
#include "LinearSection.h"

// Component values in SI units, in this order.
struct ToneStack7Params
{
    double Gsl;   // slope resistor t0-t2, S
    double Gt;    // 1 / treble pot resistance, S
    double Gb;    // 1 / bass pot resistance, S
    double Gm;    // 1 / middle pot resistance, S
    double Gload; // load t6-ground, S
    double Ct;    // treble capacitor t0-t1, F
    double Cb;    // bass capacitor t2-t3, F
    double Cm;    // middle capacitor t2-t5, F
};

// G and C of the stack for the pot positions (0.001..0.999): b the bass
// fraction after its taper, m and tr the middle and treble wiper positions.
LinearNetwork<7> toneStack7Network(const ToneStack7Params& params, double b, double m, double tr);

// A = G + k*C, H = -k*C (k = 0: DC form), reduced onto t0 and t6.
void buildToneStack7(const ToneStack7Params& params, double b, double m, double tr, double k,
                     ReducedSection<7>& section);
