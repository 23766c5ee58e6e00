/*
 * Copies a design field by field; one left out would stay at the widened struct's zero default.
 */
#include "PowerAmpDesign.h"

#include <cstddef>

WidenedPowerAmpDesign widen(const PowerAmpDesign& design)
{
    WidenedPowerAmpDesign out;
    out.masterTaper = design.masterTaper;
    out.presenceTaper = design.presenceTaper;
    out.depthTaper = design.depthTaper;
    // The conversion is exact, so 0.0155f keeps its float rounding and differs from the double
    // 0.0155.
    for (int i = 0; i < PowerAmpDesign::constantCount; ++i)
        out.k[static_cast<std::size_t>(i)] = static_cast<double>(design.k[static_cast<std::size_t>(i)]);
    out.tubeTypeCode = design.tubeTypeCode;
    return out;
}
