// The renderer: option parsing, parameter settings, and the program's
// behaviour on good and bad command lines (exit code, message, files).

#include "ProcessorTestSupport.h"
#include "RenderOptions.h"
#include "loudness/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sys/wait.h>

namespace
{
// A namespace-scope object, so it is built before the first test body runs and outlives the last
// one. The tests that create a processor or use the framework's file classes in this process rely
// on that.
JuceRuntime runtime;

// What one run left behind. An exitCode of -1 means the process could not be started or did not
// end by exiting, so it can never be mistaken for the 0 or 1 that the tests expect.
struct RunResult
{
    int exitCode;
    std::string output; // stdout and stderr
};

// Runs the real executable in a child process through the shell and waits for it to end. The
// arguments are pasted in as shell text, so the caller must quote whatever holds spaces:
// Scratch::path adds single quotes for file names, and the tests write double quotes around
// settings.
RunResult runRenderer(const std::string& arguments)
{
    // The closing redirection sends stderr into the same pipe as stdout. Without it popen would
    // pass on stdout alone, and checks for messages that the program writes to stderr would find
    // nothing.
    const std::string command = std::string("'") + TARNWICK_RENDER_PATH + "' " + arguments + " 2>&1";
    RunResult r{-1, {}};
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[512];
        // Each fgets call returns at most 511 characters, so a longer line arrives in pieces and
        // is joined again here. The pipe is read to its end before pclose, so the child is not
        // left blocked on a full pipe while this side waits for it.
        while (fgets(line, sizeof(line), pipe) != nullptr)
            r.output += line;
        const int status = pclose(pipe);
        // pclose gives a wait status, not the exit code: an exit code of 1 usually arrives as 256
        // and WEXITSTATUS turns it back into 1. A run ended by a signal has no exit code and is
        // reported as -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
}

// A folder of its own for one test, made on construction and deleted with its contents on
// destruction, also when an ASSERT leaves the test early. Tests can therefore reuse names such as
// in.wav without meeting each other's files.
struct Scratch
{
    // Must stay declared before folder: members are initialised in the order of declaration, and
    // folder takes its path from this one. TemporaryFile only chooses an unused name, and the
    // constructor body then makes a directory of it.
    juce::TemporaryFile dir;
    juce::File folder;
    Scratch() : folder(dir.getFile()) { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    // The single quotes make the result one shell word, ready to paste into a command line. Code
    // that opens the file in this process must use file() instead, as the quotes would become part
    // of the name. An empty name gives the folder itself.
    std::string path(const char* name) const
    {
        return "'" + folder.getChildFile(name).getFullPathName().toStdString() + "'";
    }
    juce::File file(const char* name) const { return folder.getChildFile(name); }
};

// Returns the length in frames (samples per channel), or -1 when the stream is not a readable WAV.
// In that case channels is left as the caller set it, which is why callers start it at 0, a count
// no good file has.
int64_t wavLength(const juce::File& f, int& channels)
{
    juce::WavAudioFormat wav;
    // release() hands the stream over to the format, and the final true makes the format delete it
    // when no reader can be made. On success the reader owns it, so the stream is freed on either
    // path.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(f.createInputStream().release(), true));
    if (reader == nullptr)
        return -1;
    channels = static_cast<int>(reader->numChannels);
    return reader->lengthInSamples;
}
} // namespace

TEST(RenderOptions, parsesEveryOptionAndRejectsBadOnes)
{
    juce::String error;
    // The spaces around the equals sign in the setting are deliberate: name and value must both
    // come back trimmed. The -1 at the end checks that a value starting with a dash is taken as
    // the number for --normalize and not as another option.
    const auto o = parseRenderOptions({"-i", "in.wav", "-o", "out.wav", "--set", "Preamp CH1 Gain = 70",
                                       "--block", "64", "--realtime", "--mono", "--normalize", "-1"},
                                      error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(o.inputPath, "in.wav");
    EXPECT_EQ(o.outputPath, "out.wav");
    ASSERT_EQ(o.settings.size(), 1u);
    EXPECT_EQ(o.settings[0].first, "Preamp CH1 Gain");
    EXPECT_EQ(o.settings[0].second, "70");
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_FALSE(o.offline);
    EXPECT_EQ(o.channels, 1);
    // The fallback differs from the expected value, so an option that was never stored shows up as
    // 0.0 and fails. The seed check below works the same way, with 0 against 42.
    EXPECT_EQ(o.normalizeDb.value_or(0.0), -1.0);

    const auto random = parseRenderOptions({"--random-blocks", "42"}, error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(random.randomBlocksSeed.value_or(0), 42u);

    const auto presets = parseRenderOptions({"--preset", "Edge of Breakup", "--list-presets"}, error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(presets.preset, "Edge of Breakup");
    EXPECT_TRUE(presets.listPresets);

    // Each row breaks one rule: a number out of range (block size 0, normalising to 6), text where
    // a number belongs, a negative seed, a setting without an equals sign, a missing or blank
    // value, or an unknown option. The last row joins two options that are refused together, since
    // a preset and a state would both set the whole amp.
    const juce::StringArray bad[] = {{"--block", "0"},
                                     {"--set", "NoEquals"},
                                     {"--rate", "abc"},
                                     {"-o"},
                                     {"--bogus"},
                                     {"--normalize", "6"},
                                     {"--random-blocks"},
                                     {"--random-blocks", "-3"},
                                     {"--random-blocks", "x"},
                                     {"--preset"},
                                     {"--preset", " "},
                                     {"--preset", "Crunch", "--state", "amp.xml"}};
    for (const auto& args : bad)
    {
        parseRenderOptions(args, error);
        EXPECT_TRUE(error.isNotEmpty()) << args.joinIntoString(" ");
    }
}

// applySetting returns an empty string on success and the reason otherwise, so isEmpty() is the
// success check here. The values are then read back through the processor, to show that the text
// reached the control and was not merely accepted.
TEST(RenderOptions, settingsUseEachParameterOwnUnitsAndCheckTheirRange)
{
    VantoriaAudioProcessor p;
    EXPECT_TRUE(applySetting(p, "Preamp CH1 Gain", "70").isEmpty());
    EXPECT_EQ(p.controlSnapshot().preampKnobs[0].gain, 70);
    EXPECT_TRUE(applySetting(p, "Input", "-6.5").isEmpty());
    // The setting is in decibels while the snapshot holds a linear factor: -6.5 dB is 10^(-6.5 /
    // 20), about 0.473.
    EXPECT_NEAR(p.controlSnapshot().inputGain, std::pow(10.0f, -6.5f / 20.0f), 1e-5f);
    EXPECT_TRUE(applySetting(p, "SD", "on").isEmpty());
    // SD and TS are separate on/off parameters that together select one drive. Switching SD on
    // must move the selection to 1 and switch TS off, which the next check reads from the
    // parameter itself.
    EXPECT_EQ(p.selectedDriveType(), 1);
    EXPECT_EQ(parameter(p, "TS").getValue(), 0.0f); // the group stays exclusive
    EXPECT_TRUE(applySetting(p, "Oversampling Offline", "Offline - 64x").isEmpty());
    // A choice parameter takes a number as well as one of its names: this line gives 2, the line
    // above gives the full text of a choice.
    EXPECT_TRUE(applySetting(p, "Processing Mode", "2").isEmpty());

    struct Bad
    {
        const char* id;
        const char* value;
        const char* message;
    };
    // Each message is a fragment that the returned text must contain, so the wording around it may
    // change. 7.5 lies within 0 to 100 and is refused only for not being whole, while 170 is whole
    // and refused for its range. An unknown choice must be answered with the names that exist, of
    // which "Mono - Left" is one.
    const Bad bad[] = {
        {"Preamp CH1 Gian", "70", "did you mean \"Preamp CH1 Gain\""},
        {"Preamp CH1 Gain", "170", "between 0 and 100"},
        {"Preamp CH1 Gain", "7.5", "whole number"},
        {"Input", "loud", "needs a number"},
        {"CH2", "maybe", "on/off"},
        {"Processing Mode", "Surround", "Mono - Left"},
        {"Oversampling", "0", "between 1 and 16"},
    };
    for (const auto& b : bad)
        EXPECT_TRUE(applySetting(p, b.id, b.value).contains(b.message)) << b.id << "=" << b.value;
}

TEST(Renderer, rendersTheDemoRiffToAWavFileAndSummarises)
{
    Scratch s;
    // No -i is given, so the renderer plays its built-in riff. Many tests below use the same run
    // to make themselves an input file.
    const auto r = runRenderer("-q -o " + s.path("demo.wav") + " --set \"Preamp CH2 Gain=80\" --set CH2=on");
    // ASSERT rather than EXPECT, as the checks after it read a summary and a file that a failed
    // run would not have left. The captured output is attached, so a failure shows what the
    // program said.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("peak"), std::string::npos);
    EXPECT_NE(r.output.find("x realtime (processing alone)"), std::string::npos) << r.output;
    int channels = 0;
    // The riff lasts 4.5 s at 48 kHz, that is 216000 frames. A change to its length or to the
    // default rate must be followed here.
    EXPECT_EQ(wavLength(s.file("demo.wav"), channels), static_cast<int64_t>(4.5 * 48000));
    EXPECT_EQ(channels, 2);
    // Nothing ending in .part may stay in the output folder once the render has succeeded.
    EXPECT_EQ(s.folder.getNumberOfChildFiles(juce::File::findFiles, "*.part"), 0);
}

TEST(Renderer, oversampledOutputKeepsTheInputLength)
{
    Scratch s;
    ASSERT_EQ(runRenderer("-q --mono -o " + s.path("in.wav")).exitCode, 0);
    const auto r = runRenderer("-q -i " + s.path("in.wav") + " -o " + s.path("out.wav") +
                               " --set \"Oversampling Offline=Offline - 32x\"");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int channels = 0;
    // Both lengths would be -1 if neither file could be read, and would then compare equal. The
    // channel check below catches that, because channels would still be 0.
    EXPECT_EQ(wavLength(s.file("out.wav"), channels), wavLength(s.file("in.wav"), channels));
    EXPECT_EQ(channels, 1);
}

TEST(Renderer, badCommandLinesFailWithOneClearLineAndLoseNothing)
{
    Scratch s;
    ASSERT_EQ(runRenderer("-q --mono -o " + s.path("in.wav")).exitCode, 0);
    // Taken before the bad runs and compared after them, since one of the cases names this file as
    // both input and output.
    const auto inputBytes = s.file("in.wav").getSize();
    s.file("notaudio.wav").replaceWithText("this is not a wave file");
    s.file("existing.wav").replaceWithText("keep me");

    struct Case
    {
        std::string args;
        const char* message;
    };
    // The cases that name existing.wav as output fail for different reasons, such as a misspelt
    // parameter, a value out of range or an unusable response file. Each must be noticed before
    // the output is touched, because the text in that file is compared after the loop.
    const Case cases[] = {
        {"-i " + s.path("missing.wav"), "does not exist"},
        {"-i " + s.path("notaudio.wav"), "not a WAV, AIFF, FLAC, MP3 or Ogg Vorbis file"},
        {"-i " + s.path("in.wav") + " -o " + s.path("in.wav"), "would overwrite the input"},
        {"-o " + s.path("existing.wav") + " --set \"Preamp CH1 Gian=70\"",
         "did you mean \"Preamp CH1 Gain\""},
        {"-o " + s.path("existing.wav") + " --set \"Drive TS Tone=101\"", "between 0 and 100"},
        {"-o '/nonexistent-folder/out.wav'", "cannot write to folder"},
        {"--state " + s.path("notaudio.wav"), "not a Tarnwick state"},
        {"-o " + s.path("existing.wav") + " --ir " + s.path("notaudio.wav"), "not a WAV, AIFF or FLAC file"},
        {"-o " + s.path("existing.wav") + " --ir " + s.path("missing.wav"), "cannot use"},
    };
    for (const auto& c : cases)
    {
        const auto r = runRenderer(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        // Exactly one newline in stdout and stderr together: the reason stands alone, with no
        // usage text, progress or second message around it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
    EXPECT_EQ(s.file("in.wav").getSize(), inputBytes);
    EXPECT_EQ(s.file("existing.wav").loadFileAsString(), "keep me");
}

TEST(Renderer, savedStateLoadsBackIntoTheRenderer)
{
    Scratch s;
    // The state is saved by the same run that renders a.wav, so the XML and the audio come from
    // the same settings. The second run below gets its settings from that XML alone.
    ASSERT_EQ(runRenderer("-q -o " + s.path("a.wav") +
                          " --set EL34=on --set \"Poweramp EL34 Master=55\" --save-state " +
                          s.path("amp.xml"))
                  .exitCode,
              0);
    const auto xml = juce::parseXML(s.file("amp.xml"));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("Tarnwick"));
    // The saved value is in the parameter's own units, 55 as given on the command line, and not
    // the 0 to 1 form that getValue() returns.
    EXPECT_EQ(xml->getChildByAttribute("id", "Poweramp EL34 Master")->getIntAttribute("value"), 55);

    // Rendering from the saved state gives the same audio as the explicit settings.
    ASSERT_EQ(runRenderer("-q -o " + s.path("b.wav") + " --state " + s.path("amp.xml")).exitCode, 0);
    juce::MemoryBlock a, b;
    s.file("a.wav").loadFileAsData(a);
    s.file("b.wav").loadFileAsData(b);
    // Whole files are compared, header included. This holds only while the processing is
    // repeatable and the renderer writes nothing that changes from run to run, such as a time
    // stamp.
    EXPECT_TRUE(a == b);
}

namespace
{
// A WAV file written byte by byte: `channels` of a 440 Hz tone at 0.25 in
// the given encoding (16-bit integer or 64-bit float); `truncated` makes its
// data chunk claim four times what it holds.
void writeRawWav(const juce::File& f, int channels, int bits, bool floating, int frames,
                 bool truncated = false, int rate = 48000)
{
    juce::MemoryOutputStream out;
    const int bytes = bits / 8;
    // Frames times channels times bytes per sample: 4800 frames of 2 channels at 64 bits give 4800
    // * 2 * 8 = 76800 bytes. With no frames it is 0 and the file is a bare header of 44 bytes.
    const auto dataSize = static_cast<juce::uint32>(frames * channels * bytes);
    out.write("RIFF", 4);
    // The RIFF size counts what follows the field itself: 4 bytes for WAVE, 24 for the fmt chunk
    // with its header, and 8 for the data chunk's header make 36, then the samples. The stream
    // writes integers low byte first, as the format needs.
    out.writeInt(static_cast<int>(36 + dataSize));
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    // The format tag: 3 is IEEE float and 1 is integer PCM. Readers decode by this tag together
    // with the bit depth, so it must agree with the branch taken in the sample loop below.
    out.writeShort(static_cast<short>(floating ? 3 : 1));
    out.writeShort(static_cast<short>(channels));
    out.writeInt(rate);
    out.writeInt(rate * channels * bytes);
    out.writeShort(static_cast<short>(channels * bytes));
    out.writeShort(static_cast<short>(bits));
    out.write("data", 4);
    // Only the data chunk's own size is inflated. For 4800 mono frames of 16 bits the file holds
    // 9600 bytes and claims 38400, which the renderer must report as truncated instead of filling
    // the rest with zeros.
    out.writeInt(static_cast<int>(truncated ? dataSize * 4 : dataSize));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // The two factors of 48000 cancel and leave i / rate, so the pitch does not depend on
            // the rate. At 500 Hz the tone lies above half the rate and the samples describe a 60
            // Hz tone instead; the test that uses that rate checks only messages, exit codes and
            // files.
            const double v = 0.25 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0 *
                                             (48000.0 / rate));
            // The sample width is fixed by the branch, not by bits: 8 bytes for float and 2 for
            // integer. Callers must pass 64 with floating and 16 without, or the header would
            // describe samples that are not there.
            if (floating)
                out.writeDouble(v);
            else
                out.writeShort(static_cast<short>(v * 32767.0));
        }
    f.replaceWithData(out.getData(), out.getDataSize());
}
} // namespace

// What the renderer reads and refuses, one run each: the input is never
// overwritten (not through a link either), a damaged file never renders as
// silence, and nothing is cut without a word.
TEST(Renderer, inputsAreReadWholeOrRefusedWithTheReason)
{
    Scratch s;
    ASSERT_EQ(runRenderer("-q --mono -o " + s.path("in.wav")).exitCode, 0);
    const auto inputBytes = s.file("in.wav").getSize();
    // The link gives the input a second name. Comparing the two paths as text would see different
    // files, so the refusal in the first case depends on finding out where the link leads.
    ASSERT_EQ(symlink(s.file("in.wav").getFullPathName().toRawUTF8(),
                      s.file("link.wav").getFullPathName().toRawUTF8()),
              0);
    writeRawWav(s.file("f64.wav"), 2, 64, true, 4800);
    writeRawWav(s.file("cut.wav"), 1, 16, false, 4800, true);
    writeRawWav(s.file("empty.wav"), 1, 16, false, 0);
    writeRawWav(s.file("three.wav"), 3, 16, false, 4800);
    // Frames and rate are both 500, hence the "1.00 s" expected below. The next file holds 30720
    // frames at 3072000 Hz, only 0.01 s, which keeps the run at that rate short.
    writeRawWav(s.file("slow.wav"), 1, 16, false, 500, false, 500);
    writeRawWav(s.file("fast.wav"), 1, 16, false, 30720, false, 3072000);

    struct Case
    {
        std::string args;
        int exitCode;
        const char* message;
    };
    // Each case apart from the first writes to a name of its own, so the loop after the runs can
    // tell which of them left a file. The 4800 frames of f64.wav at 48 kHz are the 0.10 s in its
    // summary. The oversampling and cabinet limits are told apart by switching one of them on or
    // off at the same rate.
    const Case cases[] = {
        {"-i " + s.path("in.wav") + " -o " + s.path("link.wav"), 1, "would overwrite the input"},
        {"-i " + s.path("cut.wav") + " -o " + s.path("out1.wav"), 1, "truncated"},
        {"-i " + s.path("empty.wav") + " -o " + s.path("out2.wav"), 1, "holds no samples"},
        {"-i " + s.path("three.wav") + " -o " + s.path("out3.wav"), 1, "3 channels (at most 2 are read)"},
        {"-i " + s.path("f64.wav") + " -o " + s.path("out4.wav"), 0, "0.10 s, 2 ch"},
        {"-i " + s.path("in.wav") + " -o " + s.path("out5.mp3"), 1, "must end in .wav, .flac, .aif or .aiff"},
        {"-i " + s.path("in.wav") + " -o " + s.path("out6.flac") + " --format float", 1, "WAV files only"},
        {"-i " + s.path("slow.wav") + " -o " + s.path("out7.wav") + " --set Oversampling=4", 1,
         "cannot oversample at 500 Hz (host rate below 1 kHz)"},
        // The cabinet (on by default) is made for 8 kHz to 768 kHz: outside
        // that the render is refused rather than played without it.
        {"-i " + s.path("slow.wav") + " -o " + s.path("out8.wav") + " --defaults", 1,
         "cannot play the cabinet at 500 Hz (cabinets are made for 8 kHz to 768 kHz); render with --set "
         "\"Cab On=off\""},
        {"-i " + s.path("fast.wav") + " -o " + s.path("out9.wav") + " --defaults", 1,
         "cannot play the cabinet at 3072000 Hz"},
        {"-i " + s.path("slow.wav") + " -o " + s.path("out10.wav") + " --defaults --set \"Cab On=off\"", 0,
         "1.00 s, 1 ch"},
        // The loudness library refuses 3.072 MHz: the render still plays.
        {"-i " + s.path("fast.wav") + " -o " + s.path("out11.wav") + " --defaults --set \"Cab On=off\"", 0,
         "loudness not measured at this rate"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const auto r = runRenderer("-q " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_EQ(s.file("in.wav").getSize(), inputBytes);
    // exists() follows the link, so this fails only when link.wav is still a link but its target
    // has gone. Together with the size check above, it shows that the refused render neither moved
    // nor replaced the input.
    EXPECT_FALSE(s.file("link.wav").isSymbolicLink() && !s.file("link.wav").exists());
    // These are the outputs of the refused cases. out4, out10 and out11 are absent because their
    // renders succeed. A new failing case should add its name here.
    for (const char* never :
         {"out1.wav", "out2.wav", "out3.wav", "out5.mp3", "out6.flac", "out7.wav", "out8.wav", "out9.wav"})
        EXPECT_FALSE(s.file(never).exists()) << never;
}

// The output's format follows its name; integer output says when it clips,
// float output keeps what lies above full scale.
TEST(Renderer, outputFormatsFollowTheNameAndClippingIsReported)
{
    Scratch s;
    ASSERT_EQ(runRenderer("-q --mono -o " + s.path("in.wav")).exitCode, 0);
    // Pushes the amp far over full scale, so the integer formats have to clip and the float format
    // has something to keep. The cabinet is off, leaving the level to the power amp and the output
    // control.
    const std::string loud = " --set Output=30 --set \"Cab On=off\" --set \"Poweramp 6L6 Master=100\" --set "
                             "\"Poweramp 6L6 Level=100\"";
    struct Case
    {
        const char* name;
        const char* format;
        const char* reader;
        int bits;
        bool clipped;
    };
    const Case cases[] = {{"a.wav", "", "WAV file", 24, true},
                          {"b.wav", "--format float", "WAV file", 32, false},
                          {"c.flac", "--format int16", "FLAC file", 16, true},
                          {"d.aiff", "", "AIFF file", 24, true}};
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r =
            runRenderer("-q -i " + s.path("in.wav") + " -o " + s.path(c.name) + " " + c.format + loud);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("clipped at 0 dBFS") != std::string::npos, c.clipped) << r.output;
        // The manager picks a format by the file's extension, and that format then has to accept
        // the header. Samples of one format under the name of another would give no reader, so
        // name and content are both checked.
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(s.file(c.name)));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFormatName(), c.reader);
        EXPECT_EQ(static_cast<int>(reader->bitsPerSample), c.bits);
        juce::AudioBuffer<float> b(1, static_cast<int>(reader->lengthInSamples));
        reader->read(&b, 0, b.getNumSamples(), 0, true, false);
        const float peak = b.getMagnitude(0, 0, b.getNumSamples());
        // Integer samples cannot read back above 1.0. The float file must pass 4.0, about +12
        // dBFS, which leaves some 3 dB of room below the level expected (+15 dBFS is about 5.6).
        if (c.clipped)
            EXPECT_LE(peak, 1.0f);
        else
            EXPECT_GT(peak, 4.0f); // about +15 dBFS, kept
    }
}

// A batch: a folder and a file, two presets, two at a time. Every input goes
// through every preset into its own file; a bad file fails alone and the
// exit status says so.
TEST(Renderer, aBatchRendersEveryInputThroughEveryPresetAndReportsFailures)
{
    Scratch s;
    s.file("takes").createDirectory();
    ASSERT_EQ(runRenderer("-q --mono -o " + s.path("takes/one.wav")).exitCode, 0);
    ASSERT_EQ(runRenderer("-q --mono -o " + s.path("two.wav")).exitCode, 0);
    s.file("takes/broken.wav").replaceWithText("not audio");
    s.file("takes/notes.txt").replaceWithText("ignored: not an audio file name");
    s.file("takes/two.wav").replaceWithData("", 0);
    ASSERT_EQ(runRenderer("-q --mono -o " + s.path("takes/two.wav")).exitCode, 0); // same name as ../two.wav

    // The folder offers one.wav, two.wav and broken.wav, and the separate two.wav makes four
    // inputs. Times two presets that is 8 renders, of which broken.wav fails twice and the other 6
    // succeed. notes.txt is skipped for its name and does not count as a render.
    const auto r =
        runRenderer(s.path("takes") + " " + s.path("two.wav") +
                    " --preset Clean --preset \"Bright Clean\" --realtime -j 2 -o " + s.path("out"));
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The newline inside the expected text ties the two lines together: the skipped file must be
    // listed directly below the totals.
    EXPECT_NE(r.output.find("8 renders: 6 done, 2 failed, 1 skipped\nskipped " +
                            s.file("takes/notes.txt").getFullPathName().toStdString() + " (not named as a"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("broken.wav x Clean FAILED: cannot render"), std::string::npos) << r.output;
    // An output is named after its input, then its preset in lower case with hyphens. The two
    // inputs called two.wav would produce the same names, so the later one gets -2 and neither
    // overwrites the other.
    const char* expected[] = {"one-clean.wav",        "one-bright-clean.wav", "two-clean.wav",
                              "two-bright-clean.wav", "two-clean-2.wav",      "two-bright-clean-2.wav"};
    for (const char* name : expected)
    {
        int channels = 0;
        EXPECT_GT(wavLength(s.folder.getChildFile("out").getChildFile(name), channels), 0) << name;
    }
    // Exactly the six expected files: the two failed renders leave nothing behind, not even an
    // empty file.
    EXPECT_EQ(s.folder.getChildFile("out").getNumberOfChildFiles(juce::File::findFiles), 6);

    // -o must then be a folder.
    const auto refused =
        runRenderer(s.path("two.wav") + " " + s.path("takes/one.wav") + " -o " + s.path("two.wav"));
    // two.wav exists as a plain file, so it cannot serve as the folder that two inputs need. The
    // refusal covers the whole batch, hence exit code 1 and the message about -o.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("-o names a folder"), std::string::npos) << refused.output;
}

// --ir plays a response file through the cabinet: a one-tap response is the
// amp's output itself (normalised to the same loudness: a unit impulse).
TEST(Renderer, aResponseFileSetsTheUserCabinet)
{
    Scratch s;
    const std::string amp = " --mono --set \"Poweramp 6L6 Master=70\"";
    {
        // The inner scope matters: the writer finishes and closes the file when it is destroyed,
        // which must happen before the renderer opens impulse.wav.
        juce::AudioBuffer<float> impulse(1, 1);
        // The tap is 0.5 and not 1, so the result can match the run without a cabinet only if the
        // response is really normalised. Played as it stands it would come out 6 dB quieter.
        impulse.setSample(0, 0, 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(s.file("impulse.wav")), 48000.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(impulse, 0, 1);
    }
    ASSERT_EQ(runRenderer("-q -o " + s.path("ir.wav") + amp + " --ir " + s.path("impulse.wav") +
                          " --save-state " + s.path("ir.xml"))
                  .exitCode,
              0);
    ASSERT_EQ(runRenderer("-q -o " + s.path("dry.wav") + amp + " --set \"Cab On=off\"").exitCode, 0);
    // The control: the same amp through the cabinet it has by default. It must differ from the dry
    // run, otherwise the equality of ir and dry would also hold if cabinets did nothing at all.
    ASSERT_EQ(runRenderer("-q -o " + s.path("cab.wav") + amp).exitCode, 0);
    const auto xml = juce::parseXML(s.file("ir.xml"));
    ASSERT_NE(xml, nullptr);
    // The command line never sets Cab, so the 4 shows that --ir itself selected the user cabinet.
    // The USERIR element checked next shows that the state records the response as well as the
    // choice.
    EXPECT_EQ(xml->getChildByAttribute("id", "Cab")->getIntAttribute("value"), 4);
    EXPECT_NE(xml->getChildByName("USERIR"), nullptr);
    juce::MemoryBlock ir, dry, cab;
    s.file("ir.wav").loadFileAsData(ir);
    s.file("dry.wav").loadFileAsData(dry);
    s.file("cab.wav").loadFileAsData(cab);
    EXPECT_TRUE(ir == dry);
    EXPECT_FALSE(cab == dry);
}

// The microphone through --set: the knobs move it from the cabinet's own
// place ("As Built", at 0 the cabinet as built) or from one place for every
// cabinet ("Custom"), the state saved keeps them, --list shows them and a
// value off the range is refused.
TEST(Renderer, theMicrophoneIsSetThroughItsParameters)
{
    Scratch s;
    const std::string amp = " --mono --set Cab=\"4x12 Closed Back\"";
    const std::string knobs = " --set \"Mic Position=100\" --set \"Mic Distance=-12.5\" --set Mic=Ribbon";
    // Four renders of one amp and cabinet: untouched, with the as-built values spelled out, with
    // the knobs moved, and with the same knobs under the other placement. The comparisons below
    // depend on nothing else differing between them.
    ASSERT_EQ(runRenderer("-q -o " + s.path("built.wav") + amp).exitCode, 0);
    ASSERT_EQ(runRenderer("-q -o " + s.path("unmoved.wav") + amp +
                          " --set \"Mic Position=0\" --set \"Mic Placement=As Built\"")
                  .exitCode,
              0);
    ASSERT_EQ(runRenderer("-q -o " + s.path("moved.wav") + amp + knobs).exitCode, 0);
    const auto r = runRenderer("-q -o " + s.path("custom.wav") + amp + knobs +
                               " --set \"Mic Placement=Custom\" --save-state " + s.path("custom.xml"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    juce::MemoryBlock built, unmoved, moved, custom;
    s.file("built.wav").loadFileAsData(built);
    s.file("unmoved.wav").loadFileAsData(unmoved);
    s.file("moved.wav").loadFileAsData(moved);
    s.file("custom.wav").loadFileAsData(custom);
    EXPECT_TRUE(built == unmoved);
    EXPECT_FALSE(built == moved);
    // Both runs have the same knob values, so only the placement can make the difference: the
    // knobs count from another starting point.
    EXPECT_FALSE(moved == custom);
    const auto xml = juce::parseXML(s.file("custom.xml"));
    ASSERT_NE(xml, nullptr);
    // Choices are saved as an index from 0. Custom comes second after As Built, and Ribbon second
    // after Dynamic, so both are 1. Reordering either list would change what saved states mean.
    EXPECT_EQ(xml->getChildByAttribute("id", "Mic Placement")->getIntAttribute("value"), 1);
    EXPECT_EQ(xml->getChildByAttribute("id", "Mic")->getIntAttribute("value"), 1);
    EXPECT_NEAR(xml->getChildByAttribute("id", "Mic Distance")->getDoubleAttribute("value"), -12.5, 1e-4);

    const auto listed = runRenderer("--list");
    // Each text is looked for on its own anywhere in the listing, so this does not prove that a
    // name and its range stand on the same line.
    for (const auto* line : {"Mic Placement", "choice: As Built | Custom", "Mic Distance", "-100 .. 100",
                             "choice: Dynamic | Ribbon | Condenser"})
        EXPECT_NE(listed.output.find(line), std::string::npos) << line;
    // 101 is one step over the limit, so the end of the range itself is tested, and the refusal
    // must come before any output file is made.
    const auto refused = runRenderer("-q -o " + s.path("refused.wav") + " --set \"Mic Angle=101\"");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("between -100 and 100"), std::string::npos) << refused.output;
    EXPECT_FALSE(s.file("refused.wav").exists());
}

namespace
{
// Returns the first channel only, which is enough for the mono renders compared below, or an empty
// vector when the file cannot be read as WAV.
std::vector<float> readWav(const juce::File& f)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(f.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&b, 0, b.getNumSamples(), 0, true, false);
    // The braces hold a begin and an end pointer, so the vector copies that range. Pointers do not
    // convert to float, which rules out a vector of two elements. The copy is needed because the
    // buffer ends with this function.
    return {b.getReadPointer(0), b.getReadPointer(0) + b.getNumSamples()};
}
} // namespace

// Blocks of random size (some empty), oversampled: the same file as full
// blocks, to the 24-bit quantum.
TEST(Renderer, randomBlockSizesRenderTheSameAsFullBlocks)
{
    Scratch s;
    const std::string amp = " --mono --set Oversampling=8 --set Output=24 --realtime";
    ASSERT_EQ(runRenderer("-q -o " + s.path("full.wav") + amp).exitCode, 0);
    // The number is the seed. Keeping it fixed gives the same sequence of block sizes on each run,
    // so a failure can be repeated.
    const auto r = runRenderer("-q -o " + s.path("cut.wav") + amp + " --random-blocks 7");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto a = readWav(s.file("full.wav"));
    const auto b = readWav(s.file("cut.wav"));
    // Must stop the test when it fails: the loop below indexes both vectors by the length of the
    // first.
    ASSERT_EQ(a.size(), b.size());
    float peak = 0.0f, error = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max(peak, std::abs(a[i]));
        error = std::max(error, std::abs(a[i] - b[i]));
    }
    // Guards the comparison that follows. Two silent or empty files would agree perfectly, with an
    // error of 0, and prove nothing.
    ASSERT_GT(peak, 0.01f);
    // One 24-bit step is 1 / 2^23, about 1.2e-7, so the limit is about 2.4e-7 for the largest
    // difference found in the whole file.
    EXPECT_LE(error, 2.0f / (1 << 23)); // one step of 24-bit rounding either way
}

//==============================================================================
// Presets on the command line: each row is one run of the renderer.
TEST(Renderer, presetOptionsAsCommandLines)
{
    Scratch s;
    // A processor in this process gives access to the same factory presets, so the states saved by
    // the renderer can be compared with them value by value.
    VantoriaAudioProcessor reference;
    auto& library = reference.presetLibrary();
    ASSERT_GT(library.getNumFactoryPresets(), 0);
    const auto crunch = library.findFactoryPreset("Crunch");
    ASSERT_GE(crunch, 0);
    s.file("prose.xml").replaceWithText("warm and crunchy");
    s.file("other.xml").replaceWithText("<OtherAmp><PARAM id=\"Input\" value=\"0\"/></OtherAmp>");
    ASSERT_EQ(runRenderer("-q --realtime -o " + s.path("a.wav") +
                          " --set CH4=on --set \"Output=-2\" --save-state " + s.path("saved.xml"))
                  .exitCode,
              0);
    const auto saved = s.file("saved.xml").loadFileAsString();
    // Plants an unknown parameter just before Output. This depends on the exact text the state is
    // saved with: if the tag or the order of its attributes changed, nothing would be replaced and
    // the run expecting a warning would fail.
    s.file("newer.xml")
        .replaceWithText(saved.replace("<PARAM id=\"Output\"",
                                       "<PARAM id=\"Drive TS Bite\" value=\"3\"/><PARAM id=\"Output\""));
    // The first two thirds of a valid state. The root element is never closed, so the text as a
    // whole is no longer XML although it starts like a good file.
    s.file("truncated.xml").replaceWithText(saved.substring(0, saved.length() * 2 / 3));
    s.file("existing.wav").replaceWithText("keep me");

    struct Run
    {
        const char* what;
        std::string args;
        int exitCode;
        std::vector<std::string> output; // each must appear
    };
    std::vector<std::string> listing;
    for (const auto& name : library.getFactoryPresetNames())
        listing.push_back(name.toStdString());
    // Runs that succeed share out.wav, each overwriting the last. Runs that must fail use the
    // arguments below and aim at existing.wav, whose text is checked after the loop to show that
    // none of them wrote to it.
    const std::string out = " -q --realtime -o " + s.path("out.wav");
    const std::string keep = " -q -o " + s.path("existing.wav");
    // The rows only leave their states on disk; what those hold is compared after the loop.
    // saved.xml, which several rows read, comes from the run above and is not rewritten by any of
    // them. The path of an empty name is the scratch folder itself, which is how the folder case
    // is made.
    const Run runs[] = {
        {"list", "--list-presets", 0, listing},
        {"no preset: what a new plug-in plays", "--save-state " + s.path("new.xml") + out, 0, {"peak"}},
        {"no preset, from the defaults",
         "--defaults --save-state " + s.path("defaults.xml") + out,
         0,
         {"peak"}},
        {"factory preset", "--preset Crunch --save-state " + s.path("crunch.xml") + out, 0, {"peak", "RMS"}},
        {"any case", "--preset 'cRUNCH'" + out, 0, {"peak"}},
        {"preset file",
         "--preset " + s.path("saved.xml") + " --save-state " + s.path("again.xml") + out,
         0,
         {"peak"}},
        {"preset, then a setting",
         "--preset Crunch --set 'Output=-3' --save-state " + s.path("set.xml") + out,
         0,
         {"peak"}},
        {"a newer version's preset",
         "--preset " + s.path("newer.xml") + out,
         0,
         {"warning: loaded \"newer\" with one adjustment: ignored the unknown parameter \"Drive TS Bite\"",
          "peak"}},
        {"a typo", "--preset Crnch" + keep, 1, {"unknown preset \"Crnch\"; did you mean \"Crunch\"?"}},
        {"no such file", "--preset " + s.path("missing.xml") + keep, 1, {"missing.xml\" does not exist"}},
        {"not XML",
         "--preset " + s.path("prose.xml") + keep,
         1,
         {"cannot load \"prose.xml\": it is not XML"}},
        {"truncated",
         "--preset " + s.path("truncated.xml") + keep,
         1,
         {"cannot load \"truncated.xml\": it is not XML"}},
        {"another plug-in's",
         "--preset " + s.path("other.xml") + keep,
         1,
         {"not a Tarnwick preset (its root element is <OtherAmp>)"}},
        {"a folder", "--preset " + s.path("") + keep, 1, {"it is a folder"}},
        {"with a state", "--preset Crunch --state " + s.path("saved.xml") + keep, 1, {"give one of them"}},
        {"no name", keep + " --preset", 1, {"--preset needs a value"}},
    };
    for (const auto& run : runs)
    {
        SCOPED_TRACE(run.what);
        const auto r = runRenderer(run.args);
        EXPECT_EQ(r.exitCode, run.exitCode) << run.args << "\n" << r.output;
        for (const auto& text : run.output)
            EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
        if (run.exitCode != 0)
        {
            // A refused preset gives one line and nothing else. Successful runs are exempt, since
            // the list of presets or a warning with its summary takes several lines.
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        }
    }
    EXPECT_EQ(s.file("existing.wav").loadFileAsString(), "keep me");

    // What the runs left in their saved states.
    juce::String error;
    const auto preset = library.getFactoryPreset(crunch, error);
    ASSERT_TRUE(preset.has_value()) << error;
    // Loads a saved state through the library's own reader. On failure it records the reason and
    // returns an empty preset, so the comparison that follows fails as well instead of reading a
    // value that is not there.
    const auto readBack = [&](const char* name)
    {
        const auto p = library.getReader().readFile(s.file(name), error);
        EXPECT_TRUE(p.has_value()) << name << ": " << error;
        return p.value_or(Preset{});
    };
    EXPECT_EQ(readBack("crunch.xml").values, preset->values);
    // Stated apart because the next line compares the state of a run without a preset with Crunch.
    // If new instances are given another preset, this stops the test with the cause instead of
    // leaving two long lists that differ.
    ASSERT_EQ(PresetLibrary::newInstancePresetName(), "Crunch");
    EXPECT_EQ(readBack("new.xml").values, preset->values);
    // A processor built without loading anything gives the reference for --defaults. This run and
    // the one for new.xml differ only in that option, and they must end in different states.
    EXPECT_EQ(readBack("defaults.xml").values, VantoriaAudioProcessor().presetLibrary().capture({}).values);
    EXPECT_EQ(readBack("again.xml").values, readBack("saved.xml").values);
    auto withOutput = preset->values;
    // Values are held by position, and Output is at index 1. The test of preset names below uses
    // the same index, so both must follow if the order of parameters changes.
    withOutput[1] = -3.0f; // "Output"
    EXPECT_EQ(readBack("set.xml").values, withOutput);
}

// By name, factory presets come before user presets; a name that is neither is
// taken as a file, and the closest name is suggested for one that is not there.
TEST(RenderOptions, presetNamesFindFactoryPresetsThenUserPresetsThenFiles)
{
    Scratch s;
    VantoriaAudioProcessor p;
    auto& library = p.presetLibrary();
    // Points the library at the scratch folder, so the result does not depend on presets that the
    // person running the test has saved.
    library.setUserPresetFolder(s.folder);
    {
        VantoriaAudioProcessor source;
        ASSERT_EQ(applySetting(source, "Output", "-7.5"), "");
        ASSERT_EQ(source.presetLibrary().savePresetFile(s.file("Late Night.xml")), "");
        ASSERT_EQ(applySetting(source, "Output", "5"), "");
        // Saves a user preset under the name of the first factory preset, with Output at 5. Were
        // user presets looked up first, the first case below would read 5 instead of the factory
        // value.
        ASSERT_EQ(source.presetLibrary().savePresetFile(
                      s.file(library.getFactoryPresetNames()[0].toRawUTF8()).withFileExtension("xml")),
                  "");
    }

    juce::String error;
    const auto factory = library.getFactoryPreset(0, error);
    ASSERT_TRUE(factory.has_value()) << error;
    struct Case
    {
        juce::String name;
        juce::String current; // empty: refused
        float output;         // "Output" after the call
        const char* error;
    };
    const auto firstFactory = library.getFactoryPresetNames()[0];
    // The first name is given in upper case and must come back in the factory's own spelling. Late
    // Night is then found once by name and once by full path. The last two rows are refused, and
    // Output must still be 0.
    const Case cases[] = {
        {firstFactory.toUpperCase(), firstFactory, factory->values[1], ""},
        {"late night", "Late Night", -7.5f, ""},
        {s.file("Late Night.xml").getFullPathName(), "Late Night", -7.5f, ""},
        {"Late Nite", "", 0.0f, "did you mean \"Late Night\"?"},
        {s.file("nowhere.xml").getFullPathName(), "", 0.0f, "does not exist"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor for each row, so that neither the current name nor the Output value of
        // one case can make the next one pass.
        VantoriaAudioProcessor fresh;
        auto& presets = fresh.presetLibrary();
        presets.setUserPresetFolder(s.folder);
        const auto e = applyPreset(presets, c.name);
        EXPECT_TRUE(c.current.isEmpty() ? e.contains(c.error) : e.isEmpty()) << e;
        EXPECT_EQ(presets.getCurrentName(), c.current);
        // getValue() is on a 0 to 1 scale, and convertFrom0to1 brings it back to the parameter's
        // units, in which the expected values are written.
        EXPECT_NEAR(parameter(fresh, "Output").convertFrom0to1(parameter(fresh, "Output").getValue()),
                    c.output, 1e-4f);
    }
}

//==============================================================================
// The summary's loudness and true peak are those of the file written, plain
// and normalised (a stereo file: both channels weigh).
TEST(Renderer, summaryGivesTheIntegratedLoudnessAndTruePeakOfTheFileWritten)
{
    for (const std::string extra : {"", " --normalize -6"})
    {
        SCOPED_TRACE(extra);
        Scratch s;
        // Float output avoids clipping and integer rounding, so the levels measured from the file
        // can be held against the printed ones closely.
        const auto r = runRenderer("-q --format float --preset Crunch -o " + s.path("out.wav") + extra);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        double truePeak = 0.0, lufs = 0.0;
        const auto tp = r.output.find("true peak ");
        const auto lu = r.output.find(" LUFS integrated");
        ASSERT_NE(tp, std::string::npos) << r.output;
        ASSERT_NE(lu, std::string::npos) << r.output;
        // 10 is the length of "true peak " with its space, so the number starts right there. stod
        // stops at the first character that does not belong to it, which is why the unit behind it
        // does no harm.
        truePeak = std::stod(r.output.substr(tp + 10));
        // The loudness stands before its label, so the search goes backwards from the label to the
        // nearest comma and space, and skips those two characters. If the summary's separators
        // change, this must change too.
        lufs = std::stod(r.output.substr(r.output.rfind(", ", lu) + 2));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(s.file("out.wav").createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->numChannels, 2u);
        juce::AudioBuffer<float> b(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&b, 0, b.getNumSamples(), 0, true, true);
        // The meter is fed with the samples read back from the file, so a summary taken before
        // normalising would not match in the second pass.
        LoudnessMeter meter(2, reader->sampleRate);
        meter.add(b.getArrayOfReadPointers(), b.getNumSamples());
        // Rounding to one decimal can move a value by up to 0.05, and the extra 0.001 absorbs
        // floating-point error. The lower bound on loudness below keeps a nearly silent file from
        // passing.
        EXPECT_NEAR(lufs, meter.integratedLufs(), 0.051); // printed to 0.1
        EXPECT_NEAR(truePeak, meter.truePeakDb(), 0.051);
        EXPECT_GT(lufs, -40.0);
    }
}

namespace
{
// A file of `seconds` of a 220 Hz tone at 0.25 written by the framework's
// writer for `format`: WAV, FLAC or Ogg Vorbis.
void writeTone(juce::AudioFormat& format, const juce::File& f, int channels, int bits, double seconds,
               int quality = 0)
{
    // Every channel gets the same tone. Half a second is 24000 frames at the fixed rate of 48 kHz,
    // the length that the format test expects back.
    juce::AudioBuffer<float> tone(channels, static_cast<int>(seconds * 48000));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample(c, i,
                           0.25f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * i / 48000.0f));
    // FileOutputStream opens an existing file at its end, so an old file would be appended to and
    // not replaced.
    f.deleteFile();
    f.getParentDirectory().createDirectory();
    // The writer takes over the stream and closes the file when it is destroyed at the end of this
    // function, so the file is complete once the call returns.
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        new juce::FileOutputStream(f), 48000.0, static_cast<unsigned>(channels), bits, {}, quality));
    // An ASSERT returns only from this helper, which must therefore stay void. The calling test is
    // marked as failed but carries on without the file.
    ASSERT_NE(writer, nullptr) << f.getFullPathName();
    writer->writeFromAudioSampleBuffer(tone, 0, tone.getNumSamples());
}

// `lame` from Debian (tools/install-deps.sh) encodes a WAV file as MP3.
bool encodeMp3(const juce::File& wav, const juce::File& mp3)
{
    const auto command = "lame --quiet '" + wav.getFullPathName() + "' '" + mp3.getFullPathName() + "'";
    // Both conditions are needed: the shell returns a non-zero status when lame is not installed
    // or fails, and the file check confirms that something was written.
    return std::system(command.toRawUTF8()) == 0 && mp3.existsAsFile();
}

// What a written file turned out to be. The defaults describe a file that could not be read: an
// empty kind and length 0, which the checks on kind and length then reject.
struct Written
{
    juce::String kind;
    int bits = 0;
    bool floating = false;
    int channels = 0;
    int64_t length = 0;
    double rms = 0.0;
};

Written readBack(const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Written w;
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(f));
    if (reader == nullptr)
        return w;
    w.kind = reader->getFormatName();
    w.bits = static_cast<int>(reader->bitsPerSample);
    w.floating = reader->usesFloatingPointData;
    w.channels = static_cast<int>(reader->numChannels);
    w.length = reader->lengthInSamples;
    juce::AudioBuffer<float> b(w.channels, static_cast<int>(w.length));
    reader->read(&b, 0, b.getNumSamples(), 0, true, true);
    // The level of the first channel alone. It serves to tell a played tone from silence, not to
    // measure it.
    w.rms = b.getRMSLevel(0, 0, b.getNumSamples());
    return w;
}
} // namespace

