/*
 * Supplies the steps of a Kaiser-windowed low-pass design: kaiserParameters gives the length and
 * beta that the caller passes to kaiserLowPass, which shapes a sinc with kaiserWindow, itself a
 * ratio of besselI0 values.
 */
#include "KaiserWindow.h"

#include <cmath>

// Power series I0(x) = sum_k ((x/2)^k / k!)^2. Every term is positive, so the
// sum carries no cancellation and is accurate to a few ulps; at x = 20 it
// needs about 40 terms.
double besselI0(double x)
{
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        // Each term follows from the last, so no factorial or high power is formed that could
        // overflow.
        term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

std::vector<double> kaiserWindow(std::size_t length, double beta)
{
    std::vector<double> w(length, 1.0);
    if (length < 2)
        return w;
    const double norm = 1.0 / besselI0(beta);
    const double span = static_cast<double>(length - 1);
    // Half is computed and mirrored, which keeps the window exactly symmetric; for 5 points i runs
    // from 0 to 2 and the middle is written twice.
    for (std::size_t i = 0; i < (length + 1) / 2; ++i)
    {
        const double r = 2.0 * static_cast<double>(i) / span - 1.0;
        const double value = besselI0(beta * std::sqrt(std::fmax(0.0, 1.0 - r * r))) * norm;
        w[i] = value;
        w[length - 1 - i] = value;
    }
    return w;
}

std::vector<double> kaiserLowPass(std::size_t length, double d, double beta)
{
    constexpr double pi = 3.14159265358979323846;
    const std::vector<double> window = kaiserWindow(length, beta);
    std::vector<double> h(length);
    const double centre = 0.5 * static_cast<double>(length - 1);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = pi * (static_cast<double>(i) - centre) * d;
        h[i] = (t == 0.0 ? d : d * std::sin(t) / t) * window[i];
    }
    return h;
}

KaiserParameters kaiserParameters(double a, double deltaOmega)
{
    KaiserParameters p{};
    // deltaOmega must be above zero. For a = 100 and deltaOmega = 0.1, 92.05 / 0.2285 is 402.8, so
    // the length is 404.
    if (a > 21.0)
        p.length = static_cast<std::size_t>(std::ceil((a - 7.95) / (2.285 * deltaOmega))) + 1;
    else
        p.length = static_cast<std::size_t>(std::ceil(5.79 / deltaOmega)) + 1;

    if (a > 50.0)
        p.beta = 0.1102 * (a - 8.7);
    else if (a > 21.0)
        p.beta = 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    else
        p.beta = 0.0;
    return p;
}
