#pragma once

// Shape-preserving cubic Hermite interpolation (Fritsch-Carlson derivatives,
// weighted harmonic mean), for table curves given by points rather than a law.
// Each end may take a prescribed derivative to join a neighbouring law with a
// continuous slope; a free end uses the one-sided three-point estimate.

#include <cmath>
#include <vector>

class MonotoneCubic
{
public:
    MonotoneCubic(std::vector<double> xs, std::vector<double> ys, const double* startSlope = nullptr,
                  const double* endSlope = nullptr)
        : x(std::move(xs)), y(std::move(ys)), m(x.size(), 0.0)
    {
        const size_t n = x.size();
        std::vector<double> h(n - 1), d(n - 1);
        for (size_t k = 0; k + 1 < n; ++k)
        {
            h[k] = x[k + 1] - x[k];
            d[k] = (y[k + 1] - y[k]) / h[k];
        }
        for (size_t k = 1; k + 1 < n; ++k)
        {
            if (d[k - 1] * d[k] <= 0.0)
                continue;
            const double w1 = 2.0 * h[k] + h[k - 1];
            const double w2 = h[k] + 2.0 * h[k - 1];
            m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
        }
        m[0] = startSlope != nullptr
                   ? *startSlope
                   : endEstimate(h[0], h.size() > 1 ? h[1] : h[0], d[0], d.size() > 1 ? d[1] : d[0]);
        m[n - 1] = endSlope != nullptr ? *endSlope
                                       : endEstimate(h[n - 2], n > 2 ? h[n - 3] : h[n - 2], d[n - 2],
                                                     n > 2 ? d[n - 3] : d[n - 2]);
    }

    double operator()(double t) const
    {
        size_t k = 0;
        while (k + 2 < x.size() && t > x[k + 1])
            ++k;
        const double hk = x[k + 1] - x[k];
        const double s = (t - x[k]) / hk;
        const double s2 = s * s, s3 = s2 * s;
        return (2 * s3 - 3 * s2 + 1) * y[k] + (s3 - 2 * s2 + s) * hk * m[k] + (-2 * s3 + 3 * s2) * y[k + 1] +
               (s3 - s2) * hk * m[k + 1];
    }

private:
    static double endEstimate(double h0, double h1, double d0, double d1)
    {
        const double e = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (e * d0 <= 0.0)
            return 0.0;
        if (d0 * d1 <= 0.0 && std::fabs(e) > 3.0 * std::fabs(d0))
            return 3.0 * d0;
        return e;
    }

    std::vector<double> x, y, m;
};
