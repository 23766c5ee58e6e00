#include "ValueText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// The value as printed at `decimals`, with a rounded zero unsigned.
std::string fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0; // drops the sign of -0.0
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
    return text;
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

namespace ValueText
{
std::string format(double value, Unit unit, int decimals)
{
    switch (unit)
    {
    case Unit::decibels:
        return fixed(value, decimals) + " dB";
    case Unit::hertz:
        // 999.6 Hz would print as "1000 Hz": from there it is kilohertz.
        if (std::round(value) < 1000.0)
            return fixed(value, 0) + " Hz";
        return fixed(value / 1000.0, 1) + " kHz";
    case Unit::milliseconds:
        return fixed(value, 0) + " ms";
    case Unit::factor:
        return fixed(value, 0) + "x";
    case Unit::percent:
        return fixed(value, 0) + "%";
    case Unit::signedPercent:
    {
        const auto text = fixed(value, 0);
        return (text == "0" || text[0] == '-' ? text : "+" + text) + "%";
    }
    case Unit::none:
        break;
    }
    return fixed(value, decimals);
}

std::string signedTenths(double value)
{
    const auto text = fixed(value, 1);
    return text == "0.0" || text[0] == '-' ? text : "+" + text;
}

std::optional<double> parse(const std::string& text, Unit unit)
{
    const auto t = lower(text);
    const char* begin = t.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    const double number = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(number))
        return std::nullopt;
    std::string rest(end);
    rest.erase(0, rest.find_first_not_of(' '));
    // A "k" right after the number is kilo, for frequencies only ("8k", "8 kHz").
    if (unit == Unit::hertz && !rest.empty() && rest[0] == 'k')
        return number * 1000.0;
    return number;
}
} // namespace ValueText
