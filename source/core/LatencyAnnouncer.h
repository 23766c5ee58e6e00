#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>

// Tells the host of a new latency: a 30 Hz timer on the message thread, and
// prepare, call one announcement function, never two at once (a lock around
// it: both callers are non-real-time, and the framework's announcement writes
// its latency field and notifies the host).
//
// A host may destroy the plug-in off the message thread while the timer's
// callback runs there, and the framework's stopTimer does not wait for it.
// So the owner never deletes an announcer: release() stops it, waits for a
// running announcement, cuts it off from its owner and deletes it on the
// message thread, after any callback already picked by the timer thread.
class LatencyAnnouncer final : private juce::Timer
{
public:
    // Starts the timer when a message loop exists (a command-line tool has
    // none, and nobody to tell).
    static LatencyAnnouncer* start(std::function<void()> announce);

    // From any thread; the announcer goes (null is allowed).
    static void release(LatencyAnnouncer* announcer);

    // Announces now, on the calling thread, under the lock.
    void announceNow();

private:
    explicit LatencyAnnouncer(std::function<void()> a) : announce(std::move(a)) {}
    ~LatencyAnnouncer() override = default;
    void timerCallback() override { announceNow(); }

    std::mutex lock;
    std::function<void()> announce; // empty once released
};
