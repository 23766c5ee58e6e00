#include "TriodeModel.h"

// PLACEHOLDER: widened from the triode tables once they are generated.
TriodeModel::TriodeModel() : gridCurve(&grid), plateCurve(&plate), invMu(static_cast<double>(1.0f / 86.9f))
{
    for (double& v : gridPairs)
        v = 0.0;
    for (double& v : platePairs)
        v = 0.0;
    grid = PwlCurve{-4.0, static_cast<double>(2000.0f / 404.0f), gridPairs, 2000};
    plate = PwlCurve{-9.0, static_cast<double>(2000.0f / 409.0f), platePairs, 2000};
}
