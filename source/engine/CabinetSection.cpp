#include "CabinetSection.h"

#include <algorithm>
#include <cmath>
#include <utility>

void CabinetSection::prepare(std::uint32_t hostRate, int maxPiece, const CabinetWish& wish, bool on)
{
    rate = std::max<std::uint32_t>(1, hostRate);
    crossfade = std::max(1, static_cast<int>(std::lround(crossfadeSeconds * rate)));
    switchFade = std::max(1, static_cast<int>(std::lround(switchSeconds * rate)));
    joinLength = std::max(1, static_cast<int>(std::lround(joinSeconds * rate)));
    join.jumpTo(1.0);
    for (auto& c : convolvers)
        c.prepare(cabinetCapacity(rate)); // drops the filters it played
    for (auto& w : wet)
        w.assign(static_cast<size_t>(std::max(1, maxPiece)), 0.0f);

    // Nothing plays now: every design goes, the wish is built here.
    dropDesigns();
    cabinetDesigner.clear();

    playing = cabinetDesigner.design(wish).release();
    for (int side = 0; side < 2; ++side)
    {
        auto& c = convolvers[static_cast<size_t>(side)];
        c.install(playing != nullptr ? playing->filterFor(side) : nullptr, 0);
        c.takeRetired();
    }
    sideRunning = {};
    decided = requested = wish;
    if (playing == nullptr)
        decided.hostRate = requested.hostRate = 0; // tried again at the ticks
    now = busyUntil = 0;
    onDecided = on;
    mix.jumpTo(on ? 1.0 : 0.0);
}

CabinetSection::~CabinetSection()
{
    dropDesigns();
}

// Not real-time: the designs the section owns (playing, fading out, queued).
void CabinetSection::dropDesigns()
{
    delete std::exchange(playing, nullptr);
    delete std::exchange(previous, nullptr);
    for (int i = 0; i < eventCount; ++i)
        if (events[static_cast<size_t>(i)].type == EventType::install)
            delete events[static_cast<size_t>(i)].design;
    eventCount = 0;
}

bool CabinetSection::queue(int offset, EventType type, CabinetDesign* design, bool atOnce)
{
    if (eventCount == static_cast<int>(events.size()))
        return false;
    events[static_cast<size_t>(eventCount++)] = {offset, type, design, atOnce};
    return true;
}

void CabinetSection::tick(int offset, const CabinetWish& wish, bool on, bool offline, bool atOnce)
{
    if ((on != onDecided || atOnce) &&
        queue(offset, on ? EventType::switchOn : EventType::switchOff, nullptr, atOnce))
        onDecided = on;

    // A new design only when the last crossfade is over; the newest wish
    // wins, the ones in between are never built.
    if (wish == decided || now + offset < busyUntil)
        return;
    CabinetDesign* design = nullptr;
    if (offline)
        design = cabinetDesigner.design(wish).release();
    else
    {
        if (wish != requested)
        {
            cabinetDesigner.request(wish);
            requested = wish;
        }
        design = cabinetDesigner.takeFinished();
        if (design != nullptr && design->builtFor != wish)
        {
            cabinetDesigner.retire(design); // outdated by a newer wish meanwhile
            design = nullptr;
        }
    }
    if (design == nullptr)
        return;
    if (!queue(offset, EventType::install, design))
    {
        if (offline)
            delete design;
        else
            cabinetDesigner.retire(design);
        requested.hostRate = 0; // asked again at the next tick, not left waiting for a design dropped here
        return;
    }
    decided = wish;
    requested = wish;
    busyUntil = now + offset + crossfade + 1;
}

void CabinetSection::apply(const Event& event)
{
    switch (event.type)
    {
    case EventType::switchOn:
        // From silence the convolvers start afresh: their history is from
        // before the cabinet was switched off.
        if (mix.value == 0.0 && !mix.moving())
            for (auto& c : convolvers)
                c.reset();
        if (event.atOnce)
            mix.jumpTo(1.0);
        else
            mix.glideTo(1.0, switchFade);
        break;
    case EventType::switchOff:
        if (event.atOnce)
            mix.jumpTo(0.0);
        else
            mix.glideTo(0.0, switchFade);
        break;
    case EventType::install:
    {
        // A side that plays crossfades; one that does not switches at once
        // (it starts afresh before it next plays).
        bool installed = true;
        for (int side = 0; side < 2; ++side)
        {
            auto& c = convolvers[static_cast<size_t>(side)];
            c.takeRetired();
            const bool heard = isConvolving() && sideRunning[static_cast<size_t>(side)];
            installed = c.install(event.design->filterFor(side), heard ? crossfade : 0) && installed;
            c.takeRetired();
        }
        if (!installed)
        {
            // A fade still ran somewhere: every side goes back to the playing
            // design at once, and the wish is built again.
            for (int side = 0; side < 2; ++side)
            {
                auto& c = convolvers[static_cast<size_t>(side)];
                c.reset();
                c.takeRetired();
                c.install(playing != nullptr ? playing->filterFor(side) : nullptr, 0);
                c.takeRetired();
            }
            cabinetDesigner.retire(event.design);
            decided.hostRate = requested.hostRate = 0;
            break;
        }
        // No fade ran, so nothing refers to the design before the playing one.
        if (previous != nullptr)
            cabinetDesigner.retire(previous);
        previous = playing;
        playing = event.design;
        break;
    }
    }
}

