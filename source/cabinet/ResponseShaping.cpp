#include "ResponseShaping.h"

#include "ResponseResampler.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;
const double eulerGamma = 0.57721566490153286061;
const double butterworthQ = 0.70710678118654752440;

// y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2], transposed direct form II.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double next(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    // Samples for the ring-down to fall by cabinetCutDecayDb: both poles have
    // radius sqrt(a2) (a complex pair at Q = 1/sqrt 2).
    double decaySamples() const
    {
        return std::log(std::pow(10.0, -cabinetCutDecayDb / 20.0)) / std::log(std::sqrt(a2));
    }
};

// Second-order Butterworth from the analogue prototype 1 / (s^2 + s/Q + 1)
// (low-pass) or s^2 / (...) (high-pass) through s = (1 - z^-1) / (k (1 + z^-1)),
// k = tan(pi fc / fs), so that the digital corner lies exactly at fc.
Biquad butterworth(double cornerHz, double rate, bool highPass)
{
    const double k = std::tan(pi * cornerHz / rate);
    const double k2 = k * k;
    const double norm = 1.0 / (1.0 + k / butterworthQ + k2);
    Biquad f;
    if (highPass)
    {
        f.b0 = norm;
        f.b1 = -2.0 * norm;
        f.b2 = norm;
    }
    else
    {
        f.b0 = k2 * norm;
        f.b1 = 2.0 * k2 * norm;
        f.b2 = k2 * norm;
    }
    f.a1 = 2.0 * (k2 - 1.0) * norm;
    f.a2 = (1.0 - k / butterworthQ + k2) * norm;
    return f;
}

// Cosine integral Ci(x) = gamma + ln x + integral_0^x (cos t - 1) / t dt, x > 0:
// its power series below 2, above it -Re E1(i x) from E1's continued fraction
// (modified Lentz), both to double precision.
double cosineIntegral(double x)
{
    if (x <= 2.0)
    {
        const double x2 = x * x;
        double term = 1.0; // (-x^2)^k / (2k)!
        double sum = 0.0;
        for (int k = 1; k < 100; ++k)
        {
            term *= -x2 / ((2.0 * k - 1.0) * (2.0 * k));
            sum += term / (2.0 * k);
            if (std::fabs(term) < 1e-18)
                break;
        }
        return eulerGamma + std::log(x) + sum;
    }
    // E1(z) = e^-z / (z + 1 - 1 / (z + 3 - 4 / (z + 5 - ...))), z = i x
    using Complex = std::complex<double>;
    const double tiny = 1e-300;
    Complex b(1.0, x);
    Complex c(1.0 / tiny, 0.0);
    Complex d = 1.0 / b;
    Complex h = d;
    for (int i = 2; i < 10000; ++i)
    {
        const double a = -static_cast<double>(i - 1) * static_cast<double>(i - 1);
        b += 2.0;
        d = 1.0 / (a * d + b);
        c = b + a / c;
        const Complex delta = c * d;
        h *= delta;
        if (std::abs(delta - 1.0) < 1e-15)
            break;
    }
    h *= Complex(std::cos(x), -std::sin(x));
    return -h.real();
}

// In-place radix-2 complex FFT of a power-of-two size; sign -1 forward, +1
// the unscaled inverse.
void fft(std::vector<std::complex<double>>& a, int sign, const DesignCancel& cancel)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        if (i % 4096 == 0) // the long loops here check every few hundred microseconds
            cancel.check();
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // e^(sign j 2 pi k / n), k < n / 2; each stage copies the ones it uses
    // next to each other (read in place they would lie a stride apart).
    std::vector<std::complex<double>> table(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
    {
        if (k % 4096 == 0)
            cancel.check();
        table[k] = std::polar(1.0, sign * 2.0 * pi * static_cast<double>(k) / static_cast<double>(n));
    }
    std::vector<std::complex<double>> twiddle(n / 2);
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::size_t half = len / 2;
        for (std::size_t k = 0; k < half; ++k)
            twiddle[k] = table[k * (n / len)];
        for (std::size_t start = 0; start < n; start += len)
            for (std::size_t k = 0; k < half; ++k)
            {
                if (((start + k) & 4095) == 0)
                    cancel.check();
                const std::complex<double> w = twiddle[k];
                const std::complex<double> x = a[start + k + half];
                // complex product written out: no inf/nan recovery needed here
                const std::complex<double> v(x.real() * w.real() - x.imag() * w.imag(),
                                             x.real() * w.imag() + x.imag() * w.real());
                const std::complex<double> u = a[start + k];
                a[start + k] = u + v;
                a[start + k + half] = u - v;
            }
    }
}

