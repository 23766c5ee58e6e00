#include "DesignRefusal.h"

#include <cmath>

const char* designProblem(const FilterSpec& spec, double hostRate)
{
    if (!std::isfinite(hostRate))
        return "host rate is not a finite number";
    if (hostRate <= 0.0)
        return "host rate is not positive";
    if (hostRate < minimumHostRate)
        return "host rate below 1 kHz";
    if (hostRate > maximumHostRate)
        return "host rate above 3.072 MHz";

    const double transition = spec.transitionFraction();
    const double cutoff = spec.cutoffFraction();
    if (!(spec.referenceRate > 0.0) || !std::isfinite(spec.referenceRate))
        return "filter reference rate is not a positive number";
    if (!(transition > 0.0 && transition <= 1.0))
        return "filter transition band is not between zero and the Nyquist frequency";
    // The passband must keep some width and the cutoff may not pass the
    // lower rate's Nyquist frequency, where the first image (or alias) folds.
    if (!(cutoff - 0.5 * transition > 0.0 && cutoff <= 1.0))
        return "filter cutoff leaves no passband below the Nyquist frequency";
    if (!(spec.attenuation < 0.0) || !std::isfinite(spec.attenuation))
        return "filter stopband level is not a negative number of decibels";
    return nullptr;
}
