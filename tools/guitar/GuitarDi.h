#pragma once

#include <cstdint>
#include <vector>

// A played DI guitar track as an interface records it: plucked strings
// (Karplus-Strong) over the pickup's hum and hiss, with the sections a player
// gives an amp to judge: a single-note phrase, a held low E, a held open
// chord, palm-muted chugs, and rests between them where only the pickup's
// noise is left. Mono, in dBFS (full scale 1). The same pickup, rate and seed
// give the same samples on every machine.
namespace GuitarDi
{
enum class Pickup
{
    singleCoil, // peaks -9 dBFS; 50 Hz hum and harmonics at -60 dBFS RMS; hiss at -70 dBFS RMS
    humbucker   // peaks -13 dBFS; hum cancelled to -80 dBFS RMS; hiss at -76 dBFS RMS; darker pick
};

struct PickupNoise
{
    double peakDb;    // of the whole track
    double humRmsDb;  // 50 Hz and its harmonics
    double hissRmsDb; // white
};

PickupNoise noiseOf(Pickup pickup);
const char* nameOf(Pickup pickup); // "single-coil", "humbucker"

enum class Kind
{
    rest,      // strings muted: the pickup's noise only
    phrase,    // single notes, legato, the last one muted
    heldNote,  // the open low E (82.4 Hz), left to ring, then muted
    heldChord, // an open E major strummed, left to ring, then muted
    chugs      // palm-muted E5 eighths
};

struct Section
{
    Kind kind;
    double start;              // s
    double end;                // s: the next section starts here (a held string is muted at its end)
    std::vector<double> picks; // onsets, s
};

struct Track
{
    double sampleRate = 48000.0;
    std::vector<float> samples;
    std::vector<Section> sections;
    double lowEHz = 82.41; // the held low E's pitch as the string plays it
};

Track make(Pickup pickup, double sampleRate = 48000.0, uint32_t seed = 1);
} // namespace GuitarDi
