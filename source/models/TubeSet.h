#pragma once

#include "PwlTable.h"

#include <cstdint>

// One power tube type of the push-pull stage: the supply, the idle current each
// side is biased to, the plate knee coefficient and the two side-current tables.
struct TubeSet
{
    double supplyVoltage;   // V, centre tap of the output transformer
    double biasCurrent;     // A, idle current of each side
    double kneeCoefficient; // 1/V, plate voltage to KneeTable argument (negative)
    const PwlTable* sideA;  // current rising with the drive
    const PwlTable* sideB;  // current falling with the drive
};

// The tube type codes of PowerAmpDesign::tubeTypeCode.
constexpr int32_t el34TubeCode = 1;
constexpr int32_t sixL6TubeCode = 4;

// Tube set of a tube type code: el34TubeCode the EL34 pair, anything else the 6L6 pair.
const TubeSet& tubeSetFor(int32_t tubeTypeCode);

// Drive value at which a side table yields current (A): Newton on the table's
// segment lines from the start of its steepest segment, at most 10 steps.
double findBiasOffset(const PwlTable& table, double current);
