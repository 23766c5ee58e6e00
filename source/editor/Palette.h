#pragma once

#include <cstdint>

// The window's colours (ARGB), in one place so that every pair of text and
// the ground it is drawn on can be checked for contrast.
namespace Palette
{
inline constexpr std::uint32_t background = 0xFF36383F;  // the window
inline constexpr std::uint32_t darkPanel = 0xFF2F3136;   // header, knob travel, slider track
inline constexpr std::uint32_t tunerPanel = 0xFF2A2C31;  // the tuner's scale
inline constexpr std::uint32_t lightGrey = 0xFFCCCCCC;   // labels
inline constexpr std::uint32_t goldenrod = 0xFFDAA520;   // switches, arcs, arrows
inline constexpr std::uint32_t gold = 0xFFFFD700;        // values
inline constexpr std::uint32_t scaleText = 0xFFA4A7AE;   // the meters' and the tuner's scale figures
inline constexpr std::uint32_t quietText = 0xFFA8A8A8;   // "no file loaded"
inline constexpr std::uint32_t warningText = 0xFFF2916A; // a refused file's reason
inline constexpr std::uint32_t inTune = 0xFF48D07A;      // the tuner's note and needle within 2 cents
inline constexpr std::uint32_t meterRange = 0xFF48B06A;  // the input meter's mark
inline constexpr std::uint32_t meterHot = 0xFFE8603C;    // the bar above 0 dBFS
inline constexpr std::uint32_t clipLight = 0xFFE8403C;
} // namespace Palette
