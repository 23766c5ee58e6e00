#include "FollowerBuffer.h"

template <typename T> void FollowerBufferOf<T>::configure(double C, double G, double sampleRate, bool reset)
{
    bias = 6.4;
    biasOut = FollowerTable.evaluate(bias);
    capacitance = C;
    conductance = G;
    cs = sampleRate * C;
    // At rate 0 (provisional coefficients only) a load-free follower would divide by zero.
    invDen = 1.0 / (G + cs + (sampleRate == 0.0 ? 1e-12 : 0.0));
    if (reset)
    {
        uPrev = 0.0;
        y = 0.0;
    }
}

template struct FollowerBufferOf<double>;
