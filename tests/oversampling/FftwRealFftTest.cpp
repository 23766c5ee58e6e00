#include "oversampling/FftwRealFft.h"
#include "oversampling/TRDFT.h"

#include "RandomSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The packed half spectrum from the other engine.
std::vector<double> radixTwoSpectrum(const std::vector<double>& x)
{
    TRDFT fft(FftEngine::radixTwo);
    fft.setSize(static_cast<std::uint32_t>(x.size()));
    std::copy(x.begin(), x.end(), fft.data.begin());
    fft.transform(1);
    return std::vector<double>(fft.data.begin(), fft.data.end());
}
} // namespace

// Several threads plan, use and destroy engines of different sizes at the
// same moment, as plug-in instances designing their filters on different
// threads do. Every engine must still transform correctly (and, under the
// sanitizers, the planner's shared tables must not be corrupted).
TEST(FftwRealFft, planningFromSeveralThreadsAtOnceGivesWorkingEngines)
{
    const std::vector<std::uint32_t> sizes = {64, 128, 256, 512, 1024, 2048, 4096, 16384};
    std::vector<std::vector<double>> signals, spectra;
    for (std::uint32_t n : sizes)
    {
        signals.push_back(randomSignal(n, n));
        spectra.push_back(radixTwoSpectrum(signals.back()));
    }

    const int threadCount = 8, rounds = 20;
    std::atomic<int> ready{0};
    std::vector<double> worstForward(threadCount, 0.0), worstRoundTrip(threadCount, 0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < threadCount)
                    std::this_thread::yield();
                for (int r = 0; r < rounds; ++r)
                {
                    const std::size_t s = static_cast<std::size_t>(t + r) % sizes.size();
                    const std::uint32_t n = sizes[s];
                    // Every third engine plans by measurement, the slow path through the planner.
                    FftwRealFft engine(r % 3 == 0 ? FftwRealFft::Effort::measure
                                                  : FftwRealFft::Effort::estimate);
                    engine.setSize(n);
                    TRDFT resized(FftEngine::fftw);
                    resized.setSize(sizes[(s + 3) % sizes.size()]);
                    resized.setSize(n);

                    AlignedBuffer<double> x(n);
                    std::copy(signals[s].begin(), signals[s].end(), x.begin());
                    engine.forward(x.data());
                    std::copy(signals[s].begin(), signals[s].end(), resized.data.begin());
                    resized.transform(1);
                    for (std::uint32_t i = 0; i < n; ++i)
                        worstForward[t] = std::max({worstForward[t], std::fabs(x[i] - spectra[s][i]),
                                                    std::fabs(resized.data[i] - spectra[s][i])});
                    engine.inverse(x.data());
                    for (std::uint32_t i = 0; i < n; ++i)
                        worstRoundTrip[t] = std::max(worstRoundTrip[t], std::fabs(x[i] - signals[s][i]));
                }
            });
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < threadCount; ++t)
    {
        // Two engines' rounding on O(n) sums of unit samples, n <= 16384.
        EXPECT_LT(worstForward[t], 1e-9) << "thread " << t;
        EXPECT_LT(worstRoundTrip[t], 1e-12) << "thread " << t;
    }
}
