/*
 * Turns a completed fraction into a redrawn bar or log lines, both timed from construction, each
 * holding back updates by its own record of the last one shown.
 */
#include "RenderProgress.h"

#include <algorithm>
#include <cmath>

RenderProgress::RenderProgress(std::FILE* s, bool isTerminal)
    : stream(s), terminal(isTerminal), start(std::chrono::steady_clock::now()), lastDrawn(start)
{
}

std::string RenderProgress::clock(double seconds)
{
    // Rounding comes before the split, so 59.6 gives 1:00 rather than 0:60.
    const auto total = static_cast<long>(std::lround(std::max(0.0, seconds)));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof(text), "%ld:%02ld", total / 60, total % 60);
    return text;
}

void RenderProgress::update(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // With 10 s gone at 0.25, 10 * 0.75 / 0.25 gives 30 s left.
    const std::string left = fraction > 0.0 ? clock(elapsed * (1.0 - fraction) / fraction) : "?";
    const int percent = static_cast<int>(fraction * 100.0);

    if (terminal)
    {
        // The first draw and the full bar at 1.0 bypass the time limit.
        if (drawn && fraction < 1.0 && now - lastDrawn < std::chrono::milliseconds(100))
            return;
        lastDrawn = now;
        drawn = true;
        const int width = 40;
        const int filled = static_cast<int>(fraction * width);
        // The trailing space wipes one leftover character when the time left shortens.
        std::fprintf(stream, "\r[%s%s] %3d%%  %s elapsed, %s left ",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), '.').c_str(), percent,
                     clock(elapsed).c_str(), left.c_str());
        std::fflush(stream);
        return;
    }

    // The small addend lets a product rounded to 2.9999999999 still count as 3.
    const int tenths = static_cast<int>(fraction * 10.0 + 1e-9);
    if (tenths <= tenthsReported)
        return;
    tenthsReported = tenths;
    std::fprintf(stream, "tarnwick-render: %3d%%, %s elapsed, %s left\n", tenths * 10, clock(elapsed).c_str(),
                 left.c_str());
    std::fflush(stream);
}

void RenderProgress::finish()
{
    // Only a drawn bar leaves its line open.
    if (terminal && drawn)
    {
        std::fprintf(stream, "\n");
        std::fflush(stream);
    }
}
