#pragma once

#include "FilterDesignSettings.h"
#include "OversamplingConfiguration.h"

#include "worker/DesignMailbox.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Designs oversampling configurations on a thread of its own, so the audio
// thread never plans an FFT, designs a filter or allocates. The audio thread
// states which configuration it wants, picks up finished ones and hands back
// those it no longer uses; all three calls are wait-free. The worker sleeps
// until asked, builds the newest wish only (a slider swept from 1 to 16
// designs at most a few of the factors in between) and frees what was handed
// back; destroying the designer cancels a design that runs.
class OversamplingDesigner
{
public:
    explicit OversamplingDesigner(const FilterSpec& spec);
    ~OversamplingDesigner();

    OversamplingDesigner(const OversamplingDesigner&) = delete;
    OversamplingDesigner& operator=(const OversamplingDesigner&) = delete;

    // Audio thread: design this one next (replaces any earlier wish; the
    // wish standing already changes nothing, so it may be stated every block).
    // division: the power amp's (OversamplingConfiguration).
    void request(int factor, std::uint64_t hostRate, std::uint64_t blockSize, int division = 1);

    // Audio thread: a finished configuration, or null. The caller owns it until
    // it is handed back through retire. Taking the one wished for fulfils the
    // wish: the same configuration wished for again later is designed anew.
    OversamplingConfiguration* takeFinished();

    // Audio thread: why the wish standing now cannot be designed (a fixed
    // message: a host rate outside minimumHostRate..maximumHostRate, or a spec
    // that makes no filter; see DesignRefusal.h), or null while it can be or is
    // still waiting. A refused wish never yields a configuration and is not
    // tried again; the caller keeps to the host rate (factor 1) while it stands.
    const char* refusal() const;

    // Audio thread: a configuration that is no longer used; the worker frees it.
    void retire(OversamplingConfiguration* configuration) { mailbox.retire(configuration); }

    // Drops the wish and everything finished or handed back, and cancels a
    // design that runs (a thread that may block: prepare, the destructor).
    void clear();

    // Configurations built so far (for tests).
    int designsCompleted() const { return mailbox.designsCompleted(); }

private:
    static std::uint64_t pack(int factor, std::uint64_t hostRate, std::uint64_t blockSize, int division);
    std::unique_ptr<OversamplingConfiguration> design(std::uint64_t wish, const DesignCancel& cancel);

    FilterSpec spec;
    // factor (8 bits) | division (2 bits: 1, 2, 4) | block size (22 bits) | host rate (32 bits, saturated,
    // so that a rate too large to hold is refused rather than wrapped); 0 = no wish.
    std::atomic<std::uint64_t> wish{0};
    // The last wish the worker refused and why (the message is stored first).
    std::atomic<std::uint64_t> refused{0};
    std::atomic<const char*> refusedBecause{nullptr};
    // Last: its worker stops before the members its designs use go away.
    DesignMailbox<std::uint64_t, OversamplingConfiguration> mailbox;
};
