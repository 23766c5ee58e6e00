#pragma once

#include "ImpulseResponse.h"
#include "MicPlacement.h"

#include "worker/DesignMailbox.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class ConvolverFilter;

// What the cabinet plays: a built-in cabinet or the user's response, the two
// cuts, at a host rate (the convolution runs at the host rate). The user's
// response is named by its revision, so a newly loaded file is a new wish.
struct CabinetWish
{
    int source = 0;             // built-in cabinet index; builtInCabinetCount() for the user's response
    float lowCutHz = 20.0f;     // 20 = off
    float highCutHz = 20000.0f; // 20000 = off
    std::uint32_t hostRate = 44100;
    std::uint32_t userRevision = 0;
    // A built-in cabinet with its microphone moved; none: as it is built.
    std::optional<MicPlacement> placement;

    bool operator==(const CabinetWish& o) const
    {
        return source == o.source && lowCutHz == o.lowCutHz && highCutHz == o.highCutHz &&
               hostRate == o.hostRate && userRevision == o.userRevision && placement == o.placement;
    }
    bool operator!=(const CabinetWish& o) const { return !(*this == o); }
};

// A response ready for the convolvers: one filter per side (a mono response
// serves both sides with the same filter).
struct CabinetDesign
{
    CabinetWish builtFor;
    int channels = 1;
    int length = 0; // taps at the host rate
    std::array<std::unique_ptr<ConvolverFilter>, 2> filters;

    CabinetDesign();
    ~CabinetDesign();
    const ConvolverFilter* filterFor(int side) const
    {
        return filters[static_cast<size_t>(side < channels ? side : 0)].get();
    }
};

// Longest response the cabinet plays (s): longer ones are cut with a fade.
constexpr double maximumCabinetSeconds = 1.0;
// The convolvers' capacity for a host rate: a full-length response.
int cabinetCapacity(std::uint32_t hostRate);

// Designs cabinet responses on a thread of its own (generate or resample,
// shape, normalise, transform), so the audio thread never does any of it.
// The audio thread states its wish, picks up finished designs and hands back
// those it no longer plays; all three calls are wait-free. The worker sleeps
// until asked, builds the newest wish only (a cut knob swept designs a few
// steps on its way) and frees what was handed back; destroying the designer
// cancels a design that runs (hundreds of milliseconds at 768 kHz). The
// built-in cabinets' raw responses at the last host rate are kept, so a cut
// knob only reshapes.
class CabinetDesigner
{
public:
    CabinetDesigner();
    ~CabinetDesigner();
    CabinetDesigner(const CabinetDesigner&) = delete;
    CabinetDesigner& operator=(const CabinetDesigner&) = delete;

    // Any thread but the audio thread: the user's response (at its own rate,
    // already checked) and its revision; null when none is loaded (the
    // cabinet then passes the power amp's output unchanged).
    void setUserResponse(std::shared_ptr<const ImpulseResponse> response, std::uint32_t revision);

    // The design for a wish, built on the calling thread (prepare, an offline
    // render); null only when memory runs out or cancel is requested.
    std::unique_ptr<CabinetDesign> design(const CabinetWish& wish, const DesignCancel& cancel = {});

    // Audio thread: design this one next (replaces any earlier wish; each
    // request is new work, even for a wish built before).
    void request(const CabinetWish& wish) { mailbox.post(wish); }
    // Audio thread: a finished design, or null; the caller owns it until it
    // hands it back through retire.
    CabinetDesign* takeFinished() { return mailbox.takeFinished(); }
    // Audio thread: a design no longer played; the worker frees it.
    void retire(CabinetDesign* design) { mailbox.retire(design); }

    // Drops the wish and everything finished or handed back, and cancels a
    // design that runs (may block: prepare, the destructor).
    void clear() { mailbox.clear(); }

    int designsCompleted() const { return mailbox.designsCompleted(); }

private:
    std::shared_ptr<const ImpulseResponse> builtInResponse(int index, std::uint32_t hostRate,
                                                           const DesignCancel& cancel);
    std::shared_ptr<const ImpulseResponse> placedResponse(int index, const MicPlacement& placement,
                                                          std::uint32_t hostRate, const DesignCancel& cancel);

    std::mutex sourcesLock; // worker and message thread, never the audio thread
    std::shared_ptr<const ImpulseResponse> user;
    std::uint32_t userRevision = 0;
    std::uint32_t builtInRate = 0;
    std::array<std::shared_ptr<const ImpulseResponse>, 8> builtIns;
    // The last cabinet designed with its microphone moved, so a cut knob
    // turned then only reshapes it.
    struct Placed
    {
        int index = -1;
        MicPlacement placement;
        std::uint32_t hostRate = 0;
        std::shared_ptr<const ImpulseResponse> response;
    } placed;

    // Last: its worker stops before the members its designs use go away.
    DesignMailbox<CabinetWish, CabinetDesign> mailbox;
};
