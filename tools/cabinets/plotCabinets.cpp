// Draws the magnitude responses of the built-in cabinets as SVG pictures:
// one file per cabinet and one with all four, each the FFT of the generated
// 48 kHz impulse response, 20 Hz to 20 kHz on a log axis, dB against the
// curve's own maximum; and per cabinet one file of four panels moving its
// microphone (position, distance, angle, kind), each curve normalised to the
// loudness the plug-in plays it at, so they compare as heard. Prints each
// response's length and generation time.
//
//   tarnwick-plot-cabinets <folder>

#include "cabinet/BuiltInCabinets.h"
#include "cabinet/ResponseShaping.h"
#include "oversampling/AlignedBuffer.h"
#include "oversampling/FftwRealFft.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The highest plotted frequency, 20 kHz, stays below half this rate (24 kHz). That keeps the bin
// above each plotting frequency inside the spectrum when magnitudeDb interpolates.
constexpr double rate = 48000.0;
// Bins lie 48000 / 65536 = 0.73 Hz apart, so even 20 Hz falls between bins 27 and 28. A response
// longer than 65536 samples (1.37 s) is cut there.
constexpr std::uint32_t fftSize = 1u << 16;
constexpr double lowest = 20.0;
constexpr double highest = 20000.0;
// The range is a whole number of 6 dB steps, and 0 dB is one of them: the grid loop in svg relies
// on both.
constexpr double topDb = 6.0;
constexpr double bottomDb = -60.0;

// Plot area in SVG pixels.
constexpr double left = 70.0;
constexpr double right = 880.0;
// SVG y grows downwards, so the top edge has the smaller number.
constexpr double top = 50.0;
constexpr double bottom = 470.0;
constexpr double width = 960.0;
constexpr double height = 530.0;

// The count of four is repeated as the modulus in svg; change both together.
const char* const colours[] = {"#c0392b", "#2471a3", "#1e8449", "#7d3c98"};

// A curve carries no frequencies of its own. The drawing code pairs db[i] with frequencies()[i],
// so db must have exactly as many entries as that function returns.
struct Curve
{
    std::string name;
    std::vector<double> db; // at frequencies()
};

// Each point is the one before times 1000^(1/899), about 1.0077, which makes the points evenly
// spaced on the log axis. Both ends are included: i = 0 gives 20 Hz and i = 899 gives 20 kHz.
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
    for (std::size_t j = 0; j < std::min<std::size_t>(impulse.size(), fftSize); ++j)
        x[j] = impulse[j];
    // The transform works in place: from here on x holds the spectrum, no longer the samples.
    fft.forward(x.data());
    std::vector<double> bins(fftSize / 2 + 1);
    // The spectrum is packed: x[0] is the bin at 0 Hz and x[1] the one at half the rate, both
    // purely real. Every other bin k has its real and imaginary parts at 2k and 2k + 1, so the
    // loop below must start at 1.
    bins[0] = std::fabs(x[0]);
    bins[fftSize / 2] = std::fabs(x[1]);
    for (std::uint32_t k = 1; k < fftSize / 2; ++k)
        bins[k] = std::hypot(x[2 * k], x[2 * k + 1]);

    std::vector<double> db;
    for (const double f : frequencies())
    {
        // For 1000 Hz the position is 1365.33, so the value is two thirds of bin 1365 plus one
        // third of bin 1366.
        const double position = f * fftSize / rate;
        const auto k = static_cast<std::size_t>(position);
        const double t = position - static_cast<double>(k);
        const double v = (1.0 - t) * bins[k] + t * bins[k + 1];
        // The floor of 1e-12 (-240 dB) keeps the logarithm finite where the spectrum is zero.
        db.push_back(20.0 * std::log10(std::max(v, 1e-12)));
    }
    // The maximum is taken over the plotted points only, so a peak below 20 Hz or above 20 kHz
    // does not push the curve down.
    const double most = *std::max_element(db.begin(), db.end());
    for (double& v : db)
        v -= most;
    return db;
}

// Equal frequency ratios take equal widths: 20 Hz lands at x = 70, 200 Hz a third of the way along
// at 340, and 20 kHz at 880.
double xOf(double f)
{
    return left + (right - left) * std::log(f / lowest) / std::log(highest / lowest);
}

// Levels outside the range are clamped, so a curve runs along the frame instead of leaving it. 6
// dB gives y = 50, 0 dB about 88 and -60 dB 470.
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

