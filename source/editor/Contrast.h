#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Contrast of two opaque colours (ARGB) as the Web Content Accessibility
// Guidelines 2 define it: (L1 + 0.05) / (L2 + 0.05) of the lighter and the
// darker colour's relative luminance, from 1 (the same) to 21 (black on
// white). 4.5 is the least for text of normal size.
namespace Contrast
{
inline double relativeLuminance(std::uint32_t argb)
{
    const auto linear = [](std::uint32_t channel)
    {
        const double c = static_cast<double>(channel & 0xFFu) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(argb >> 16) + 0.7152 * linear(argb >> 8) + 0.0722 * linear(argb);
}

inline double ratio(std::uint32_t a, std::uint32_t b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace Contrast
