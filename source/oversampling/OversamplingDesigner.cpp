#include "OversamplingDesigner.h"

#include "DesignRefusal.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

namespace
{
// The worker looks for work this often; a wish waits at most this long
// before its design starts. Fast enough for a slider, cheap when idle.
constexpr auto pollInterval = std::chrono::milliseconds(10);
// After a failed allocation the same wish is retried this much later.
constexpr auto retryInterval = std::chrono::milliseconds(200);
} // namespace

OversamplingDesigner::OversamplingDesigner(const FilterSpec& designSpec) : spec(designSpec)
{
    worker = std::thread([this] { run(); });
}

OversamplingDesigner::~OversamplingDesigner()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock);
        quit = true;
    }
    wake.notify_all();
    worker.join();
    clear();
}

std::uint64_t OversamplingDesigner::pack(int factor, std::uint64_t hostRate, std::uint64_t blockSize)
{
    return (static_cast<std::uint64_t>(factor & 0xFF) << 56) | ((blockSize & 0xFFFFFF) << 32) |
           std::min<std::uint64_t>(hostRate, 0xFFFFFFFF);
}

void OversamplingDesigner::request(int factor, std::uint64_t hostRate, std::uint64_t blockSize)
{
    wish.store(pack(factor, hostRate, blockSize), std::memory_order_release);
}

OversamplingConfiguration* OversamplingDesigner::takeFinished()
{
    if (finished.load(std::memory_order_relaxed) == nullptr)
        return nullptr;
    OversamplingConfiguration* c = finished.exchange(nullptr, std::memory_order_acq_rel);
    if (c != nullptr)
    {
        std::uint64_t fulfilled = pack(c->factor, c->hostRate, c->blockSize);
        wish.compare_exchange_strong(fulfilled, 0, std::memory_order_acq_rel);
    }
    return c;
}

const char* OversamplingDesigner::refusal() const
{
    const std::uint64_t w = wish.load(std::memory_order_acquire);
    if (w == 0 || refused.load(std::memory_order_acquire) != w)
        return nullptr;
    return refusedBecause.load(std::memory_order_relaxed);
}

void OversamplingDesigner::retire(OversamplingConfiguration* configuration)
{
    const auto place = [this](OversamplingConfiguration* c)
    {
        for (auto& slot : retired)
        {
            OversamplingConfiguration* empty = nullptr;
            if (slot.compare_exchange_strong(empty, c, std::memory_order_release, std::memory_order_relaxed))
                return true;
        }
        return false;
    };
    for (auto& waiting : overflow)
        if (waiting != nullptr && place(waiting))
            waiting = nullptr;
    if (configuration == nullptr || place(configuration))
        return;
    for (auto& waiting : overflow)
        if (waiting == nullptr)
        {
            waiting = configuration;
            return;
        }
    // Thirty-two configurations waiting for a worker that has not run for
    // that long: keep the audio thread free of the heap and let this one go.
}

void OversamplingDesigner::freeRetired()
{
    for (auto& slot : retired)
        delete slot.exchange(nullptr, std::memory_order_acquire);
}

void OversamplingDesigner::clear()
{
    wish.store(0, std::memory_order_release);
    delete finished.exchange(nullptr, std::memory_order_acq_rel);
    freeRetired();
    for (auto& waiting : overflow)
        delete std::exchange(waiting, nullptr);
}

void OversamplingDesigner::run()
{
    std::uint64_t built = 0;
    auto nextAttempt = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(wakeLock);
    while (!quit)
    {
        lock.unlock();
        freeRetired();
        const std::uint64_t w = wish.load(std::memory_order_acquire);
        if (w == 0)
            built = 0; // fulfilled or dropped: the same wish later is a new one
        if (w != 0 && w != built && std::chrono::steady_clock::now() >= nextAttempt)
        {
            const int factor = static_cast<int>(w >> 56);
            const std::uint64_t block = (w >> 32) & 0xFFFFFF;
            const std::uint64_t rate = w & 0xFFFFFFFF;
            try
            {
                auto c = buildOversamplingConfiguration(spec, factor, rate, block);
                delete finished.exchange(c.release(), std::memory_order_acq_rel);
                built = w;
                completed.fetch_add(1);
            }
            catch (const DesignRefused&)
            {
                // designProblem's messages are fixed strings: the pointer stays valid.
                const char* why = designProblem(spec, static_cast<double>(rate));
                refusedBecause.store(why != nullptr ? why : "no filter design", std::memory_order_relaxed);
                refused.store(w, std::memory_order_release);
                built = w;
            }
            catch (const std::bad_alloc&)
            {
                nextAttempt = std::chrono::steady_clock::now() + retryInterval;
            }
        }
        lock.lock();
        // A new wish that arrived during a build is taken at once; otherwise
        // look again at the next poll.
        const std::uint64_t now = wish.load(std::memory_order_relaxed);
        if (now == 0 || now == built || std::chrono::steady_clock::now() < nextAttempt)
            wake.wait_for(lock, pollInterval, [this] { return quit; });
    }
}