// Every input format the renderer reads, and the sample format it writes
// when none is asked for: the input's (float stays float where the output
// holds it; 16-bit stays 16-bit; the rest, lossy input included, 24-bit).
TEST(Renderer, readsEveryInputFormatAndKeepsItsSampleFormat)
{
    Scratch s;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeTone(wav, s.file("i16.wav"), 1, 16, 0.5);
    writeTone(wav, s.file("i24.wav"), 2, 24, 0.5);
    writeTone(wav, s.file("f32.wav"), 2, 32, 0.5);
    writeRawWav(s.file("f64.wav"), 1, 64, true, 24000);
    writeTone(flac, s.file("i16.flac"), 1, 16, 0.5);
    writeTone(ogg, s.file("tone.ogg"), 2, 16, 0.5, 5);
    // Encoded from the mono i16.wav written above, so that file must exist first, and its one
    // channel is what the MP3 case expects.
    ASSERT_TRUE(encodeMp3(s.file("i16.wav"), s.file("tone.mp3")))
        << "lame is missing (tools/install-deps.sh)";

    struct Case
    {
        const char* input;
        const char* output;
        const char* extra;
        const char* kind;
        int bits;
        bool floating;
        int channels;
        // A range, because a lossy coder need not keep the exact length. The other formats use the
        // same number twice. The MP3 case allows three frames more: 24000 + 3 * 1152 = 27456.
        int64_t minLength, maxLength;
    };
    // MP3 adds its encoder's delay and pads the last frame (1152 samples).
    const Case cases[] = {
        {"i16.wav", "a.wav", "", "WAV file", 16, false, 1, 24000, 24000},
        {"i24.wav", "b.wav", "", "WAV file", 24, false, 2, 24000, 24000},
        {"f32.wav", "c.wav", "", "WAV file", 32, true, 2, 24000, 24000},
        {"f64.wav", "d.wav", "", "WAV file", 32, true, 1, 24000, 24000},
        {"f32.wav", "e.flac", "", "FLAC file", 24, false, 2, 24000, 24000},
        {"f32.wav", "f.wav", "--format int16", "WAV file", 16, false, 2, 24000, 24000},
        {"i16.wav", "g.wav", "--format float", "WAV file", 32, true, 1, 24000, 24000},
        {"i16.flac", "h.wav", "", "WAV file", 16, false, 1, 24000, 24000},
        {"tone.ogg", "i.wav", "", "WAV file", 24, false, 2, 24000, 24000},
        {"tone.mp3", "j.wav", "", "WAV file", 24, false, 1, 24000, 24000 + 3 * 1152},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output + " " + c.extra);
        const auto r = runRenderer("-q --set \"Cab On=off\" -i " + s.path(c.input) + " -o " +
                                   s.path(c.output) + " " + c.extra);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto w = readBack(s.file(c.output));
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.bits, c.bits);
        EXPECT_EQ(w.floating, c.floating);
        EXPECT_EQ(w.channels, c.channels);
        EXPECT_GE(w.length, c.minLength);
        EXPECT_LE(w.length, c.maxLength);
        // The source tone has an RMS of 0.25 / sqrt(2), about 0.18. The limit is far below that,
        // so the amp may change the level freely and only near silence fails.
        EXPECT_GT(w.rms, 1e-3) << "the tone was not played";
        // The summary must name the sample format as well, "32-bit float" or for example "16-bit".
        // The temporary string behind c_str() lives until the end of this whole statement, so it
        // must not be moved to a pointer variable.
        EXPECT_NE(r.output.find(c.floating ? "32-bit float" : (std::to_string(c.bits) + "-bit").c_str()),
                  std::string::npos)
            << r.output;
    }

    // Lossy files that are damaged or only named so are refused, not played
    // as silence.
    s.file("noise.mp3").replaceWithText("not an MP3 stream at all");
    juce::MemoryBlock head;
    ASSERT_TRUE(s.file("tone.ogg").loadFileAsData(head));
    // The first 200 bytes still begin like an Ogg file, so the refusal has to come from decoding
    // the stream. noise.mp3, which has only the name, gets the other message.
    s.file("cut.ogg").replaceWithData(head.getData(), 200); // the stream's headers cut short
    struct Refusal
    {
        const char* input;
        const char* message;
    };
    const Refusal refusals[] = {{"noise.mp3", "is not a WAV, AIFF, FLAC, MP3 or Ogg Vorbis file"},
                                {"cut.ogg", "cannot be decoded as Ogg Vorbis"}};
    for (const auto& c : refusals)
    {
        SCOPED_TRACE(c.input);
        const auto r = runRenderer("-q -i " + s.path(c.input) + " -o " + s.path("refused.wav"));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(s.file("refused.wav").exists());
    }
}

