/*
 * Turns the renderer's command line into a RenderOptions and carries out the parts of it that
 * touch presets and parameters. parseRenderOptions only checks and stores text and numbers;
 * whether a preset or parameter exists comes out later, in applyPreset and applySetting, which
 * need a live library or processor. Those two return an error text, empty on success, and use
 * closestIdentifier to suggest a name when one is unknown. A preset sets the whole amp, so it has
 * to be applied before the single settings, or it would overwrite them.
 */
#include "RenderOptions.h"

#include "core/ParameterNames.h"

#include <algorithm>

// More than one input or preset makes a batch, and so does a single input that is an existing
// folder. The disk is consulted for that last case, so the answer depends on the working
// directory. A path that does not exist counts as a single render.
bool RenderOptions::isBatch() const
{
    if (inputs.size() > 1 || presets.size() > 1)
        return true;
    return inputs.size() == 1 &&
           juce::File::getCurrentWorkingDirectory().getChildFile(inputs[0]).isDirectory();
}

// The text holds a bare percent sign ("10 % in a log"), so it must be printed as an argument and
// not used as a printf format. Defaults and accepted values are written out by hand and have to
// follow the parser below when it changes.
juce::String renderUsage()
{
    return "Usage: tarnwick-render [options]\n"
           "  -i, --input FILE       WAV (16/24/32-bit integer, 32/64-bit float), AIFF, FLAC,\n"
           "                         MP3 or Ogg Vorbis input, mono or stereo (default: built-in\n"
           "                         demo riff); a file that is truncated, empty, foreign or of\n"
           "                         more than two channels is refused. MP3 files start with\n"
           "                         their encoder's delay (some 50 ms of silence at most)\n"
           "  -o, --output FILE      output; .wav, .flac, .aif or .aiff picks the format\n"
           "                         (default: <input>-tarnwick.wav or tarnwick-demo.wav); never\n"
           "                         the input itself, also through a link\n"
           "      --format F         int16, int24 or float (32-bit float, WAV only); default:\n"
           "                         as the input (float for a float WAV, 16-bit for 16-bit,\n"
           "                         else 24-bit, as for MP3, Ogg Vorbis and the demo riff);\n"
           "                         integer output clips at 0 dBFS, and says how many samples\n"
           "                         it clipped\n"
           "      --set \"ID=VALUE\"   set a parameter, e.g. --set \"Preamp CH1 Gain=70\" (repeatable)\n"
           "      --state FILE       load a saved state (host chunk or XML) before --set\n"
           "      --preset NAME|FILE load a preset before --set: a factory or user preset's\n"
           "                         name (see --list-presets), or a preset file; without\n"
           "                         --preset or --state the amp plays what a new plug-in plays\n"
           "      --defaults         start from every parameter's default value (a quiet amp)\n"
           "                         instead of the factory preset a new plug-in plays\n"
           "      --ir FILE          play a cabinet response file (WAV, AIFF or FLAC, mono or\n"
           "                         stereo): sets \"Cab\" to \"User IR\" after --state/--preset\n"
           "      --save-state FILE  write the final state as XML\n"
           "      --rate HZ          sample rate of the demo riff (default 48000)\n"
           "      --block N          block size (default 512)\n"
           "      --random-blocks SEED  feed blocks of random size from 0 to the block size, as\n"
           "                         hosts do (zero-length blocks included); SEED repeats a run\n"
           "      --normalize DBFS   scale the whole output so its peak sits at DBFS (e.g. -1)\n"
           "      --realtime         render as a realtime host (default: offline, so\n"
           "                         \"Oversampling Offline\" applies)\n"
           "      --mono | --stereo  bus layout (default: as the input; the demo is stereo)\n"
           "      --list             list every parameter with its range and default\n"
           "      --list-presets     list the factory and user presets\n"
           "  -q, --quiet            no progress (otherwise, for inputs over 10 s: a bar with\n"
           "                         the time gone and left on a terminal, a line at every\n"
           "                         10 % in a log or pipe)\n"
           "\n"
           "The summary line gives the output's length, format, levels, loudness and the\n"
           "realtime factor of the processing alone: audio seconds per second spent in the\n"
           "amp, not counting reading, writing or the progress display.\n"
           "\n"
           "Batch: several inputs (files, or folders whose WAV/AIFF/FLAC/MP3/Ogg files are all\n"
           "taken), given with -i or as plain arguments, and one or more --preset: every input\n"
           "through every preset, rendered side by side. -o then names the folder the results\n"
           "go to (default: beside each input), each named <input>-<preset>.wav, numbered when\n"
           "two would share a name.\n"
           "  -r, --recursive        take the files in a folder's subfolders too (with -o,\n"
           "                         into the same subfolders there)\n"
           "  -j, --jobs N           renders at once (default: the number of cores)\n"
           "A line per file as it ends, then a summary that names every file of a folder it\n"
           "skipped (not an audio file name, or a subfolder without --recursive); a file that\n"
           "fails does not stop the others, and the exit status is 1 when any failed.\n"
           "  -h, --help             this text\n";
}

