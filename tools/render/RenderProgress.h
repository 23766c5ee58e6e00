#pragma once

#include <chrono>
#include <cstdio>
#include <string>

// The progress of one render on a stream (stderr). On a terminal: a bar
// redrawn in place with the time gone and the time left, at most ten times a
// second. Elsewhere (a log, a pipe): a line at every tenth of the way. The
// time left is the time gone scaled by what remains, so it settles as the
// render goes on.
class RenderProgress
{
public:
    RenderProgress(std::FILE* stream, bool terminal);

    void update(double fraction); // 0 .. 1
    void finish();

    // "0:07", "12:34", "1:02:03".
    static std::string clock(double seconds);

private:
    std::FILE* stream;
    bool terminal;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
    int tenthsReported = 0;
    bool drawn = false;
};
