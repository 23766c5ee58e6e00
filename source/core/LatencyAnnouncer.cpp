#include "LatencyAnnouncer.h"

LatencyAnnouncer* LatencyAnnouncer::start(std::function<void()> announce)
{
    auto* announcer = new LatencyAnnouncer(std::move(announce));
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        announcer->startTimerHz(30);
    return announcer;
}

void LatencyAnnouncer::announceNow()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (announce)
        announce();
}

void LatencyAnnouncer::release(LatencyAnnouncer* announcer)
{
    if (announcer == nullptr)
        return;
    announcer->stopTimer(); // no new callback is picked after this
    {
        // Waits for an announcement under way; a callback picked before the
        // stop finds nothing to call.
        const std::lock_guard<std::mutex> guard(announcer->lock);
        announcer->announce = nullptr;
    }
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        delete announcer; // no callback can be running beside us
        return;
    }
    // Deleted by the message thread once it has finished what it was doing
    // (a callback already picked runs before this message). If the loop no
    // longer takes messages, the few bytes stay rather than risk a callback
    // on a deleted timer.
    juce::MessageManager::callAsync([announcer] { delete announcer; });
}
