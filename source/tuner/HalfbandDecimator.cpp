/*
 * Decimates by a power of two through a cascade of stages that share one set of coefficients.
 * process carries each sample down the cascade until push holds it back at some stage. Histories
 * and phases stay in the stages between calls, so a stream may be split into blocks anywhere.
 */
#include "HalfbandDecimator.h"

#include "oversampling/KaiserWindow.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

HalfbandDecimator::HalfbandDecimator(double inputRate) : inRate(inputRate)
{
    int count = 0;
    // At 48000 the halved rates 24000 and 12000 pass the test and 6000 fails, giving two stages.
    for (double rate = inputRate; rate / 2.0 >= 11000.0; rate /= 2.0)
        ++count;
    stages.resize(static_cast<std::size_t>(count));

    // Ideal half-band response sin(pi m / 2) / (pi m) under a Kaiser window;
    // the even taps other than the centre are zero.
    const double beta = 8.0;
    const int centre = taps / 2;
    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        const int m = i - centre;
        const double ideal = m == 0 ? 0.5 : std::sin(0.5 * pi * m) / (pi * m);
        const double r = static_cast<double>(m) / centre;
        const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
        coefficients[i] = static_cast<float>(ideal * window);
        sum += ideal * window;
    }
    for (float& c : coefficients)
        c = static_cast<float>(c / sum); // unity gain at DC
}

void HalfbandDecimator::reset()
{
    for (Stage& s : stages)
        s = Stage{};
}

bool HalfbandDecimator::push(Stage& s, float x, float& y) const
{
    s.pos = s.pos == 0 ? taps - 1 : s.pos - 1;
    s.history[s.pos] = x;
    s.history[s.pos + taps] = x;
    // The input is stored before this test because the next output needs the skipped samples too.
    s.odd = !s.odd;
    if (s.odd)
        return false;
    // history[pos + i] is the input i samples ago; the response is symmetric.
    const float* h = s.history + s.pos;
    constexpr int centre = taps / 2;
    float acc = coefficients[centre] * h[centre];
    // centre is 23, so even i lie at odd distances from it, where the taps are nonzero; 12
    // symmetric pairs plus the centre replace 47 products.
    for (int i = 0; i < centre; i += 2)
        acc += coefficients[i] * (h[i] + h[taps - 1 - i]);
    y = acc;
    return true;
}

int HalfbandDecimator::process(const float* x, int n, float* out)
{
    int written = 0;
    for (int i = 0; i < n; ++i)
    {
        float v = x[i];
        bool ready = true;
        for (Stage& s : stages)
        {
            float y = 0.0f;
            if (!push(s, v, y))
            {
                ready = false;
                break;
            }
            v = y;
        }
        // With no stages, ready stays true and every input is copied through.
        if (ready)
            out[written++] = v;
    }
    return written;
}
