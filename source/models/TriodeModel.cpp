#include "TriodeModel.h"

#include "DeviceTables.h"

// The headers of the two triode tables (the tables themselves carry none):
// origin and single-precision scale of 2000 segments over [-4, 400) V and [-9, 400) V.
TriodeModel::TriodeModel() : gridCurve(&grid), plateCurve(&plate), invMu(static_cast<double>(1.0f / 86.9f))
{
    for (int i = 0; i < 4000; ++i)
    {
        gridPairs[i] = static_cast<double>(TriodeGridTable[i]);
        platePairs[i] = static_cast<double>(TriodePlateTable[i]);
    }
    grid = PwlCurve{-4.0, static_cast<double>(2000.0f / 404.0f), gridPairs, 2000};
    plate = PwlCurve{-9.0, static_cast<double>(2000.0f / 409.0f), platePairs, 2000};
}
