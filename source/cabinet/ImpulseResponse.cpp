/*
 * Tests a response from its shape to its samples and returns the text of the first failure, so
 * later tests can rely on earlier ones, such as front() on there being a channel.
 */
#include "ImpulseResponse.h"

#include <cmath>

const char* responseProblem(const ImpulseResponse& response)
{
    if (response.channels.empty())
        return "it has no audio channels";
    if (response.channels.size() > 2)
        return "it has more than two channels (a cabinet response is mono or stereo)";
    const auto length = response.channels.front().size();
    if (length == 0)
        return "it holds no samples";
    for (const auto& c : response.channels)
        if (c.size() != length)
            return "its channels differ in length";
    // Written as a negated range so that a NaN rate, which fails every comparison, is rejected
    // too.
    if (!(response.sampleRate >= minimumResponseRate && response.sampleRate <= maximumResponseRate))
        return "its sample rate is outside 8 kHz to 768 kHz";
    if (static_cast<double>(length) > maximumResponseFileSeconds * response.sampleRate)
        return "it is longer than 60 seconds (not an impulse response)";
    bool heard = false;
    for (const auto& c : response.channels)
        for (const float x : c)
        {
            if (!std::isfinite(x))
                return "it contains samples that are not finite numbers";
            // No early exit at the first non-zero sample: the rest must still be checked for
            // finiteness.
            heard = heard || x != 0.0f;
        }
    if (!heard)
        return "it is silent";
    return nullptr;
}
