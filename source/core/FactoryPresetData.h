#pragma once

#include <cstddef>

// One factory preset file as embedded in the plug-in: its file name in
// resources/presets and its bytes (followed by a zero byte not counted in
// size).
struct EmbeddedPresetFile
{
    const char* fileName;
    const unsigned char* data;
    std::size_t size;
};

struct EmbeddedPresetFiles
{
    const EmbeddedPresetFile* files;
    std::size_t count;
};

// The factory presets in file-name order; generated at build time from
// resources/presets by cmake/EmbedPresets.cmake.
EmbeddedPresetFiles embeddedFactoryPresets();
