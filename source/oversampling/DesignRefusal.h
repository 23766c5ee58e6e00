#pragma once

#include "FilterDesignSettings.h"

#include <stdexcept>

// Host rates the oversampler designs filters for, in hertz. The filters have
// the same shape relative to the host's Nyquist frequency at every rate, so
// these bounds only keep out values no host runs at (hosts open 8 kHz to
// 768 kHz): a rate not yet known (0), one given in the wrong unit, a
// corrupted one.
constexpr double minimumHostRate = 1000.0;
constexpr double maximumHostRate = 4.0 * 768000.0;

// Why no oversampling filter can be designed at this host rate with this
// spec, as a fixed message, or null when one can. Allocates nothing, so the
// audio thread may ask before it wishes.
const char* designProblem(const FilterSpec& spec, double hostRate);

// What the filter designers throw for a rate or spec that designProblem
// refuses; what() is designProblem's message.
class DesignRefused : public std::invalid_argument
{
public:
    explicit DesignRefused(const char* why) : std::invalid_argument(why) {}
};
