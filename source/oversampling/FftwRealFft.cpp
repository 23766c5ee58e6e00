#include "FftwRealFft.h"

#include <fftw3.h>
#include <mutex>
#include <new>
#include <utility>

namespace
{
// FFTW's planner shares wisdom and trigonometric tables across the process and
// is not re-entrant; plan creation and destruction race with those of any
// other thread, including threads of other modules loaded into the same
// process that use the same FFTW. The thread-safe switch puts every planner
// call made through this FFTW behind FFTW's own lock, which covers those
// modules too. It must be on before the first plan.
void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once(once, [] { fftw_make_planner_thread_safe(); });
}
} // namespace

FftwRealFft::FftwRealFft(FftwRealFft&& other) noexcept
    : effort(other.effort), n(std::exchange(other.n, 0)),
      forwardPlan(std::exchange(other.forwardPlan, nullptr)),
      inversePlan(std::exchange(other.inversePlan, nullptr)), bins(std::move(other.bins))
{
}

FftwRealFft& FftwRealFft::operator=(FftwRealFft&& other) noexcept
{
    if (this != &other)
    {
        destroyPlans();
        effort = other.effort;
        n = std::exchange(other.n, 0);
        forwardPlan = std::exchange(other.forwardPlan, nullptr);
        inversePlan = std::exchange(other.inversePlan, nullptr);
        bins = std::move(other.bins);
    }
    return *this;
}

FftwRealFft::~FftwRealFft()
{
    destroyPlans();
}

void FftwRealFft::destroyPlans() noexcept
{
    if (forwardPlan != nullptr)
        fftw_destroy_plan(forwardPlan);
    if (inversePlan != nullptr)
        fftw_destroy_plan(inversePlan);
    forwardPlan = nullptr;
    inversePlan = nullptr;
}

void FftwRealFft::setSize(std::uint32_t newSize)
{
    if (newSize == n && forwardPlan != nullptr)
        return;

    // Planning arrays of the same (64-byte) alignment as every array the plans
    // will later run on; a measuring planner overwrites them.
    AlignedBuffer<double> real(newSize);
    AlignedBuffer<double> newBins(2 * (newSize / 2 + 1));
    const int size = static_cast<int>(newSize);
    const unsigned flags = (effort == Effort::measure ? FFTW_MEASURE : FFTW_ESTIMATE) | FFTW_DESTROY_INPUT;
    auto* complexBins = reinterpret_cast<fftw_complex*>(newBins.data());

    makePlannerThreadSafe();
    fftw_plan forwardNew = fftw_plan_dft_r2c_1d(size, real.data(), complexBins, flags);
    fftw_plan inverseNew = fftw_plan_dft_c2r_1d(size, complexBins, real.data(), flags);
    if (forwardNew == nullptr || inverseNew == nullptr)
    {
        if (forwardNew != nullptr)
            fftw_destroy_plan(forwardNew);
        if (inverseNew != nullptr)
            fftw_destroy_plan(inverseNew);
        throw std::bad_alloc();
    }
    destroyPlans();
    forwardPlan = forwardNew;
    inversePlan = inverseNew;
    bins.swap(newBins);
    n = newSize;
}

void FftwRealFft::forward(double* x)
{
    const std::uint32_t m = n / 2;
    fftw_execute_dft_r2c(forwardPlan, x, reinterpret_cast<fftw_complex*>(bins.data()));
    const double* b = bins.data();
    x[0] = b[0];
    x[1] = b[2 * m];
    for (std::uint32_t k = 1; k < m; ++k)
    {
        x[2 * k] = b[2 * k];
        x[2 * k + 1] = -b[2 * k + 1];
    }
}

void FftwRealFft::inverse(double* x)
{
    const std::uint32_t m = n / 2;
    double* b = bins.data();
    b[0] = x[0];
    b[1] = 0.0;
    b[2 * m] = x[1];
    b[2 * m + 1] = 0.0;
    for (std::uint32_t k = 1; k < m; ++k)
    {
        b[2 * k] = x[2 * k];
        b[2 * k + 1] = -x[2 * k + 1];
    }
    fftw_execute_dft_c2r(inversePlan, reinterpret_cast<fftw_complex*>(b), x);
    const double scale = 1.0 / n;
    for (std::uint32_t j = 0; j < n; ++j)
        x[j] *= scale;
}
