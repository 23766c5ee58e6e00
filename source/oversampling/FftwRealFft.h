#pragma once

#include "AlignedBuffer.h"

#include <cstdint>

struct fftw_plan_s;

// FFTW3's real transforms behind the packed half-spectrum contract of TRDFT.
// FFTW's r2c uses the negative exponent and a (n/2 + 1)-bin complex layout, so
// forward repacks into the positive-sine packed layout (imaginary parts
// negated, Nyquist real in slot 1) and inverse does the reverse before c2r.
// Plans are made in setSize, from any thread: FFTW's thread-safe planner is
// switched on before the first plan, so planning and destroying plans are
// serialised by FFTW's lock throughout the process. forward and inverse use
// FFTW's new-array execute, which allocates nothing, is safe on any 64-byte
// aligned buffer and may run on several threads at once.
class FftwRealFft
{
public:
    enum class Effort
    {
        estimate, // heuristic plan, microseconds to make
        measure   // timed plan, milliseconds on first use of a size
    };

    explicit FftwRealFft(Effort effort = Effort::estimate) : effort(effort) {}
    FftwRealFft(FftwRealFft&& other) noexcept;
    FftwRealFft& operator=(FftwRealFft&& other) noexcept;
    FftwRealFft(const FftwRealFft&) = delete;
    FftwRealFft& operator=(const FftwRealFft&) = delete;
    ~FftwRealFft();

    void setSize(std::uint32_t n);
    void forward(double* x);
    void inverse(double* x);

private:
    void destroyPlans() noexcept;

    Effort effort;
    std::uint32_t n = 0;
    fftw_plan_s* forwardPlan = nullptr;
    fftw_plan_s* inversePlan = nullptr;
    AlignedBuffer<double> bins; // n/2 + 1 complex values, FFTW's layout
};