// Walks the arguments once and stops at the first error; the options returned are meant for use
// only when error is empty. Inputs, presets and settings add up in the order given, while for the
// other options a later one replaces an earlier one, so --mono --stereo ends as stereo.
RenderOptions parseRenderOptions(const juce::StringArray& args, juce::String& error)
{
    RenderOptions o;
    error.clear();
    // Advances the caller's index, so the loop does not see the value as an argument of its own.
    // The next argument is taken whatever it looks like, which lets --normalize accept -1. At the
    // end of the list it sets error and returns an empty string, so the branches test error before
    // they judge the value; otherwise their own message would replace this one.
    auto needValue = [&](int& i, const juce::String& flag) -> juce::String
    {
        if (i + 1 >= args.size())
        {
            error = flag + " needs a value";
            return {};
        }
        return args[++i];
    };

    for (int i = 0; i < args.size() && error.isEmpty(); ++i)
    {
        const auto& a = args[i];
        if (a == "-i" || a == "--input")
            o.inputs.add(needValue(i, a));
        else if (a == "-o" || a == "--output")
            o.outputPath = needValue(i, a);
        else if (a == "--state")
            o.statePath = needValue(i, a);
        else if (a == "--preset")
        {
            o.preset = needValue(i, a);
            if (error.isEmpty() && o.preset.trim().isEmpty())
                error = "--preset needs a preset name or file";
            o.presets.add(o.preset);
        }
        else if (a == "--format")
        {
            o.format = needValue(i, a).toLowerCase();
            if (error.isEmpty() && o.format != "int16" && o.format != "int24" && o.format != "float")
                error = "--format takes int16, int24 or float";
        }
        else if (a == "--ir")
        {
            o.irPath = needValue(i, a);
            if (error.isEmpty() && o.irPath.trim().isEmpty())
                error = "--ir needs a WAV, AIFF or FLAC file";
        }
        else if (a == "--save-state")
            o.saveStatePath = needValue(i, a);
        else if (a == "--set")
        {
            const auto s = needValue(i, a);
            // Leaves the loop at once, so that the missing-value message is not replaced by the
            // one about ID=VALUE.
            if (error.isNotEmpty())
                break;
            if (!s.containsChar('='))
            {
                error = "--set expects \"ID=VALUE\", got \"" + s + "\"";
                break;
            }
            // Splits at the first equals sign, so a value may hold more of them: "A=b=c" gives the
            // ID "A" and the value "b=c". Settings stay in command-line order.
            o.settings.emplace_back(s.upToFirstOccurrenceOf("=", false, false).trim(),
                                    s.fromFirstOccurrenceOf("=", false, false).trim());
        }
        else if (a == "--rate")
        {
            const auto v = needValue(i, a);
            o.demoSampleRate = v.getDoubleValue();
            // Written as a negated range so that a NaN, for which both comparisons are false, is
            // refused too. Text with no number in it reads as 0 and fails the lower bound.
            if (error.isEmpty() && !(o.demoSampleRate >= 8000.0 && o.demoSampleRate <= 768000.0))
                error = "--rate must be between 8000 and 768000 Hz, got \"" + v + "\"";
        }
        else if (a == "--block")
        {
            const auto v = needValue(i, a);
            o.blockSize = v.getIntValue();
            if (error.isEmpty() && !(o.blockSize >= 1 && o.blockSize <= 65536))
                error = "--block must be between 1 and 65536, got \"" + v + "\"";
        }
        else if (a == "--random-blocks")
        {
            const auto v = needValue(i, a);
            // Nine digits at most keep the seed within a 32-bit unsigned: 999999999 is below
            // 4294967295. A sign or a decimal point is refused by the digit test.
            if (error.isEmpty() && (v.isEmpty() || !v.containsOnly("0123456789") || v.length() > 9))
                error = "--random-blocks needs a seed (a whole number), got \"" + v + "\"";
            else
                o.randomBlocksSeed = static_cast<unsigned>(v.getLargeIntValue());
        }
        else if (a == "--normalize")
        {
            const auto v = needValue(i, a);
            // The character test comes first because text that is no number would read as 0, a
            // level that is allowed. Both ends of the range are accepted.
            if (error.isEmpty() &&
                (!v.containsOnly("+-.0123456789") || v.getDoubleValue() > 0.0 || v.getDoubleValue() < -60.0))
                error = "--normalize takes a peak level between -60 and 0 dBFS, got \"" + v + "\"";
            else
                o.normalizeDb = v.getDoubleValue();
        }
        else if (a == "--realtime")
            o.offline = false;
        else if (a == "--mono")
            o.channels = 1;
        else if (a == "--stereo")
            o.channels = 2;
        else if (a == "-q" || a == "--quiet")
            o.quiet = true;
        else if (a == "-r" || a == "--recursive")
            o.recursive = true;
        else if (a == "-h" || a == "--help")
            o.showHelp = true;
        else if (a == "--defaults")
            o.startFromDefaults = true;
        else if (a == "--list")
            o.listParameters = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "-j" || a == "--jobs")
        {
            o.jobs = needValue(i, a).getIntValue();
            if (error.isEmpty() && !(o.jobs >= 1 && o.jobs <= 256))
                error = "-j needs a number of jobs from 1 to 256";
        }
        else if (!a.startsWith("-") && a.isNotEmpty())
            o.inputs.add(a);
        else
            error = "unknown option \"" + a + "\" (try --help)";
    }
    // The single fields mirror the first entry of their lists. During the loop preset held the
    // latest --preset, so with two of them this sets it back to the first.
    if (!o.presets.isEmpty())
        o.preset = o.presets[0];
    if (!o.inputs.isEmpty())
        o.inputPath = o.inputs[0];
    // These checks wait until the loop has ended, because they depend on the whole command line: a
    // second -i after --save-state still makes it a batch. An earlier error keeps its place.
    if (error.isEmpty() && o.isBatch() && o.saveStatePath.isNotEmpty())
        error = "--save-state takes one render, not a batch";
    if (error.isEmpty() && o.preset.isNotEmpty() && o.statePath.isNotEmpty())
        error = "--preset and --state both set every parameter; give one of them";
    return o;
}