// Sum over the channels of r_c[m] = sum_n x_c[n] x_c[n + m], m = 0..N-1, from
// the power spectrum on a grid of at least 2N points (no circular wrap). Both
// channels go through one transform as z = x0 + j x1: then
// |X0[k]|^2 + |X1[k]|^2 = (|Z[k]|^2 + |Z[-k]|^2) / 2.
std::vector<double> summedAutocorrelation(const ImpulseResponse& response, const DesignCancel& cancel)
{
    const std::size_t length = static_cast<std::size_t>(response.length());
    std::size_t size = 1;
    while (size < 2 * length)
        size <<= 1;
    std::vector<std::complex<double>> z(size);
    const std::vector<float>& x0 = response.channels[0];
    const std::vector<float>* x1 = response.channelCount() > 1 ? &response.channels[1] : nullptr;
    for (std::size_t i = 0; i < length; ++i)
        z[i] = std::complex<double>(x0[i], x1 != nullptr ? (*x1)[i] : 0.0f);
    fft(z, -1, cancel);
    // bins k and size - k get the same power: fill them in pairs, in place
    for (std::size_t k = 0; k <= size / 2; ++k)
    {
        if (k % 4096 == 0)
            cancel.check();
        const std::size_t mirror = (size - k) % size;
        const double power = 0.5 * (std::norm(z[k]) + std::norm(z[mirror]));
        z[k] = power;
        z[mirror] = power;
    }
    fft(z, +1, cancel);
    std::vector<double> r(length);
    for (std::size_t m = 0; m < length; ++m)
        r[m] = z[m].real() / static_cast<double>(size);
    return r;
}

void scale(ImpulseResponse& response, double gain)
{
    for (auto& c : response.channels)
        for (float& x : c)
            x = static_cast<float>(gain * x);
}
} // namespace

void trimTrailingSilence(ImpulseResponse& response)
{
    float peak = 0.0f;
    for (const auto& c : response.channels)
        for (const float x : c)
            peak = std::max(peak, std::fabs(x));
    const double threshold = peak * std::pow(10.0, responseSilenceDb / 20.0);

    std::size_t keep = 1;
    for (const auto& c : response.channels)
        for (std::size_t i = c.size(); i > keep; --i)
            if (std::fabs(c[i - 1]) >= threshold && c[i - 1] != 0.0f)
            {
                keep = i;
                break;
            }
    for (auto& c : response.channels)
        if (c.size() > keep)
            c.resize(keep);
}

void capLength(ImpulseResponse& response, double maxSeconds, double fadeSeconds)
{
    const auto maxLength =
        static_cast<std::size_t>(std::max(1L, std::lround(maxSeconds * response.sampleRate)));
    if (static_cast<std::size_t>(response.length()) <= maxLength)
        return;
    const auto fadeLength = std::min(
        maxLength, static_cast<std::size_t>(std::max(0L, std::lround(fadeSeconds * response.sampleRate))));
    for (auto& c : response.channels)
    {
        c.resize(maxLength);
        for (std::size_t i = 0; i < fadeLength; ++i)
        {
            const double phase = pi * static_cast<double>(i + 1) / static_cast<double>(fadeLength + 1);
            float& x = c[maxLength - fadeLength + i];
            x = static_cast<float>(0.5 * (1.0 + std::cos(phase)) * x);
        }
    }
}

double cabinetCutsMagnitude(double f, double lowCutHz, double highCutHz, double rate)
{
    lowCutHz = std::clamp(lowCutHz, cabinetLowCutOffHz, cabinetLowCutMaxHz);
    highCutHz = std::clamp(highCutHz, cabinetHighCutMinHz, cabinetHighCutOffHz);
    const std::complex<double> z = std::polar(1.0, -2.0 * pi * f / rate); // z^-1
    const auto gain = [&z](const Biquad& q)
    { return std::abs((q.b0 + z * (q.b1 + z * q.b2)) / (1.0 + z * (q.a1 + z * q.a2))); };
    double m = 1.0;
    if (lowCutHz > cabinetLowCutOffHz)
        m *= gain(butterworth(lowCutHz, rate, true));
    if (highCutHz < cabinetHighCutOffHz && highCutHz < cabinetHighCutMaxFractionOfRate * rate)
        m *= gain(butterworth(highCutHz, rate, false));
    return m;
}

