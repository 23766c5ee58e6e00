/*
 * Routes sizing and in-place transforms to the engine picked at construction; only that engine
 * gets tables, so setSize must come before the first transform.
 */
#include "TRDFT.h"

void TRDFT::resizeEngine(std::uint32_t n)
{
    if (engine == FftEngine::fftw)
        fftw.setSize(n);
    else
        radixTwo.setSize(n);
}

void TRDFT::transform(int direction)
{
    double* x = data.data();
    if (engine == FftEngine::fftw)
    {
        if (direction >= 0)
            fftw.forward(x);
        else
            fftw.inverse(x);
    }
    else
    {
        if (direction >= 0)
            radixTwo.forward(x);
        else
            radixTwo.inverse(x);
    }
}