// SVG paints in document order, so the grid is written first and the curves and legend lie over
// it. firstColour shifts the palette: cabinet 2 drawn alone with firstColour 2 gets the same
// colour as the third curve of the common picture, which starts at 0.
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
            // The decades overshoot at both ends: 10 Hz and 50 kHz are dropped here, which leaves
            // ten lines from 20 Hz to 20 kHz.
            if (f < lowest || f > highest)
                continue;
            const double x = xOf(f);
            s << "<line x1=\"" << x << "\" y1=\"" << top << "\" x2=\"" << x << "\" y2=\"" << bottom
              << "\" stroke=\"#d5d8dc\"/>\n";
            s << "<text x=\"" << x << "\" y=\"" << bottom + 18 << "\" text-anchor=\"middle\">"
              << frequencyLabel(f) << "</text>\n";
        }
    // Steps of 6 are exact in floating point, so the loop reaches -60 itself, and the comparison
    // with 0.0 below picks out the reference line for a darker stroke.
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
        // A single curve is already named by the title, so it gets no legend.
        if (curves.size() > 1)
        {
            // The legend sits in the empty lower middle, under the pass band.
            const double x = xOf(250.0);
            // Rows are 20 pixels apart from y = 317 on; four of them end at 377, well above the
            // lower edge at 470.
            const double y = yOf(-36.0) + 20.0 * static_cast<double>(c);
            s << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 30 << "\" y2=\"" << y
              << "\" stroke=\"" << colour << "\" stroke-width=\"3\"/>\n";
            s << "<text x=\"" << x + 37 << "\" y=\"" << y + 4 << "\">" << curves[c].name << "</text>\n";
        }
    }
    s << "</svg>\n";
    return s.str();
}

// Microphone moves, four panels of up to five curves, loudness-normalised.
constexpr double panelWidth = 620.0;
constexpr double panelHeight = 380.0;
// There is more room above 0 dB than in the single pictures: these curves are normalised by
// loudness, not by peak, so their peaks may lie above 0.
constexpr double panelTopDb = 18.0;
constexpr double panelBottomDb = -42.0;
// Five colours for at most five curves a panel; the modulus in drawPanel repeats the count.
const char* const moveColours[] = {"#c0392b", "#d68910", "#1e8449", "#2471a3", "#7d3c98"};

// The curves here hold levels from playedDb, so unlike those given to svg their maximum need not
// be 0 dB.
struct Panel
{
    std::string title;
    std::vector<Curve> curves;
};

// Level of the response as the plug-in plays it (loudness 0 dB), in dB at
// frequencies(): the curves of one panel then differ as they are heard.
std::vector<double> playedDb(ImpulseResponse response)
{
    // The response is taken by value, so the normalising changes only this copy. It has to come
    // before both transforms, since each reads the normalised samples.
    normaliseLoudness(response);
    std::vector<double> db = magnitudeDb(response.channels[0]);
    // magnitudeDb is relative to its maximum: undo that with the absolute peak.
    FftwRealFft fft;
    fft.setSize(fftSize);
    AlignedBuffer<double> x(fftSize);
    const auto& h = response.channels[0];
    for (std::size_t j = 0; j < std::min<std::size_t>(h.size(), fftSize); ++j)
        x[j] = h[j];
    fft.forward(x.data());
    double most = 0.0;
    for (std::uint32_t k = 1; k < fftSize / 2; ++k)
    {
        const double f = k * rate / fftSize;
        // The search keeps to the plotted range, as magnitudeDb does. A stronger peak outside it
        // would otherwise lift the whole curve by the wrong amount.
        if (f >= lowest && f <= highest)
            most = std::max(most, std::hypot(x[2 * k], x[2 * k + 1]));
    }
    // Adding decibels multiplies the magnitudes: with a peak of 2 (+6.02 dB), a point 6 dB under
    // the maximum ends at +0.02 dB.
    for (double& v : db)
        v += 20.0 * std::log10(most);
    return db;
}

