#include "Taper.h"

namespace
{
// clang-format off
// Header (x0 = 0, N = 22, scale = 22), then intercept and slope per segment.
// The segment lines are the measured taper curves of the two pot types as
// straight pieces between 23 knob positions; segment 0 is lifted to the
// track's end resistance, which leaves a small step at x = 1/22.
constexpr float levelTaperData[3 + 2 * 22] = {
    0.0f,          22.0f,   22.0f,
    0.001f,        0.008f,  -0.0017613636f, 0.04675f, -0.0062613636f, 0.09625f, -0.006022727f,  0.0945f,
    0.0014318182f, 0.0535f, 0.0034772728f,  0.0445f,  -0.00006818182f, 0.0575f, 0.0045454544f,  0.043f,
    -0.038f,       0.16f,   -0.068272725f,  0.234f,   -0.056f,         0.207f,  -0.08875f,      0.2725f,
    -0.17193182f,  0.425f,  -0.37136364f,   0.7625f,  -0.8470455f,     1.51f,   -1.4947727f,    2.46f,
    -1.8875f,      3.0f,    -1.9261364f,    3.05f,    -2.2022727f,     3.3875f, -1.78125f,      2.9f,
    -1.3244318f,   2.3975f, 0.33075f,       0.6635f,
};

constexpr float audioTaperData[3 + 2 * 22] = {
    0.0f,          22.0f,   22.0f,
    0.001f,        0.008f,  -0.0023295456f, 0.05925f, -0.007511364f, 0.11625f, -0.0061136363f, 0.106f,
    0.0046136365f, 0.047f,  0.007681818f,   0.0335f,  -0.0125f,      0.1075f,  -0.07454546f,   0.3025f,
    -0.11f,        0.4f,    -0.11f,         0.4f,     -0.1475f,      0.4825f,  -0.1925f,       0.5725f,
    -0.27568182f,  0.725f,  -0.4440909f,    1.01f,    -0.88954544f,  1.71f,    -1.4043182f,    2.465f,
    -1.5025f,      2.6f,    -1.5218182f,    2.625f,   -1.6568182f,   2.79f,    -1.32f,         2.4f,
    -1.2872727f,   2.364f,  0.43425f,       0.5605f,
};
// clang-format on
} // namespace

const PwlTable LevelTaper{levelTaperData};
const PwlTable AudioTaper{audioTaperData};

double applyTaper(int32_t code, double x)
{
    switch (code)
    {
    case taperLevel:
        return LevelTaper.evaluate(x);
    case taperAudio:
        return AudioTaper.evaluate(x);
    default:
        return x;
    }
}

float applyTaper(int32_t code, float x)
{
    switch (code)
    {
    case taperLevel:
        return LevelTaper.evaluate(x);
    case taperAudio:
        return AudioTaper.evaluate(x);
    default:
        return x;
    }
}
