#pragma once

#include "ImpulseResponse.h"
#include "MicPlacement.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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
// those it no longer plays; all three calls are wait-free. The worker builds
// the newest wish only (a cut knob swept designs a few steps on its way) and
// frees what was handed back. The built-in cabinets' raw responses at the
// last host rate are kept, so a cut knob only reshapes.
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
    // render); null only when memory runs out.
    std::unique_ptr<CabinetDesign> design(const CabinetWish& wish);

    // Audio thread: design this one next (replaces any earlier wish).
    void request(const CabinetWish& wish);
    // Audio thread: a finished design, or null; the caller owns it until it
    // hands it back through retire.
    CabinetDesign* takeFinished();
    // Audio thread: a design no longer played; the worker frees it.
    void retire(CabinetDesign* design);

    // Drops the wish and everything finished or handed back (may block:
    // prepare, the destructor).
    void clear();

    int designsCompleted() const { return completed.load(); }

private:
    void run();
    void freeRetired();
    std::shared_ptr<const ImpulseResponse> builtInResponse(int index, std::uint32_t hostRate);
    std::shared_ptr<const ImpulseResponse> placedResponse(int index, const MicPlacement& placement,
                                                          std::uint32_t hostRate);

    // The wish as the audio thread leaves it: a sequence count around the
    // fields (odd while they are written), read by the worker until stable.
    std::atomic<std::uint32_t> wishSequence{0};
    std::atomic<int> wishSource{0};
    std::atomic<float> wishLowCut{20.0f};
    std::atomic<float> wishHighCut{20000.0f};
    std::atomic<std::uint32_t> wishRate{0}; // 0: no wish
    std::atomic<std::uint32_t> wishRevision{0};
    std::atomic<bool> wishPlaced{false};
    std::atomic<double> wishMicPosition{0.0};
    std::atomic<double> wishMicDistance{0.0};
    std::atomic<double> wishMicAngle{0.0};
    std::atomic<int> wishMicrophone{0};

    std::atomic<CabinetDesign*> finished{nullptr};
    std::array<std::atomic<CabinetDesign*>, 16> retired{};
    std::array<CabinetDesign*, 16> overflow{}; // audio thread only
    std::atomic<int> completed{0};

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

    std::mutex wakeLock;
    std::condition_variable wake;
    bool quit = false;
    std::thread worker;
};