// Appends one panel to a document that panelsSvg opens and closes. x0 and y0 are the panel's upper
// left corner; the margins leave a plot area of 540 by 300 pixels for the axes, labels and title
// to surround.
void drawPanel(std::ostringstream& s, const Panel& panel, double x0, double y0)
{
    const double l = x0 + 60.0;
    const double r = x0 + panelWidth - 20.0;
    const double t = y0 + 40.0;
    const double b = y0 + panelHeight - 40.0;
    // The same mappings as xOf and yOf, but on this panel's frame and range. The 60 dB over 300
    // pixels make 5 pixels a dB, so 0 dB lies 90 pixels under the top edge.
    auto px = [&](double f) { return l + (r - l) * std::log(f / lowest) / std::log(highest / lowest); };
    auto py = [&](double db)
    {
        const double clamped = std::clamp(db, panelBottomDb, panelTopDb);
        return t + (b - t) * (panelTopDb - clamped) / (panelTopDb - panelBottomDb);
    };
    s << "<text x=\"" << (l + r) / 2 << "\" y=\"" << y0 + 25 << "\" text-anchor=\"middle\" font-size=\"15\">"
      << panel.title << "</text>\n";
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (const double step : {1.0, 2.0, 5.0})
        {
            const double f = decade * step;
            if (f < lowest || f > highest)
                continue;
            s << "<line x1=\"" << px(f) << "\" y1=\"" << t << "\" x2=\"" << px(f) << "\" y2=\"" << b
              << "\" stroke=\"#d5d8dc\"/>\n";
            s << "<text x=\"" << px(f) << "\" y=\"" << b + 16 << "\" text-anchor=\"middle\">"
              << frequencyLabel(f) << "</text>\n";
        }
    for (double db = panelTopDb; db >= panelBottomDb; db -= 6.0)
    {
        s << "<line x1=\"" << l << "\" y1=\"" << py(db) << "\" x2=\"" << r << "\" y2=\"" << py(db)
          << "\" stroke=\"" << (db == 0.0 ? "#909497" : "#d5d8dc") << "\"/>\n";
        s << "<text x=\"" << l - 6 << "\" y=\"" << py(db) + 4 << "\" text-anchor=\"end\">" << db
          << "</text>\n";
    }
    s << "<rect x=\"" << l << "\" y=\"" << t << "\" width=\"" << r - l << "\" height=\"" << b - t
      << "\" fill=\"none\" stroke=\"#505050\"/>\n";
    const auto f = frequencies();
    for (std::size_t c = 0; c < panel.curves.size(); ++c)
    {
        const char* colour = moveColours[c % 5];
        // Tenths of a pixel are finer than any screen shows.
        std::ostringstream points;
        // These settings stay with a stream once set. The points get a stream of their own so that
        // the numbers written to s afterwards keep their usual format.
        points << std::fixed << std::setprecision(1);
        for (std::size_t i = 0; i < f.size(); ++i)
            points << px(f[i]) << ',' << py(panel.curves[c].db[i]) << ' ';
        s << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.6\" points=\""
          << points.str() << "\"/>\n";
        // Legend under the mids, where the curves never go.
        const double x = px(600.0);
        // The first row lies 225 pixels under the top edge; at 17 pixels a row the fifth is at
        // 293, just inside the 300 pixel plot area.
        const double y = py(-27.0) + 17.0 * static_cast<double>(c);
        s << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + 24 << "\" y2=\"" << y
          << "\" stroke=\"" << colour << "\" stroke-width=\"3\"/>\n";
        s << "<text x=\"" << x + 30 << "\" y=\"" << y + 4 << "\">" << panel.curves[c].name << "</text>\n";
    }
}

// Panels fill a grid of two columns, row by row: panel 3 starts at x = 620, y = 430. The height is
// fixed for two rows, so a fifth panel would fall outside the picture.
std::string panelsSvg(const std::string& title, const std::vector<Panel>& panels)
{
    const double w = 2.0 * panelWidth;
    const double h = 50.0 + 2.0 * panelHeight + 30.0;
    std::ostringstream s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
      << "\" viewBox=\"0 0 " << w << ' ' << h << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    s << "<text x=\"" << w / 2 << "\" y=\"30\" text-anchor=\"middle\" font-size=\"18\">" << title
      << "</text>\n";
    for (std::size_t i = 0; i < panels.size(); ++i)
        drawPanel(s, panels[i], panelWidth * static_cast<double>(i % 2),
                  50.0 + panelHeight * static_cast<double>(i / 2));
    s << "<text x=\"" << w / 2 << "\" y=\"" << h - 10
      << "\" text-anchor=\"middle\">Frequency (Hz); level in dB at the loudness the plug-in plays each "
         "response "
         "at</text>\n";
    s << "</svg>\n";
    return s.str();
}

std::string percent(double v)
{
    std::ostringstream s;
    s << std::lround(100.0 * v) << " %";
    return s.str();
}

// Only the label is rounded to whole centimetres; the placement is computed from the exact
// distance.
std::string centimetres(double metres)
{
    std::ostringstream s;
    s << std::lround(100.0 * metres) << " cm";
    return s.str();
}

