#pragma once

#include <cstddef>
#include <random>
#include <vector>

// Seeded white noise in [-1, 1): the same signal for the same seed on every run.
inline std::vector<double> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(rng);
    return x;
}
