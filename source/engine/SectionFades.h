#pragma once

#include "KnobGlide.h"
#include "LinearRamp.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Fade lengths of the chain, in samples at the rate the chain runs.
struct FadeLengths
{
    int32_t gainRamp = 960;  // Input/Output and the section Levels glide over about 20 ms
    int32_t crossfade = 720; // circuits and sections hand over in about 15 ms
    int32_t warmup = 1920;   // a circuit started from rest settles for about 40 ms unheard first
};

// How one section of one channel comes and goes without a click. Each section
// holds two circuits: the one that plays, and room for a new one (another
// pedal, channel or tube, or a rebuild from rest) that runs unheard through
// its warm-up beside it and then takes over in a crossfade. The section switch
// fades the section in and out of the chain; switched on again after a pause,
// its circuit first runs unheard on the live signal until its coupling
// capacitors have caught up. Each circuit has its own output level, which
// glides when its Level knob moves.
//
// Each circuit slot owns what it was built for: its member, its knob glide
// (the positions its circuit has, stepping to its member's knobs) and its
// level. Knobs are indexed as the section's record lists them (drive: Gain,
// Tone; preamp: Gain, Bass, Middle, Treble, Volume; power amp: Master,
// Presence, Depth); unused entries stay at 0.
struct SectionFades
{
    // A handover: steady (one circuit), warming (the incoming one runs
    // unheard), fading (the crossfade).
    enum class Phase
    {
        steady,
        warming,
        fading
    };

    int playing = 0;                     // index of the circuit heard
    bool handover = false;               // the other circuit is warming up or fading in
    LinearRamp handoverMix;              // weight of the incoming circuit (waits out its warm-up)
    bool on = true;                      // the section switch
    LinearRamp presence{1.0, 1.0};       // 1 the section is in the chain, 0 skipped
    std::array<LinearRamp, 2> level;     // output factor of each circuit
    std::array<int, 2> member{};         // the pedal, channel or tube each circuit was built for
    std::array<KnobGlide<5>, 2> knobs{}; // each circuit's knob positions

    Phase phase() const
    {
        if (!handover)
            return Phase::steady;
        return handoverMix.waiting() ? Phase::warming : Phase::fading;
    }

    int incoming() const { return 1 - playing; }

    // The circuit knob moves refresh: the incoming one during a handover.
    int selected() const { return handover ? incoming() : playing; }

    // The section must run its circuits this sample (heard, fading or warming).
    bool runs() const { return on || presence.value > 0.0 || presence.moving(); }

    // Nothing fades, glides or warms up: the section is either fully in the
    // chain or fully out of it, at a fixed level.
    bool steady() const { return !handover && !presence.moving() && !level[playing].moving(); }

    void setOn(bool wanted, const FadeLengths& fades)
    {
        if (wanted == on)
            return;
        on = wanted;
        if (!wanted)
            presence.glideTo(0.0, fades.crossfade);
        else if (presence.value == 0.0 && !presence.moving())
            presence.glideAfter(fades.warmup, 1.0, fades.crossfade); // stale state: catch up unheard
        else
            presence.glideTo(1.0, fades.crossfade); // still warm: fade straight back in
    }

    // Straight to the switch position, no fade (a fresh start or an idle channel).
    void setOnAtOnce(bool wanted)
    {
        on = wanted;
        presence.jumpTo(wanted ? 1.0 : 0.0);
    }

    // The incoming circuit has just been built: warm it up, then fade it in.
    void beginHandover(double incomingLevel, const FadeLengths& fades)
    {
        handover = true;
        handoverMix.jumpTo(0.0);
        handoverMix.glideAfter(fades.warmup, 1.0, fades.crossfade);
        level[static_cast<size_t>(incoming())].jumpTo(incomingLevel);
    }

    bool handoverComplete() const { return handover && !handoverMix.moving() && handoverMix.value == 1.0; }

    void finishHandover()
    {
        playing = incoming();
        handover = false;
        handoverMix.jumpTo(0.0);
    }

    void cancelHandover()
    {
        handover = false;
        handoverMix.jumpTo(0.0);
    }
};
