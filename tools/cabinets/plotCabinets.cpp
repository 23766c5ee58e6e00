// Draws the magnitude responses of the built-in cabinets as SVG pictures:
// one file per cabinet and one with all four, each the FFT of the generated
// 48 kHz impulse response, 20 Hz to 20 kHz on a log axis, dB against the
// curve's own maximum. Prints each response's length and generation time.
//
//   tarnwick-plot-cabinets <folder>

#include "cabinet/BuiltInCabinets.h"
#include "oversampling/AlignedBuffer.h"
#include "oversampling/FftwRealFft.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// Bins lie 48000 / 65536 = 0.732 Hz apart, so even the 20 Hz end of the plot falls between bins 27
// and 28 and has neighbours to interpolate from.
constexpr std::uint32_t fftSize = 1u << 16;
constexpr double lowest = 20.0;
constexpr double highest = 20000.0;
// Curves peak at 0 dB, which leaves 6 dB clear above them. The span of 66 dB is a whole number of
// 6 dB grid steps, so the last grid line lands on the bottom border.
constexpr double topDb = 6.0;
constexpr double bottomDb = -60.0;

// Plot area in SVG pixels.
constexpr double left = 70.0;
constexpr double right = 880.0;
constexpr double top = 50.0;
constexpr double bottom = 470.0;
constexpr double width = 960.0;
constexpr double height = 530.0;

const char* const colours[] = {"#c0392b", "#2471a3", "#1e8449", "#7d3c98"};

// svg() pairs db[i] with the i-th plotting frequency without checking lengths, so db must hold one
// value for each entry of frequencies().
struct Curve
{
    std::string name;
    std::vector<double> db; // at frequencies()
};

// Log-spaced points with both ends included: i = 0 gives 20 Hz, i = 899 gives 20 kHz, and each
// point is about 0.77 % above the one before. magnitudeDb() and svg() call this separately and
// rely on getting the same list.
std::vector<double> frequencies()
{
    std::vector<double> f;
    const int points = 900;
    for (int i = 0; i < points; ++i)
        f.push_back(lowest * std::pow(highest / lowest, i / (points - 1.0)));
    return f;
}

// |FFT| of the response on fftSize bins, read at each plotting frequency by
// linear interpolation between bins, in dB against the largest value.
std::vector<double> magnitudeDb(const std::vector<float>& impulse)
{
    FftwRealFft fft;
    fft.setSize(fftSize);
    AlignedBuffer<double> x(fftSize);
    // A response longer than fftSize is cut to its first 65536 samples, about 1.37 s at 48 kHz.
    for (std::size_t j = 0; j < std::min<std::size_t>(impulse.size(), fftSize); ++j)
        x[j] = impulse[j];
    fft.forward(x.data());
    std::vector<double> bins(fftSize / 2 + 1);
    // The transform is in place and packed: the purely real DC and Nyquist bins share the first
    // two slots, and bin k has its real and imaginary parts at 2k and 2k + 1.
    bins[0] = std::fabs(x[0]);
    bins[fftSize / 2] = std::fabs(x[1]);
    for (std::uint32_t k = 1; k < fftSize / 2; ++k)
        bins[k] = std::hypot(x[2 * k], x[2 * k + 1]);

    std::vector<double> db;
    for (const double f : frequencies())
    {
        // For example 1000 Hz sits at position 1365.33, giving two thirds of bin 1365 and one
        // third of bin 1366. The highest frequency reaches 27306.67, so k + 1 stays below the
        // Nyquist bin, 32768.
        const double position = f * fftSize / rate;
        const auto k = static_cast<std::size_t>(position);
        const double t = position - static_cast<double>(k);
        const double v = (1.0 - t) * bins[k] + t * bins[k + 1];
        // The floor stands for -240 dB and keeps a zero magnitude from becoming minus infinity.
        db.push_back(20.0 * std::log10(std::max(v, 1e-12)));
    }
    // The maximum is taken over the plotted points, not over all bins. Subtracting it also cancels
    // any constant gain in the transform, which is why the FFT needs no scaling here.
    const double most = *std::max_element(db.begin(), db.end());
    for (double& v : db)
        v -= most;
    return db;
}

// Equal ratios take equal widths: 200 Hz is one of the three decades up from 20 Hz, so x = 70 +
// 810 / 3 = 340.
double xOf(double f)
{
    return left + (right - left) * std::log(f / lowest) / std::log(highest / lowest);
}

// SVG y grows downwards, so topDb maps to the smaller coordinate: 0 dB gives 50 + 420 * 6 / 66 =
// 88.2. Clamping makes deep notches run along the bottom border instead of leaving the frame.
double yOf(double db)
{
    const double clamped = std::clamp(db, bottomDb, topDb);
    return top + (bottom - top) * (topDb - clamped) / (topDb - bottomDb);
}

std::string frequencyLabel(double f)
{
    std::ostringstream s;
    if (f >= 1000.0)
        s << f / 1000.0 << "k";
    else
        s << f;
    return s.str();
}