namespace
{
// Levenshtein distance without regard to case: the fewest single-character insertions, removals
// and replacements that turn a into b. Only two rows of the table are kept. Swapped neighbours
// count as two steps, so "Gian" against "Gain" gives 2.
int editDistance(const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase();
    const auto y = b.toLowerCase();
    std::vector<int> prev(static_cast<size_t>(y.length()) + 1), cur(prev.size());
    // Row zero: building the first j characters of b from nothing takes j insertions.
    for (size_t j = 0; j < prev.size(); ++j)
        prev[j] = static_cast<int>(j);
    for (int i = 1; i <= x.length(); ++i)
    {
        // Column zero: reducing the first i characters of a to nothing takes i removals.
        cur[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            // The cheapest of three ways to get here: remove a character of a, insert one of b, or
            // go diagonally, which is free when the two characters match.
            cur[static_cast<size_t>(j)] =
                std::min({prev[static_cast<size_t>(j)] + 1, cur[static_cast<size_t>(j - 1)] + 1,
                          prev[static_cast<size_t>(j - 1)] + cost});
        }
        // The row just finished becomes prev, so the result is read from prev after the loop. When
        // a is empty the loop does not run and prev still holds row zero, whose last entry is the
        // length of b.
        std::swap(prev, cur);
    }
    return prev.back();
}
} // namespace