// A folder batch names what it does not take; --recursive takes the files of
// its subfolders, and with -o writes them into the same subfolders there.
TEST(Renderer, aFolderBatchReportsSkippedFilesAndRecursesOnRequest)
{
    Scratch s;
    juce::WavAudioFormat wav;
    juce::OggVorbisAudioFormat ogg;
    // The tree has audio at three depths: a.wav at the top, b.ogg one folder down and c.wav two
    // folders down. broken.wav lies in a subfolder too, so only the recursive run meets it.
    writeTone(wav, s.file("takes/a.wav"), 1, 16, 0.2);
    writeTone(ogg, s.file("takes/verse/b.ogg"), 1, 16, 0.2, 5);
    writeTone(wav, s.file("takes/verse/old/c.wav"), 1, 24, 0.2);
    s.file("takes/notes.txt").replaceWithText("not audio");
    s.file("takes/verse/broken.wav").replaceWithText("not audio either");
    const auto takes = s.file("takes").getFullPathName().toStdString();

    struct Case
    {
        const char* flags;
        const char* out;
        const char* summary;
        std::vector<std::string> lines; // each somewhere in the output
        std::vector<const char*> written;
    };
    // Without the flag a.wav is the one render, with notes.txt and the folder verse as the 2
    // skipped. With it, a.wav, b.ogg, c.wav and broken.wav make 4 renders, one of which fails, and
    // only notes.txt is skipped. Outputs here carry "-tarnwick" after the input's name, as no
    // preset is named.
    const Case cases[] = {
        {"",
         "flat",
         "1 renders: 1 done, 0 failed, 2 skipped",
         {"skipped " + takes + "/notes.txt (not named as a WAV, AIFF, FLAC, MP3 or Ogg Vorbis file)",
          "skipped " + takes + "/verse (a folder; --recursive takes the files in folders)"},
         {"flat/a-tarnwick.wav"}},
        {"--recursive",
         "deep",
         "4 renders: 3 done, 1 failed, 1 skipped",
         {"skipped " + takes + "/notes.txt (not named as", "broken.wav FAILED: cannot render"},
         {"deep/a-tarnwick.wav", "deep/verse/b-tarnwick.wav", "deep/verse/old/c-tarnwick.wav"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        const auto r = runRenderer("--mono " + s.path("takes") + " " + c.flags + " -o " + s.path(c.out));
        // The expected exit code is read from the summary text: "0 failed" means 0, and the
        // recursive case with "1 failed" means 1.
        EXPECT_EQ(r.exitCode, std::string(c.summary).find("0 failed") != std::string::npos ? 0 : 1)
            << r.output;
        EXPECT_NE(r.output.find(c.summary), std::string::npos) << r.output;
        for (const auto& line : c.lines)
            EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
        for (const char* name : c.written)
            EXPECT_GT(readBack(s.file(name)).length, 0) << name;
        // Counts the files at every depth below the output folder, so a leftover of the failed
        // render or a file written to the wrong subfolder's copy would be noticed.
        EXPECT_EQ(s.file(c.out).findChildFiles(juce::File::findFiles, true).size(),
                  static_cast<int>(c.written.size()));
    }
}

// Where stderr is not a terminal (a log, a pipe), a render of more than 10 s
// reports a line at every tenth with the time gone and left.
TEST(Renderer, progressGoesToALogAtEveryTenth)
{
    Scratch s;
    juce::WavAudioFormat wav;
    // 10.5 s is just over the 10 s from which progress is reported. The low oversampling and the
    // missing cabinet in the run below keep the work small.
    writeTone(wav, s.file("long.wav"), 1, 16, 10.5);
    // runRenderer joins stderr to a pipe, so the program does not see a terminal and has to use
    // the form meant for a log.
    const auto r = runRenderer("--defaults --set Oversampling=1 --set \"Cab On=off\" -i " +
                               s.path("long.wav") + " -o " + s.path("out.wav"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t from = 0;
    for (int percent = 10; percent <= 100; percent += 10)
    {
        char line[64];
        // The number is padded to three places, giving " 10%" and "100%", and the doubled percent
        // sign prints a single one. The comma and space are part of the expected text.
        std::snprintf(line, sizeof(line), "tarnwick-render: %3d%%, ", percent);
        const auto at = r.output.find(line, from);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.output;
        const auto end = r.output.find('\n', at);
        const auto text = r.output.substr(at, end - at);
        EXPECT_NE(text.find(" elapsed, "), std::string::npos) << text;
        EXPECT_NE(text.find(" left"), std::string::npos) << text;
        // The next search starts where this line ended, so the tenths must appear in rising order,
        // not merely somewhere in the output.
        from = end;
    }
    // Looks for any percent sign after the line for 100 %, so the summary that follows must not
    // contain one either.
    EXPECT_EQ(r.output.find('%', from), std::string::npos) << "no more progress after 100 %";
}

// A stereo take with the guitar on the right only, through "Mono - Left": the
// summary warns and says which mode plays it.
TEST(Renderer, warnsWhenTheGuitarIsOnTheInputTheModeLeavesOut)
{
    Scratch s;
    {
        // The scope ends the writer, and with it the file, before the first run reads it. The take
        // is 96000 frames, 2 s at 48 kHz.
        juce::AudioBuffer<float> take(2, 96000);
        // A new buffer's contents are undefined, so it has to be cleared for the left channel to
        // be truly silent. The sine then goes into channel 1, the right one.
        take.clear();
        fillSine(take, 1, 196.0, 48000.0, 0.3f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(s.file("right.wav")), 48000.0, 2, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(take, 0, take.getNumSamples());
    }
    // The whole sentence is compared, including the option it recommends. The second case below
    // runs that option and must give no warning, so the advice is shown to work.
    const std::string warning = "the left input, which \"Processing Mode\" plays, was silent while the right "
                                "one played; use --set \"Processing Mode=Mono - Right\"";
    struct Case
    {
        std::string args;
        bool warns;
    };
    const Case cases[] = {
        {"--set \"Processing Mode=Mono - Left\"", true},
        {"--set \"Processing Mode=Mono - Right\"", false},
        {"--set \"Processing Mode=Auto\"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const auto r =
            runRenderer("-q -i " + s.path("right.wav") + " -o " + s.path("out.wav") + " " + c.args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find(warning) != std::string::npos, c.warns) << r.output;
    }
}