// firstColour is the palette index of the first curve. Passing a cabinet's own index for a single
// plot, and 0 for the combined one, gives a cabinet the same colour in both pictures.
std::string svg(const std::string& title, const std::vector<Curve>& curves, int firstColour)
{
    std::ostringstream s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s << "<text x=\"" << (left + right) / 2 << "\" y=\"30\" text-anchor=\"middle\" font-size=\"17\">" << title
      << "</text>\n";

    // Grid: 1-2-5 decades and every 6 dB.
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (const double step : {1.0, 2.0, 5.0})
        {
            const double f = decade * step;
            // Of the candidates from 10 Hz to 50 kHz this keeps 20 Hz to 20 kHz, both borders
            // included.
            if (f < lowest || f > highest)
                continue;
            const double x = xOf(f);
            s << "<line x1=\"" << x << "\" y1=\"" << top << "\" x2=\"" << x << "\" y2=\"" << bottom
              << "\" stroke=\"#d5d8dc\"/>\n";
            s << "<text x=\"" << x << "\" y=\"" << bottom + 18 << "\" text-anchor=\"middle\">"
              << frequencyLabel(f) << "</text>\n";
        }
    // The levels are small whole numbers, exact in a double, so the loop reaches bottomDb and the
    // comparison with 0.0 below finds the darker zero line.
    for (double db = topDb; db >= bottomDb; db -= 6.0)
    {
        const double y = yOf(db);
        s << "<line x1=\"" << left << "\" y1=\"" << y << "\" x2=\"" << right << "\" y2=\"" << y
          << "\" stroke=\"" << (db == 0.0 ? "#909497" : "#d5d8dc") << "\"/>\n";
        s << "<text x=\"" << left - 8 << "\" y=\"" << y + 4 << "\" text-anchor=\"end\">" << db << "</text>\n";
    }
    s << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << right - left << "\" height=\""
      << bottom - top << "\" fill=\"none\" stroke=\"#505050\"/>\n";
    s << "<text x=\"" << (left + right) / 2 << "\" y=\"" << bottom + 42
      << "\" text-anchor=\"middle\">Frequency (Hz)</text>\n";
    s << "<text transform=\"translate(22," << (top + bottom) / 2
      << ") rotate(-90)\" text-anchor=\"middle\">Level (dB re maximum)</text>\n";

    const auto f = frequencies();
    for (std::size_t c = 0; c < curves.size(); ++c)
    {
        const char* colour = colours[(static_cast<std::size_t>(firstColour) + c) % 4];
        s << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.8\" points=\"";
        for (std::size_t i = 0; i < f.size(); ++i)
            s << xOf(f[i]) << ',' << yOf(curves[c].db[i]) << ' ';
        s << "\"/>\n";
        if (curves.size() > 1)
        {
            // The legend sits in the empty lower middle, under the pass band.
            const double x = xOf(250.0);
            // The first entry is at y = 317.3 and each further one 20 pixels lower, so four end at
            // 377.3, well above the bottom border at 470.
            const double y = yOf(-36.0) + 20.0 * static_cast<double>(c);
            s << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 30 << "\" y2=\"" << y
              << "\" stroke=\"" << colour << "\" stroke-width=\"3\"/>\n";
            s << "<text x=\"" << x + 37 << "\" y=\"" << y + 4 << "\">" << curves[c].name << "</text>\n";
        }
    }
    s << "</svg>\n";
    return s.str();
}

// "4x12 Closed Back" -> "4x12-closed-back"
std::string fileStem(const std::string& name)
{
    std::string stem;
    // std::tolower is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (const char ch : name)
        stem += ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return stem;
}

// A failed open leaves the stream in a failed state that the insertion does not clear, so the one
// test at the end reports it too. The folder must already exist, as std::ofstream creates none.
bool write(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// Returns the shortest of the runs, the one least disturbed by other load on the machine. repeats
// must be at least 1, or the starting value 1e30 comes back.
double millisecondsToMake(int index, double sampleRate, int repeats)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto response = builtInCabinetResponse(index, sampleRate);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}
} // namespace

// Exits with 2 for wrong arguments and 1 at the first file that cannot be written; pictures
// finished before that stay in the folder.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder for the SVG files>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    std::vector<Curve> all;
    std::printf("%-18s %9s %9s %10s %11s\n", "cabinet", "samples", "ms", "make 48k", "make 768k");
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        const std::string name = builtInCabinetName(i);
        const ImpulseResponse response = builtInCabinetResponse(i, rate);
        const ImpulseResponse fastest = builtInCabinetResponse(i, maximumResponseRate);
        // Only the first channel is drawn.
        Curve curve{name, magnitudeDb(response.channels[0])};
        const std::string path = folder + "/" + fileStem(name) + ".svg";
        if (!write(path, svg(name + " (48 kHz impulse response)", {curve}, i)))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        all.push_back(curve);
        // The ms column is the response's duration, so 24000 samples would show as 500.0; the two
        // make columns are generation times, the best of five runs at 48 kHz and a single run at
        // the maximum rate.
        std::printf("%-18s %9d %9.1f %8.1f ms %8.0f ms  (%d samples at 768 kHz)\n", name.c_str(),
                    response.length(), 1000.0 * response.length() / rate, millisecondsToMake(i, rate, 5),
                    millisecondsToMake(i, maximumResponseRate, 1), fastest.length());
    }
    const std::string path = folder + "/all-cabinets.svg";
    if (!write(path, svg("Built-in cabinets (48 kHz impulse responses)", all, 0)))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
