#include "CabinetDesigner.h"

#include "BuiltInCabinets.h"
#include "ConvolverFilter.h"
#include "ResponseShaping.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <new>
#include <utility>

namespace
{
// The worker looks for work this often: fast enough for a knob, cheap idle.
constexpr auto pollInterval = std::chrono::milliseconds(5);
} // namespace

CabinetDesign::CabinetDesign() = default;
CabinetDesign::~CabinetDesign() = default;

int cabinetCapacity(std::uint32_t hostRate)
{
    return static_cast<int>(std::ceil(maximumCabinetSeconds * hostRate)) + 1;
}

CabinetDesigner::CabinetDesigner()
{
    worker = std::thread([this] { run(); });
}

CabinetDesigner::~CabinetDesigner()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock);
        quit = true;
    }
    wake.notify_all();
    worker.join();
    clear();
}

void CabinetDesigner::setUserResponse(std::shared_ptr<const ImpulseResponse> response, std::uint32_t revision)
{
    std::lock_guard<std::mutex> guard(sourcesLock);
    user = std::move(response);
    userRevision = revision;
}

std::shared_ptr<const ImpulseResponse> CabinetDesigner::builtInResponse(int index, std::uint32_t hostRate)
{
    {
        std::lock_guard<std::mutex> guard(sourcesLock);
        if (builtInRate != hostRate)
        {
            builtIns = {};
            builtInRate = hostRate;
        }
        if (auto kept = builtIns[static_cast<size_t>(index)])
            return kept;
    }
    auto made = std::make_shared<const ImpulseResponse>(builtInCabinetResponse(index, hostRate));
    std::lock_guard<std::mutex> guard(sourcesLock);
    if (builtInRate == hostRate)
        builtIns[static_cast<size_t>(index)] = made;
    return made;
}

std::shared_ptr<const ImpulseResponse>
CabinetDesigner::placedResponse(int index, const MicPlacement& placement, std::uint32_t hostRate)
{
    {
        std::lock_guard<std::mutex> guard(sourcesLock);
        if (placed.index == index && placed.hostRate == hostRate && placed.placement == placement)
            return placed.response;
    }
    auto made = std::make_shared<const ImpulseResponse>(builtInCabinetResponse(index, placement, hostRate));
    std::lock_guard<std::mutex> guard(sourcesLock);
    placed = {index, placement, hostRate, made};
    return made;
}

std::unique_ptr<CabinetDesign> CabinetDesigner::design(const CabinetWish& wish)
{
    try
    {
        std::shared_ptr<const ImpulseResponse> source;
        if (wish.source >= 0 && wish.source < builtInCabinetCount())
            source = wish.placement ? placedResponse(wish.source, *wish.placement, wish.hostRate)
                                    : builtInResponse(wish.source, wish.hostRate);
        else
        {
            std::lock_guard<std::mutex> guard(sourcesLock);
            source = user;
        }
        if (source == nullptr)
        {
            // No response loaded: the cabinet passes the amp's output as it is
            // (the cuts still apply).
            auto impulse = std::make_shared<ImpulseResponse>();
            impulse->sampleRate = wish.hostRate;
            impulse->channels = {std::vector<float>{1.0f}};
            source = std::move(impulse);
        }
        const ImpulseResponse shaped = prepareCabinetResponse(*source, wish.hostRate, wish.lowCutHz,
                                                              wish.highCutHz, maximumCabinetSeconds);
        auto d = std::make_unique<CabinetDesign>();
        d->builtFor = wish;
        d->channels = shaped.channelCount();
        d->length = shaped.length();
        const ConvolverLayout layout = ConvolverLayout::forTaps(cabinetCapacity(wish.hostRate));
        for (int c = 0; c < d->channels; ++c)
            d->filters[static_cast<size_t>(c)] = std::make_unique<ConvolverFilter>(
                layout, shaped.channels[static_cast<size_t>(c)].data(), d->length);
        return d;
    }
    catch (const std::exception&)
    {
        // Out of memory, or a rate no cabinet is made for: no design (the
        // cabinet then passes the amp's output).
        return nullptr;
    }
}

