#pragma once

struct fftwf_plan_s;

// FFTW's single-precision real transform of one even size n, out of place, in
// FFTW's interleaved half-spectrum layout: n/2 + 1 complex bins (re, im),
// unnormalised (inverse(forward(x)) = n x).
//
// Plans are made in the constructor, from any thread: FFTW's thread-safe
// planner is switched on before the first plan, so planning and destroying
// plans are serialised by FFTW's lock throughout the process. forward and
// inverse use FFTW's new-array execute, which allocates nothing and may run on
// several threads at once, on any 64-byte aligned arrays. Both may overwrite
// their input.
class FftwFloatPlan
{
public:
    enum class Effort
    {
        estimate, // heuristic plan, microseconds to make
        measure   // timed plan, up to a second per size on first use
    };

    FftwFloatPlan() = default;
    FftwFloatPlan(int n, Effort effort);
    FftwFloatPlan(FftwFloatPlan&& other) noexcept;
    FftwFloatPlan& operator=(FftwFloatPlan&& other) noexcept;
    FftwFloatPlan(const FftwFloatPlan&) = delete;
    FftwFloatPlan& operator=(const FftwFloatPlan&) = delete;
    ~FftwFloatPlan();

    int size() const { return n; }

    // n real samples -> n/2 + 1 complex bins.
    void forward(float* samples, float* bins) const;
    // n/2 + 1 complex bins -> n real samples.
    void inverse(float* bins, float* samples) const;

private:
    void destroy() noexcept;

    int n = 0;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
};
