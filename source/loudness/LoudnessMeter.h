#pragma once

#include <memory>

// Loudness of a programme as ITU-R BS.1770-4 / EBU R 128 measure it, through
// libebur128: integrated loudness (K-weighted mean square over 400 ms blocks,
// gated at -70 LUFS and 10 LU under the ungated mean) and true peak (4x
// oversampled). Channels are weighted 1 (left, right; a mono programme is one
// channel, 3 LU under the same signal on two). Not for the audio thread: it
// allocates.
class LoudnessMeter
{
public:
    // channels 1 or 2; throws std::runtime_error when the library refuses.
    LoudnessMeter(int channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

    // count frames of each channel's samples.
    void add(const float* const* channelData, int count);

    // LUFS; -infinity when every block lies under the gate (silence).
    double integratedLufs() const;
    // dBTP over all channels; -infinity for silence.
    double truePeakDb() const;

private:
    struct State; // the library's measurement
    std::unique_ptr<State> state;
    int channels;
};