// The strict comparison keeps the earliest of equally close names, so the order of known decides
// ties. There is no limit on the distance: any non-empty list yields a suggestion, however far
// off, and an empty list yields an empty string.
juce::String closestIdentifier(const juce::String& unknown, const juce::StringArray& known)
{
    juce::String best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const auto& k : known)
    {
        const int d = editDistance(unknown, k);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = k;
        }
    }
    return best;
}

// Tries factory presets first, then user presets, then a path, so a name shared by several goes to
// the earliest of these. A file hidden behind a preset name can still be reached by a path that
// differs from the name, such as one with its extension. Returns the library's error text, or one
// of its own when nothing matches.
juce::String applyPreset(PresetLibrary& library, const juce::String& nameOrFile)
{
    const auto name = nameOrFile.trim();
    if (const int i = library.findFactoryPreset(name); i >= 0)
        return library.loadFactoryPreset(i);

    // Gathers the names for the suggestion while searching; the list is complete only when no user
    // preset matched, which is the one case that uses it.
    juce::StringArray known(library.getFactoryPresetNames());
    for (const auto& file : library.findUserPresets())
    {
        if (file.getFileNameWithoutExtension().equalsIgnoreCase(name))
            return library.loadPresetFile(file);
        known.add(file.getFileNameWithoutExtension());
    }

    // A relative path starts from the working directory, and an absolute one is taken as it is.
    // The text is used untrimmed here, unlike the name above.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(nameOrFile);
    if (file.exists())
        return library.loadPresetFile(file);
    // A slash, a backslash or an .xml ending shows that a file was meant, so the message gives the
    // full path that was tried instead of a similar preset name.
    if (nameOrFile.containsAnyOf("/\\") || nameOrFile.endsWithIgnoreCase(".xml"))
        return "preset file \"" + file.getFullPathName() + "\" does not exist";
    return "unknown preset \"" + nameOrFile + "\"; did you mean \"" + closestIdentifier(name, known) +
           "\"? (--list-presets lists them)";
}

// Builds a one-line summary from the preset's stored values, without loading it into a processor.
// The values are matched to IDs by position, so preset.values must have an entry for each
// parameter of reader, in the same order.
juce::String describePreset(const Preset& preset, const PresetReader& reader)
{
    const auto value = [&](const juce::String& id)
    {
        for (int i = 0; i < reader.size(); ++i)
            if (reader.parameterId(i) == id)
                return preset.values[static_cast<size_t>(i)];
        // An ID the reader does not know counts as 0, which the callers below take as a switch
        // that is off.
        return 0.0f;
    };
    // Returns the first ID of the group that is switched on, in the group's order, or an empty
    // string when none is.
    const auto lit = [&](const juce::StringArray& group)
    {
        for (const auto& id : group)
            if (value(id) > 0.5f)
                return id;
        return juce::String();
    };
    const auto& names = ParameterNames::shared();
    const auto pedal = lit(names.driveTypeNames);
    // The pedal is named only when the first section switch is on; a pedal can be selected while
    // its section is off.
    juce::String text = value(names.sectionSwitchNames[0]) > 0.5f ? pedal + " into " : juce::String();
    text << lit(names.preampChannelNames) << ", " << lit(names.powerAmpTypeNames) << "; "
         << static_cast<int>(value(names.oversamplingId)) << "x";
    // Index 0 adds nothing to the text. For the others only the last word of the choice's name is
    // shown.
    const auto offline = static_cast<int>(value(names.offlineOversamplingId));
    if (offline > 0)
        text << ", offline "
             << names.offlineOversamplingChoices[offline].fromLastOccurrenceOf(" ", false, false);
    return text;
}