// The four panels of a cabinet: each moves one thing from the cabinet's own
// placement (position and angle at its distance from the grille; distance
// on the cone's axis; the three microphones where its own stands).
std::vector<Panel> movesOf(int cabinet)
{
    // Placements hold angles in radians: multiply by this on the way in, divide by it for a label.
    constexpr double degree = 3.14159265358979323846 / 180.0;
    const MicPlacement own = builtInCabinetPlacement(cabinet);
    const double fromGrille = micDistanceFromGrille(own);
    // Each call generates a complete response and transforms it twice in playedDb. The four panels
    // make 18 such calls for a cabinet.
    auto curve = [cabinet](const std::string& name, const MicPlacement& p) {
        return Curve{name, playedDb(builtInCabinetResponse(cabinet, p, rate))};
    };

    std::vector<Panel> panels(4);
    std::ostringstream ownAngle;
    ownAngle << std::lround(own.angle / degree) << " deg";
    panels[0].title =
        "Position, cap to edge (" + centimetres(fromGrille) + " from the grille, " + ownAngle.str() + ")";
    for (const double position : {0.0, 0.25, 0.5, 0.75, 1.0})
        panels[0].curves.push_back(curve(
            percent(position), micPlacementFromGrille(position, fromGrille, own.angle, own.microphone)));
    panels[1].title = "Distance from the grille (at the cap, on the axis)";
    for (const double d : {0.0, 0.05, 0.1, 0.2, 0.3})
        panels[1].curves.push_back(
            curve(centimetres(d), micPlacementFromGrille(0.0, d, 0.0, own.microphone)));
    panels[2].title =
        "Angle, to the middle (-) or the edge (at the cap, " + centimetres(fromGrille) + " from the grille)";
    // The list is in degrees, for the labels; the conversion happens only in the call below. The
    // sign matters: negative turns to the middle, positive to the edge.
    for (const double angle : {-30.0, 0.0, 15.0, 30.0, 60.0})
    {
        std::ostringstream name;
        name << angle << " deg";
        panels[2].curves.push_back(
            curve(name.str(), micPlacementFromGrille(0.0, fromGrille, angle * degree, own.microphone)));
    }
    panels[3].title = "Microphone (at the cabinet's own place)";
    for (const MicrophoneKind kind :
         {MicrophoneKind::dynamicCardioid, MicrophoneKind::ribbonFigureEight, MicrophoneKind::smallCondenser})
    {
        // Starting from a copy of the cabinet's own placement keeps its position, distance and
        // angle, so that the curves differ by the microphone alone.
        MicPlacement p = own;
        p.microphone = kind;
        panels[3].curves.push_back(curve(microphoneKindName(kind), p));
    }
    return panels;
}

// "4x12 Closed Back" -> "4x12-closed-back"
std::string fileStem(const std::string& name)
{
    std::string stem;
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char may hold. Characters other than spaces are kept apart from their case.
    for (const char ch : name)
        stem += ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return stem;
}

// Replaces an existing file of that name. A missing folder is not created: the stream then fails
// to open and the result is false.
bool write(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// Returns the shortest of the runs, since other load on the machine can only lengthen one. repeats
// must be at least 1, or the starting value of 1e30 comes back. The clock is read before the
// response is destroyed, so freeing it is not counted.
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

// Exits with 2 on wrong usage and 1 at the first file that cannot be written; files finished
// before that stay in the folder.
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
        // Generated only for its length, which the table prints; the pictures use the 48 kHz
        // response.
        const ImpulseResponse fastest = builtInCabinetResponse(i, maximumResponseRate);
        Curve curve{name, magnitudeDb(response.channels[0])};
        const std::string path = folder + "/" + fileStem(name) + ".svg";
        if (!write(path, svg(name + " (48 kHz impulse response)", {curve}, i)))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        // Cabinets are appended in index order, which is what makes the colours of the common
        // picture match those of the single ones.
        all.push_back(curve);
        // The timings run while the arguments are evaluated, so a cabinet's row appears only after
        // six further generations. The length in milliseconds is samples over rate: 4800 samples
        // would print as 100.0.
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

    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        const std::string name = builtInCabinetName(i);
        const std::string movesPath = folder + "/" + fileStem(name) + "-microphone.svg";
        if (!write(movesPath, panelsSvg(name + ": moving the microphone (48 kHz)", movesOf(i))))
        {
            std::fprintf(stderr, "cannot write %s\n", movesPath.c_str());
            return 1;
        }
    }
    return 0;
}
