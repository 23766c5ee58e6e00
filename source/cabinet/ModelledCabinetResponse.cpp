#include "ModelledCabinetResponse.h"

#include "MinimumPhase.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

std::vector<double> modelledCabinetMagnitude(const CabinetParameters& cabinet, double sampleRate,
                                             std::size_t gridSize, const DesignCancel& cancel)
{
    const CabinetModel model(cabinet);
    const std::size_t m = gridSize / 2;
    std::vector<double> magnitude(m + 1);
    for (std::size_t k = 0; k <= m; ++k)
    {
        if (k % 256 == 0) // about 0.25 ms of the model's evaluation
            cancel.check();
        const double f = static_cast<double>(k) * sampleRate / static_cast<double>(gridSize);
        magnitude[k] = model.magnitude(f);
    }
    return magnitude;
}

ImpulseResponse modelledCabinetResponse(const CabinetParameters& cabinet, double sampleRate,
                                        const DesignCancel& cancel)
{
    if (!(sampleRate >= minimumResponseRate && sampleRate <= maximumResponseRate))
        throw std::out_of_range("modelled cabinets are made from 8 kHz to 768 kHz");

    const std::vector<double> magnitude = modelledCabinetMagnitude(
        cabinet, sampleRate, minimumPhaseGridSize(sampleRate, modelledCabinetGridSeconds), cancel);
    const std::vector<double> impulse =
        minimumPhaseImpulse(magnitude, CabinetModel(cabinet).zerosAtDc(), 1e-30, cancel);

    double peak = 0.0;
    for (const double v : impulse)
        peak = std::max(peak, std::fabs(v));
    const double threshold = peak * std::pow(10.0, modelledCabinetTailDb / 20.0);
    // The response ends where it has stayed below the threshold for
    // modelledCabinetSilentSeconds: nothing of a cabinet returns after that.
    // What can is the cepstrum's wrap at the grid's fold (N / 2): a notch
    // narrower than a bin (two paths cancelling exactly at one frequency)
    // leaves the cepstrum undecayed there, and its residue shows as a spike.
    const auto longest = static_cast<std::size_t>(std::ceil(modelledCabinetMaximumSeconds * sampleRate));
    const auto silent = static_cast<std::size_t>(std::ceil(modelledCabinetSilentSeconds * sampleRate));
    std::size_t length = 1;
    for (std::size_t j = 0; j < std::min(longest, impulse.size()) && j < length + silent; ++j)
        if (std::fabs(impulse[j]) >= threshold)
            length = j + 1;

    // The last fifth fades out along a half cosine: the cut's step (up to
    // -80 dB) would otherwise spread a flat floor over the top octaves.
    ImpulseResponse response;
    response.sampleRate = sampleRate;
    response.channels.assign(1, std::vector<float>(length));
    const std::size_t fadeStart = length - length / 5;
    constexpr double pi = 3.14159265358979323846;
    for (std::size_t j = 0; j < length; ++j)
    {
        double v = impulse[j] / peak;
        if (j >= fadeStart)
            v *= 0.5 * (1.0 + std::cos(pi * static_cast<double>(j - fadeStart + 1) /
                                       static_cast<double>(length - fadeStart + 1)));
        response.channels[0][j] = static_cast<float>(v);
    }
    return response;
}
