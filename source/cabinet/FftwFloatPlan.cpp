#include "FftwFloatPlan.h"

#include "oversampling/AlignedBuffer.h"

#include <fftw3.h>
#include <mutex>
#include <new>
#include <utility>

namespace
{
// FFTW's planner shares wisdom and trigonometric tables across the process and
// is not re-entrant: filters are planned on a worker while the audio thread
// runs its plans, and other modules of the process may plan at any time. The
// thread-safe switch puts every planner call of this FFTW behind FFTW's own
// lock. It must be on before the first plan.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}
} // namespace

FftwFloatPlan::FftwFloatPlan(int size, Effort effort)
{
    // Planning arrays with the 64-byte alignment of every array the plans will
    // later run on; a measuring planner overwrites them.
    AlignedBuffer<float> real(static_cast<std::size_t>(size));
    AlignedBuffer<float> bins(static_cast<std::size_t>(size + 2));
    auto* complexBins = reinterpret_cast<fftwf_complex*>(bins.data());
    const unsigned flags = (effort == Effort::measure ? FFTW_MEASURE : FFTW_ESTIMATE) | FFTW_DESTROY_INPUT;

    makePlannerThreadSafe();
    forwardPlan = fftwf_plan_dft_r2c_1d(size, real.data(), complexBins, flags);
    inversePlan = fftwf_plan_dft_c2r_1d(size, complexBins, real.data(), flags);
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        destroy();
        throw std::bad_alloc();
    }
    n = size;
}

FftwFloatPlan::FftwFloatPlan(FftwFloatPlan&& other) noexcept
    : n(std::exchange(other.n, 0)), forwardPlan(std::exchange(other.forwardPlan, nullptr)),
      inversePlan(std::exchange(other.inversePlan, nullptr))
{
}

FftwFloatPlan& FftwFloatPlan::operator=(FftwFloatPlan&& other) noexcept
{
    if (this != &other)
    {
        destroy();
        n = std::exchange(other.n, 0);
        forwardPlan = std::exchange(other.forwardPlan, nullptr);
        inversePlan = std::exchange(other.inversePlan, nullptr);
    }
    return *this;
}

FftwFloatPlan::~FftwFloatPlan()
{
    destroy();
}

void FftwFloatPlan::destroy() noexcept
{
    if (forwardPlan != nullptr || inversePlan != nullptr)
        makePlannerThreadSafe();
    if (forwardPlan != nullptr)
        fftwf_destroy_plan(forwardPlan);
    if (inversePlan != nullptr)
        fftwf_destroy_plan(inversePlan);
    forwardPlan = nullptr;
    inversePlan = nullptr;
    n = 0;
}

void FftwFloatPlan::forward(float* samples, float* bins) const
{
    fftwf_execute_dft_r2c(forwardPlan, samples, reinterpret_cast<fftwf_complex*>(bins));
}

void FftwFloatPlan::inverse(float* bins, float* samples) const
{
    fftwf_execute_dft_c2r(inversePlan, reinterpret_cast<fftwf_complex*>(bins), samples);
}
