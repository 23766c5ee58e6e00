#pragma once

#include <cstddef>

// Products of packed half spectra (layout in TRDFT.h), m = n/2: the real DC
// and Nyquist terms multiply as reals, bins 1..m-1 as complex numbers. out may
// be a third buffer or alias either factor.
void packedMultiply(const double* a, const double* b, double* out, std::size_t m);

// As packedMultiply, adding each product to out.
void packedMultiplyAccumulate(const double* a, const double* b, double* out, std::size_t m);
