// Bridges the framework's VST2 wrapper onto Debian's free FST header.
//
// FST declares the speaker arrangement with a flexible `speakers[]` array, while
// the framework sizes its arrangement buffers as "header plus eight speakers"
// (sizeof the struct plus the speakers beyond eight). With a flexible array
// sizeof covers no speaker at all, so the framework would write past its block.
// Give the framework a struct of the same leading layout with eight speakers.
#pragma once

#define VstSpeakerArrangement TarnwickFstFlexibleSpeakerArrangement
#include <pluginterfaces/fst/aeffectx.h>
#undef VstSpeakerArrangement

#include <cstddef>

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

static_assert(offsetof(VstSpeakerArrangement, speakers) == offsetof(t_fstSpeakerArrangement, speakers),
              "speaker arrangement bridge must keep FST's leading layout");
static_assert(sizeof(VstSpeakerArrangement) >= offsetof(t_fstSpeakerArrangement, speakers)
                                                   + 8 * sizeof(VstSpeakerProperties),
              "speaker arrangement bridge must hold eight speakers");