void CabinetSection::convolveSegment(float* const* channels, int n, int sourceChannel, int begin, int end)
{
    const int count = end - begin;
    if (count <= 0)
        return;
    const bool stereoResponse = playing != nullptr && playing->channels == 2;
    // Sides that need their own convolution: a stereo response always gives
    // each side its own; a mono one only when the sides differ.
    const int sides = n < 2 ? 1 : (stereoResponse || sourceChannel < 0 ? 2 : 1);
    const bool firstWasRunning = sideRunning[0];
    for (int side = 0; side < sides; ++side)
    {
        auto& c = convolvers[static_cast<size_t>(side)];
        if (!sideRunning[static_cast<size_t>(side)])
        {
            c.reset(); // idle until now: its history is stale
            sideRunning[static_cast<size_t>(side)] = true;
            // The second side starting beside the first (the channels go their
            // own ways) has no history: until it has some, the first side's
            // output, which played on both, fades into its own.
            if (side == 1 && firstWasRunning)
            {
                join.jumpTo(0.0);
                join.glideTo(1.0, joinLength);
            }
        }
        const float* in = channels[sourceChannel >= 0 ? sourceChannel : side] + begin;
        if (playing != nullptr)
            c.process(in, wet[static_cast<size_t>(side)].data() + begin, count);
        else // no design could be made (memory, an impossible rate): the amp as it is
            std::copy(in, in + count, wet[static_cast<size_t>(side)].data() + begin);
    }
    for (int side = sides; side < 2; ++side)
        stopSide(side);

    const bool joining = sides == 2 && (join.value != 1.0 || join.moving());
    if (!joining && mix.value == 1.0 && !mix.moving())
    {
        // The cabinet alone: its output as it is ((1 - m) y + m w is w at m = 1).
        for (int ch = 0; ch < n; ++ch)
        {
            const float* w = wet[static_cast<size_t>(std::min(ch, sides - 1))].data();
            std::copy(w + begin, w + end, channels[ch] + begin);
        }
        return;
    }
    for (int i = begin; i < end; ++i)
    {
        const double m = mix.next();
        if (joining)
        {
            const double j = join.next();
            float& second = wet[1][static_cast<size_t>(i)];
            second = static_cast<float>((1.0 - j) * wet[0][static_cast<size_t>(i)] + j * second);
        }
        for (int ch = 0; ch < n; ++ch)
        {
            const float w = wet[static_cast<size_t>(std::min(ch, sides - 1))][static_cast<size_t>(i)];
            float& y = channels[ch][i];
            y = static_cast<float>((1.0 - m) * y + m * w);
        }
    }
}

void CabinetSection::process(float* const* channels, int n, int sourceChannel, int count)
{
    int done = 0;
    for (int e = 0; e <= eventCount; ++e)
    {
        const int at =
            e < eventCount ? std::clamp(events[static_cast<size_t>(e)].offset, done, count) : count;
        if (isConvolving())
            convolveSegment(channels, n, sourceChannel, done, at);
        else
            for (int side = 0; side < 2; ++side)
                stopSide(side);
        now += at - done;
        done = at;
        if (e < eventCount)
            apply(events[static_cast<size_t>(e)]);
    }
    eventCount = 0;
    // The design faded out goes back once no convolver still fades from it.
    if (previous != nullptr && !convolvers[0].fading() && !convolvers[1].fading())
    {
        for (auto& c : convolvers)
            c.takeRetired();
        cabinetDesigner.retire(std::exchange(previous, nullptr));
    }
}

// A side that stops playing ends any fade at once (a fade moves only while
// its convolver runs), so the design it faded from can be handed back.
void CabinetSection::stopSide(int side)
{
    auto& c = convolvers[static_cast<size_t>(side)];
    if (sideRunning[static_cast<size_t>(side)] || c.fading())
        c.reset();
    c.takeRetired();
    sideRunning[static_cast<size_t>(side)] = false;
}
