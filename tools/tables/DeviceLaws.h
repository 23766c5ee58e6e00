#pragma once

// Closed-form device laws shared by the table generators (double precision).

#include <cmath>

// ln(1 + e^(k*x)) / k without overflow: the smooth knee of the tube laws.
inline double softKnee(double k, double x)
{
    const double z = k * x;
    return (z > 0.0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z))) / k;
}

// Solves x = y + nVt * ln(1 + y / Is) + R * y for y: a junction with emission
// voltage nVt (V), saturation current Is and series term R. With
// t = ln(1 + y / Is) the equation reads nVt*t + c*Is*(e^t - 1) = x, monotone
// in t, so bisection on t converges for every x. c = R for the diode law (y a
// current); c = 1 + R for the follower law, whose output y itself drops too.
inline double solveJunction(double x, double nVt, double Is, double R, bool unitLoad)
{
    const double series = unitLoad ? 1.0 + R : R;
    auto excess = [&](double t) { return nVt * t + series * Is * std::expm1(t) - x; };
    double lo = -800.0;
    double hi = 800.0;
    if (x > 0.0)
    {
        lo = 0.0;
        hi = x / nVt;
    }
    else
    {
        hi = 0.0;
    }
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (excess(mid) < 0.0)
            lo = mid;
        else
            hi = mid;
    }
    return Is * std::expm1(0.5 * (lo + hi));
}