void applyCabinetCuts(ImpulseResponse& response, double lowCutHz, double highCutHz,
                      const DesignCancel& cancel)
{
    const double rate = response.sampleRate;
    lowCutHz = std::clamp(lowCutHz, cabinetLowCutOffHz, cabinetLowCutMaxHz);
    highCutHz = std::clamp(highCutHz, cabinetHighCutMinHz, cabinetHighCutOffHz);
    const bool lowCutOn = lowCutHz > cabinetLowCutOffHz;
    const bool highCutOn =
        highCutHz < cabinetHighCutOffHz && highCutHz < cabinetHighCutMaxFractionOfRate * rate;
    if (!(lowCutOn || highCutOn) || response.length() == 0)
        return;

    const Biquad lowCut = lowCutOn ? butterworth(lowCutHz, rate, true) : Biquad{};
    const Biquad highCut = highCutOn ? butterworth(highCutHz, rate, false) : Biquad{};
    // The cascade's ring-down: the slower pole pair's, plus the faster one's
    // as a margin for the two acting in turn.
    const double tail = (lowCutOn ? lowCut.decaySamples() : 0.0) + (highCutOn ? highCut.decaySamples() : 0.0);
    const auto extension =
        static_cast<std::size_t>(std::ceil(std::min(tail, cabinetCutMaxTailSeconds * rate)));
    const std::size_t length = static_cast<std::size_t>(response.length()) + extension;

    for (auto& c : response.channels)
    {
        c.resize(length, 0.0f);
        Biquad low = lowCut;
        Biquad high = highCut;
        for (std::size_t i = 0; i < c.size(); ++i)
        {
            if (i % 4096 == 0)
                cancel.check();
            float& x = c[i];
            double y = x;
            if (lowCutOn)
                y = low.next(y);
            if (highCutOn)
                y = high.next(y);
            x = static_cast<float>(y);
        }
    }
}

double responseLoudnessDb(const ImpulseResponse& response, const DesignCancel& cancel)
{
    const double rate = response.sampleRate;
    const double low = loudnessLowHz;
    const double high = std::min(loudnessHighHz, 0.499 * rate);
    const double logWidth = std::log(high / low);
    const std::size_t length = static_cast<std::size_t>(response.length());
    if (response.channelCount() == 0 || length == 0)
        return -std::numeric_limits<double>::infinity();

    // weight[m] = (1 / ln(f2 / f1)) integral_f1^f2 cos(2 pi f m / fs) df / f
    std::vector<double> weight(length);
    weight[0] = 1.0;
    const double w1 = 2.0 * pi * low / rate;
    const double w2 = 2.0 * pi * high / rate;
    for (std::size_t m = 1; m < length; ++m)
    {
        if (m % 256 == 0) // about 0.5 ms of cosine integrals
            cancel.check();
        const double dm = static_cast<double>(m);
        weight[m] = (cosineIntegral(w2 * dm) - cosineIntegral(w1 * dm)) / logWidth;
    }

    const std::vector<double> r = summedAutocorrelation(response, cancel);
    double power = r[0];
    for (std::size_t m = 1; m < length; ++m)
        power += 2.0 * r[m] * weight[m];
    power /= response.channelCount();
    if (!(power > 0.0))
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(power);
}

double normaliseLoudness(ImpulseResponse& response, const DesignCancel& cancel)
{
    const double loudness = responseLoudnessDb(response, cancel);
    if (!std::isfinite(loudness))
        return 1.0;
    const double gain = std::pow(10.0, -loudness / 20.0);
    scale(response, gain);
    return gain;
}

ImpulseResponse prepareCabinetResponse(const ImpulseResponse& source, double hostRate, double lowCutHz,
                                       double highCutHz, double maxSeconds, const DesignCancel& cancel)
{
    const double lowerRate = std::min(source.sampleRate, hostRate);
    const double reach = maxSeconds + resamplingHalfWidth / lowerRate; // s of source that can be played
    const auto reachSamples = static_cast<std::size_t>(std::ceil(reach * source.sampleRate)) + 1;

    ImpulseResponse response;
    if (static_cast<std::size_t>(source.length()) > reachSamples)
    {
        ImpulseResponse head;
        head.sampleRate = source.sampleRate;
        for (const auto& c : source.channels)
            head.channels.emplace_back(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(reachSamples));
        response = resampleResponse(head, hostRate, cancel);
    }
    else
        response = resampleResponse(source, hostRate, cancel);

    trimTrailingSilence(response);
    applyCabinetCuts(response, lowCutHz, highCutHz, cancel);
    trimTrailingSilence(response);
    capLength(response, maxSeconds);
    cancel.check();
    normaliseLoudness(response, cancel);
    return response;
}