// Sets one parameter from text, given in the parameter's own units and not as a 0 to 1 position.
// All checks come before the first change, so a refused setting leaves the processor as it was.
juce::String applySetting(juce::AudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    juce::StringArray ids;
    juce::RangedAudioParameter* target = nullptr;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            // The ID must match exactly, case included. A wrong case still gets the right
            // suggestion, since closestIdentifier ignores case and finds a distance of 0.
            ids.add(ranged->getParameterID());
            if (ranged->getParameterID() == id)
                target = ranged;
        }

    if (target == nullptr)
        return "unknown parameter \"" + id + "\"; did you mean \"" + closestIdentifier(id, ids) + "\"?";

    const auto v = value.trim();
    float plain = 0.0f;
    if (auto* b = dynamic_cast<juce::AudioParameterBool*>(target))
    {
        const auto lower = v.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            plain = 1.0f;
        else if (lower == "0" || lower == "off" || lower == "false")
            plain = 0.0f;
        else
            return "\"" + id + "\" is on/off; got \"" + value + "\"";
        juce::ignoreUnused(b);
    }
    else if (auto* c = dynamic_cast<juce::AudioParameterChoice*>(target))
    {
        // Names are tried before indexes, so where a choice's name is itself a number, that name
        // wins over the index. The isNotEmpty test is needed because containsOnly is true for
        // empty text.
        const int byName = c->choices.indexOf(v, true);
        if (byName >= 0)
            plain = static_cast<float>(byName);
        else if (v.containsOnly("0123456789") && v.isNotEmpty() && v.getIntValue() < c->choices.size())
            plain = static_cast<float>(v.getIntValue());
        else
            return "\"" + id + "\" takes one of: " + c->choices.joinIntoString(", ") +
                   " (or its index); got \"" + value + "\"";
    }
    else
    {
        const auto range = target->getNormalisableRange();
        const bool isInt = dynamic_cast<juce::AudioParameterInt*>(target) != nullptr;
        // getDoubleValue gives 0 for text it cannot read, so "abc" would pass as 0 wherever the
        // range includes it; the characters are checked first.
        const bool numeric =
            v.isNotEmpty() && v.containsOnly("+-.0123456789eE") && (v.containsAnyOf("0123456789"));
        const double d = v.getDoubleValue();
        // For a whole-number parameter the value counts, not its spelling: "3.0" is accepted and
        // "3.5" refused.
        if (!numeric || (isInt && d != std::floor(d)))
            return "\"" + id + "\" needs a" + (isInt ? juce::String(" whole") : juce::String()) +
                   " number; got \"" + value + "\"";
        // A value outside the range is refused, not clamped, so a typing error does not turn into
        // an extreme setting.
        if (d < range.start || d > range.end)
            return "\"" + id + "\" must be between " + juce::String(range.start) + " and " +
                   juce::String(range.end) + "; got " + v;
        plain = static_cast<float>(d);
    }

    // A selection switched on takes the others of its group off, as the editor does.
    static const juce::StringArray groups[] = {{"TS", "SD"}, {"CH1", "CH2", "CH3", "CH4"}, {"6L6", "EL34"}};
    // "CH2=1" sets CH1, CH3 and CH4 to 0 before CH2 goes on below. Switching a member off leaves
    // the others alone, so a group can end with none selected. With several settings for one
    // group, the last one switched on wins.
    if (plain > 0.0f)
        for (const auto& group : groups)
            if (group.contains(id))
                for (auto* p : processor.getParameters())
                    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                        if (group.contains(ranged->getParameterID()) && ranged->getParameterID() != id)
                            ranged->setValueNotifyingHost(0.0f);

    // The host interface takes a 0 to 1 position, so the plain value goes through the parameter's
    // own range: on a linear range from 0 to 100, 70 becomes 0.7.
    target->setValueNotifyingHost(target->convertTo0to1(plain));
    return {};
}