void CabinetDesigner::request(const CabinetWish& wish)
{
    const std::uint32_t s = wishSequence.load(std::memory_order_relaxed);
    wishSequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    wishSource.store(wish.source, std::memory_order_relaxed);
    wishLowCut.store(wish.lowCutHz, std::memory_order_relaxed);
    wishHighCut.store(wish.highCutHz, std::memory_order_relaxed);
    wishRate.store(wish.hostRate, std::memory_order_relaxed);
    wishRevision.store(wish.userRevision, std::memory_order_relaxed);
    const MicPlacement mic = wish.placement.value_or(MicPlacement{});
    wishPlaced.store(wish.placement.has_value(), std::memory_order_relaxed);
    wishMicPosition.store(mic.position, std::memory_order_relaxed);
    wishMicDistance.store(mic.distance, std::memory_order_relaxed);
    wishMicAngle.store(mic.angle, std::memory_order_relaxed);
    wishMicrophone.store(static_cast<int>(mic.microphone), std::memory_order_relaxed);
    wishSequence.store(s + 2, std::memory_order_release);
}

CabinetDesign* CabinetDesigner::takeFinished()
{
    if (finished.load(std::memory_order_relaxed) == nullptr)
        return nullptr;
    return finished.exchange(nullptr, std::memory_order_acq_rel);
}

void CabinetDesigner::retire(CabinetDesign* design)
{
    const auto place = [this](CabinetDesign* d)
    {
        for (auto& slot : retired)
        {
            CabinetDesign* empty = nullptr;
            if (slot.compare_exchange_strong(empty, d, std::memory_order_release, std::memory_order_relaxed))
                return true;
        }
        return false;
    };
    for (auto& waiting : overflow)
        if (waiting != nullptr && place(waiting))
            waiting = nullptr;
    if (design == nullptr || place(design))
        return;
    for (auto& waiting : overflow)
        if (waiting == nullptr)
        {
            waiting = design;
            return;
        }
    // Thirty-two designs waiting for a worker that has not run for that
    // long: the audio thread stays off the heap and lets this one go.
}

void CabinetDesigner::freeRetired()
{
    for (auto& slot : retired)
        delete slot.exchange(nullptr, std::memory_order_acquire);
}

void CabinetDesigner::clear()
{
    wishRate.store(0, std::memory_order_release);
    delete finished.exchange(nullptr, std::memory_order_acq_rel);
    freeRetired();
    for (auto& waiting : overflow)
        delete std::exchange(waiting, nullptr);
}

void CabinetDesigner::run()
{
    std::uint32_t builtSequence = 0; // each request is new work, even for a wish built before
    std::unique_lock<std::mutex> lock(wakeLock);
    while (!quit)
    {
        lock.unlock();
        freeRetired();
        // The wish, read until no write ran across the read.
        CabinetWish w;
        std::uint32_t sequence = 0;
        for (;;)
        {
            const std::uint32_t before = wishSequence.load(std::memory_order_acquire);
            w.source = wishSource.load(std::memory_order_relaxed);
            w.lowCutHz = wishLowCut.load(std::memory_order_relaxed);
            w.highCutHz = wishHighCut.load(std::memory_order_relaxed);
            w.hostRate = wishRate.load(std::memory_order_relaxed);
            w.userRevision = wishRevision.load(std::memory_order_relaxed);
            w.placement.reset();
            if (wishPlaced.load(std::memory_order_relaxed))
            {
                MicPlacement mic;
                mic.position = wishMicPosition.load(std::memory_order_relaxed);
                mic.distance = wishMicDistance.load(std::memory_order_relaxed);
                mic.angle = wishMicAngle.load(std::memory_order_relaxed);
                mic.microphone = static_cast<MicrophoneKind>(wishMicrophone.load(std::memory_order_relaxed));
                w.placement = mic;
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && wishSequence.load(std::memory_order_relaxed) == before)
            {
                sequence = before;
                break;
            }
            std::this_thread::yield();
        }
        if (w.hostRate != 0 && sequence != builtSequence)
        {
            if (auto d = design(w))
            {
                delete finished.exchange(d.release(), std::memory_order_acq_rel);
                completed.fetch_add(1);
            }
        }
        builtSequence = sequence; // a failed design is not retried until the next wish
        lock.lock();
        if (!quit)
            wake.wait_for(lock, pollInterval, [this] { return quit; });
    }
}
