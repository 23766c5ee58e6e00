/*
 * Multiplies two packed spectra bin by bin, either overwriting the output or summing into it, the
 * latter letting several products collect in one buffer.
 */
#include "PackedMultiply.h"

void packedMultiply(const double* a, const double* b, double* out, std::size_t m)
{
    out[0] = a[0] * b[0];
    out[1] = a[1] * b[1];
    for (std::size_t k = 1; k < m; ++k)
    {
        // Both factors are read into locals before out is written, so out may be a or b.
        const double ar = a[2 * k], ai = a[2 * k + 1];
        const double br = b[2 * k], bi = b[2 * k + 1];
        out[2 * k] = ar * br - ai * bi;
        out[2 * k + 1] = ar * bi + ai * br;
    }
}

void packedMultiplyAccumulate(const double* a, const double* b, double* out, std::size_t m)
{
    out[0] += a[0] * b[0];
    out[1] += a[1] * b[1];
    for (std::size_t k = 1; k < m; ++k)
    {
        const double ar = a[2 * k], ai = a[2 * k + 1];
        const double br = b[2 * k], bi = b[2 * k + 1];
        out[2 * k] += ar * br - ai * bi;
        out[2 * k + 1] += ar * bi + ai * br;
    }
}
