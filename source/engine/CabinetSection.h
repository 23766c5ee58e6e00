#pragma once

#include "LinearRamp.h"

#include "cabinet/CabinetDesigner.h"
#include "cabinet/PartitionedConvolver.h"

#include <array>
#include <cstdint>
#include <vector>

// The loudspeaker cabinet after the power amp: one zero-latency convolver per
// side at the host rate, the designs they play, and the fades between them.
//
// Control follows the processor's tick grid: at a tick the owner states what
// should play (tick); the section queues what changes at that sample, and
// process, run over the piece once the amp's output is there, carries the
// queued changes out at their samples. So the cabinet changes at the same
// host sample however the host cuts its blocks. A new design crossfades in
// over crossfadeSeconds with its output exact from the first sample (the
// convolver recomputes what is in flight); "Cab On" fades between the amp's
// output and the cabinet. While the cabinet is off and its fade is over,
// nothing is convolved: the output is the amp's, sample for sample.
class CabinetSection
{
public:
    static constexpr double crossfadeSeconds = 0.030;
    static constexpr double switchSeconds = 0.030;
    // A second side that starts beside the first fades from the first's
    // output into its own over 40 ms (a new processing path warms up as long
    // before it is heard, so the sides still carry the same signal then).
    static constexpr double joinSeconds = 0.040;

    CabinetSection() = default;
    ~CabinetSection();
    CabinetSection(const CabinetSection&) = delete;
    CabinetSection& operator=(const CabinetSection&) = delete;

    CabinetDesigner& designer() { return cabinetDesigner; }
    const CabinetDesigner& designer() const { return cabinetDesigner; }

    // Not real-time: sizes everything for the host rate and pieces of
    // maxPiece samples, and plays the wish at once (designed here).
    void prepare(std::uint32_t hostRate, int maxPiece, const CabinetWish& wish, bool on);

    // Audio thread, at a control tick `offset` samples into the coming piece.
    // offline: a design may be built here (no deadline), so a render is the
    // same every time.
    // atOnce: "Cab On" takes effect without its fade (a restored state).
    void tick(int offset, const CabinetWish& wish, bool on, bool offline, bool atOnce = false);

    // Audio thread: the piece's `count` samples of the n output channels, in
    // place. sourceChannel: in the mono modes the channel the amp ran on (the
    // others hold copies of it); -1 when every channel ran its own amp.
    void process(float* const* channels, int n, int sourceChannel, int count);

    bool isOn() const { return onDecided; }
    bool isConvolving() const { return mix.value != 0.0 || mix.moving() || mix.target != 0.0; }
    const CabinetDesign* playingDesign() const { return playing; }
    // The wish the section last installed or is about to install.
    const CabinetWish& installedWish() const { return decided; }

private:
    enum class EventType : std::uint8_t
    {
        install,
        switchOn,
        switchOff
    };
    struct Event
    {
        int offset;
        EventType type;
        CabinetDesign* design;
        bool atOnce;
    };

    bool queue(int offset, EventType type, CabinetDesign* design = nullptr, bool atOnce = false);
    void stopSide(int side);
    void dropDesigns();
    void apply(const Event& event);
    void convolveSegment(float* const* channels, int n, int sourceChannel, int begin, int end);

    CabinetDesigner cabinetDesigner;
    std::array<PartitionedConvolver, 2> convolvers;
    std::array<std::vector<float>, 2> wet;
    CabinetDesign* playing = nullptr;  // the design heard (or fading in)
    CabinetDesign* previous = nullptr; // the design fading out
    std::array<bool, 2> sideRunning{}; // the second side's convolver idles until a side needs it

    std::array<Event, 8> events{};
    int eventCount = 0;

    std::uint32_t rate = 44100;
    int crossfade = 1323;
    int switchFade = 1323;
    std::int64_t now = 0;       // host samples processed since prepare
    std::int64_t busyUntil = 0; // no new design before this host sample
    CabinetWish decided;        // installed or queued for installation
    CabinetWish requested;      // last wish handed to the worker
    bool onDecided = false;
    LinearRamp mix;            // 0 the amp's output, 1 the cabinet
    LinearRamp join{1.0, 1.0}; // weight of the second side's own output after it starts beside the first
    int joinLength = 1764;
};
