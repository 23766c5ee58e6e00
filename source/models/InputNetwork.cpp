#include "InputNetwork.h"

double buildInputNetwork(const InputParams& p, double k, InputNetwork& network)
{
    // Current leaving the node: Gs*(v - x) + k*Cc*((v - x) - (vPrev - xPrev))
    //                         + Gl*v + k*Cg*(v - vPrev).
    const double a = k * p.Cc;
    network.cx = -(a + p.Gs);
    network.cxPrev = a;
    network.diag = p.Gl + p.Gs + a + k * p.Cg;
    network.cvPrev = -(k * p.Cg + a);
    return network.diag;
}
