/*
 * Turns a cabinet wish into convolver filters in two stages, so that changing only the cuts
 * repeats just the second. The first stage fetches a raw response, from a cache where index, host
 * rate and any microphone placement match, from the user's loaded response, or as a unit impulse
 * when there is none. The second shapes it for the wish and builds one filter per channel. The
 * mutex guards the cached pointers only and is released before any response is generated or
 * shaped.
 */
#include "CabinetDesigner.h"

#include "BuiltInCabinets.h"
#include "ConvolverFilter.h"
#include "ResponseShaping.h"

#include <cmath>
#include <exception>
#include <utility>

// Defined here, where ConvolverFilter is complete, because destroying the unique_ptr members needs
// the full type and the header only declares it.
CabinetDesign::CabinetDesign() = default;
CabinetDesign::~CabinetDesign() = default;

int cabinetCapacity(std::uint32_t hostRate)
{
    // At 48000 Hz and 1 s this gives 48000 + 1 = 48001 taps.
    return static_cast<int>(std::ceil(maximumCabinetSeconds * hostRate)) + 1;
}

CabinetDesigner::CabinetDesigner()
    : mailbox([this](const CabinetWish& wish, const DesignCancel& cancel) { return design(wish, cancel); })
{
}

CabinetDesigner::~CabinetDesigner()
{
    mailbox.stop();
}

void CabinetDesigner::setUserResponse(std::shared_ptr<const ImpulseResponse> response, std::uint32_t revision)
{
    std::lock_guard<std::mutex> guard(sourcesLock);
    user = std::move(response);
    userRevision = revision;
}

std::shared_ptr<const ImpulseResponse> CabinetDesigner::builtInResponse(int index, std::uint32_t hostRate,
                                                                        const DesignCancel& cancel)
{
    {
        std::lock_guard<std::mutex> guard(sourcesLock);
        // The cache holds one host rate at a time, so a new rate drops every slot.
        if (builtInRate != hostRate)
        {
            builtIns = {};
            builtInRate = hostRate;
        }
        if (auto kept = builtIns[static_cast<size_t>(index)])
            return kept;
    }
    auto made = std::make_shared<const ImpulseResponse>(builtInCabinetResponse(index, hostRate, cancel));
    std::lock_guard<std::mutex> guard(sourcesLock);
    // The lock was free during generation, so another call may have switched the rate; storing
    // then would file this response under the wrong one. The caller still gets its result.
    if (builtInRate == hostRate)
        builtIns[static_cast<size_t>(index)] = made;
    return made;
}

std::shared_ptr<const ImpulseResponse> CabinetDesigner::placedResponse(int index,
                                                                       const MicPlacement& placement,
                                                                       std::uint32_t hostRate,
                                                                       const DesignCancel& cancel)
{
    {
        std::lock_guard<std::mutex> guard(sourcesLock);
        if (placed.index == index && placed.hostRate == hostRate && placed.placement == placement)
            return placed.response;
    }
    auto made =
        std::make_shared<const ImpulseResponse>(builtInCabinetResponse(index, placement, hostRate, cancel));
    std::lock_guard<std::mutex> guard(sourcesLock);
    // One slot only: a different index, placement or rate replaces it, while earlier holders keep
    // their response through the shared pointer.
    placed = {index, placement, hostRate, made};
    return made;
}

std::unique_ptr<CabinetDesign> CabinetDesigner::design(const CabinetWish& wish, const DesignCancel& cancel)
{
    try
    {
        std::shared_ptr<const ImpulseResponse> source;
        if (wish.source >= 0 && wish.source < builtInCabinetCount())
            source = wish.placement ? placedResponse(wish.source, *wish.placement, wish.hostRate, cancel)
                                    : builtInResponse(wish.source, wish.hostRate, cancel);
        else
        {
            // Copying the pointer under the lock keeps this response alive through shaping even if
            // setUserResponse replaces it meanwhile.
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
                                                              wish.highCutHz, maximumCabinetSeconds, cancel);
        cancel.check();
        auto d = std::make_unique<CabinetDesign>();
        d->builtFor = wish;
        d->channels = shaped.channelCount();
        d->length = shaped.length();
        // Sized by the rate's full capacity, not this response's length, so designs at the same
        // host rate get the same layout.
        const ConvolverLayout layout = ConvolverLayout::forTaps(cabinetCapacity(wish.hostRate));
        for (int c = 0; c < d->channels; ++c)
            d->filters[static_cast<size_t>(c)] = std::make_unique<ConvolverFilter>(
                layout, shaped.channels[static_cast<size_t>(c)].data(), d->length);
        return d;
    }
    catch (const std::exception&)
    {
        // Out of memory, a rate no cabinet is made for, or cancelled: no
        // design (the cabinet then passes the amp's output).
        return nullptr;
    }
}
