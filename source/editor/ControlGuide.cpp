/*
 * Turns a parameter identifier into the words and the number format a player sees. For a tooltip,
 * the whole identifier is looked up in a table first; one that is not there but has three words is
 * split, and its first and last words choose a text shared by all members of that section. For a
 * value, display picks the unit, the decimals and the end that reads "Off", and valueText applies
 * them to the number. The functions share no changing state, and an identifier they do not know
 * gets an empty tooltip or the plain default format.
 */
#include "ControlGuide.h"

namespace
{
using Unit = ValueText::Unit;

// A knob's tooltip by section and knob name; the section's members share them.
juce::String knobTooltip(const juce::String& section, const juce::String& knob)
{
    // The section is tested before the knob because knob names repeat: "Gain" exists for the pedal
    // and the preamp, and "Level" in all three sections, each with its own text. The comparisons
    // are exact, including upper and lower case.
    if (section == "Drive")
    {
        if (knob == "Gain")
            return "Pedal Gain: how hard the pedal clips. Low for a clean boost, high for overdrive.";
        if (knob == "Tone")
            return "Pedal Tone: darker to the left, brighter to the right.";
        if (knob == "Level")
            return "Pedal Level: how loud the pedal hits the amp. High Level with low Gain pushes the "
                   "amp into distortion without the pedal's own.";
    }
    // The channel is not passed in, so each text here has to hold for every channel that has the
    // knob. What sets one channel apart belongs in the table's "CH1" to "CH4" entries.
    if (section == "Preamp")
    {
        if (knob == "Gain")
            return "Preamp Gain: how much the preamp tubes distort, from clean to crunch and beyond.";
        if (knob == "Bass")
            return "Bass: the low end of the tone stack.";
        if (knob == "Middle")
            return "Middle: the mids of the tone stack. Less scoops the sound, more pushes it forward in a "
                   "mix.";
        if (knob == "Treble")
            return "Treble: the top of the tone stack.";
        if (knob == "Volume")
            return "Preamp Volume: drives the channel's next tube. More gives more distortion and "
                   "compression, not just more loudness.";
        if (knob == "Level")
            return "Preamp Level: how loud the preamp feeds the power amp, without changing the "
                   "preamp's own distortion.";
    }
    // One word, as in the identifiers. Written as two, it would make an identifier of four words,
    // which tooltip does not split.
    if (section == "Poweramp")
    {
        if (knob == "Master")
            return "Master: how hard the power tubes are driven. Turn it up for power-tube "
                   "saturation and sag.";
        if (knob == "Level")
            return "Power amp Level: the loudness after the power tubes, without changing their "
                   "distortion.";
        if (knob == "Presence")
            return "Presence: the upper treble the power amp keeps. More is brighter and cuts through.";
        if (knob == "Depth")
            return "Depth: the low end the power amp keeps. More is a bigger, looser bottom.";
    }
    // Also reached by a known section with an unknown knob: "Drive" with "Bass" matches nothing in
    // its own block, fails the other section tests and ends here with an empty text.
    return {};
}
} // namespace

namespace ControlGuide
{
juce::String tooltip(const juce::String& id)
{
    // Built once, on the first call, and only read afterwards. The keys have to equal the
    // parameter identifiers letter for letter; a renamed parameter would silently lose its
    // tooltip.
    static const std::map<juce::String, juce::String> texts{
        {"Input", "Your guitar's level into the amp. Set it so your hardest notes peak inside the "
                  "green mark of the meter below."},
        {"Output", "Tarnwick's final volume, after the cabinet. It does not change the tone."},
        {"Drive On", "Switches the overdrive pedal in front of the amp in or out."},
        {"Preamp On", "Switches the preamp in or out."},
        {"Poweramp On", "Switches the power amp and its speaker load in or out."},
        {"TS", "TS pedal: a mid-focused overdrive that tightens the low end, a classic boost in "
               "front of a driven channel."},
        {"SD", "SD pedal: a smoother, fuller overdrive with more gain and more low end."},
        {"CH1", "Channel 1: clean and full; stays clean to high settings."},
        {"CH2", "Channel 2: a bright clean that breaks up when pushed. No Middle knob."},
        {"CH3", "Channel 3: crunch, the classic driven amp. No Volume knob."},
        {"CH4", "Channel 4: high gain for leads and heavy rhythm. No Volume knob."},
        {"6L6", "6L6 power tubes: clean, tight and deep."},
        {"EL34", "EL34 power tubes: break up earlier, with more midrange bite."},
        {"Oversampling", "Runs the amp at this multiple of your sample rate while you play: "
                         "smoother distortion for more CPU. 1x is fine for clean sounds, 4x to 8x "
                         "for high gain."},
        {"Oversampling Offline", "Oversampling when your DAW bounces or exports: a higher factor "
                                 "for the cleanest render, costing only render time. \"Same as "
                                 "live\" keeps the factor you play at."},
        {"Processing Mode", "Which input Tarnwick plays: Mono - Left (the first input), Mono - "
                            "Right (the second input) or Auto (stereo, each side through its own "
                            "amp)."},
        {"Cab On", "Switches the speaker cabinet in or out. Off, you hear the amp without a "
                   "speaker, for your own cabinet after Tarnwick."},
        {"Cab", "The speaker cabinet and its microphone. \"User IR\" plays the file loaded with "
                "Load IR..."},
        {"Cab Low Cut", "Removes boom below this frequency. Off at the left end."},
        {"Cab High Cut", "Removes fizz above this frequency. Off at the right end."},
        {"Gate On", "Switches the noise gate in: it silences hum and hiss between notes."},
        {"Gate Threshold", "The gate closes below this level. Set it just above the noise you "
                           "hear when you mute the strings."},
        {"Gate Release", "How quickly the gate closes after a note: short for tight rhythm, long "
                         "to let notes ring out."},
        {"Mic Placement", "As Built: the knobs move the microphone from where this cabinet has it "
                          "(all at 0: the cabinet as it is built). Custom: they place it the same way "
                          "on every cabinet (0: on the centre, 15 cm from the grille, straight on)."},
        {"Mic Position", "Moves the microphone from its place towards the cone's edge (100%): "
                         "the centre is brightest and most aggressive, the edge darker and rounder."},
        {"Mic Distance", "Moves the microphone closer (to -100%: touching the grille) for more bass, "
                         "or further away (to +100%: 30 cm from it), where the box and the room "
                         "blend in."},
        {"Mic Angle", "Turns the microphone off the speaker's axis, towards the cabinet's edge (to "
                      "+100%: 60 degrees) or its middle (to -100%): more angle, softer top."},
        {"Mic", "The microphone: Dynamic (the cabinets' own, the classic close mic), Ribbon "
                "(darker, more bass up close, its back hears the room) or Condenser (flat with an "
                "open top)."},
    };
    // The table goes first because some of its keys have three words too. "Cab Low Cut" would
    // otherwise be split into section "Cab" and knob "Cut", which knobTooltip does not know, and
    // come back empty.
    if (const auto found = texts.find(id); found != texts.end())
        return found->second;
    // "Drive TS Gain", "Preamp CH3 Treble", "Poweramp EL34 Depth"
    const auto words = juce::StringArray::fromTokens(id, " ", "");
    // The middle word, the section's member, is dropped: "Preamp CH3 Treble" asks for "Preamp" and
    // "Treble". The size test also keeps the indexing within the list; an identifier with any
    // other number of words gets an empty string.
    return words.size() == 3 ? knobTooltip(words[0], words[2]) : juce::String();
}

Display display(const juce::String& id)
{
    // The braces fill Display in the order of its fields: unit, decimals, offAtMinimum,
    // offAtMaximum. Swapping the last two would put "Off" at the wrong end of the travel.
    if (id == "Input" || id == "Output")
        return {Unit::decibels, 1, false, false};
    if (id == "Gate Threshold")
        return {Unit::decibels, 0, false, false};
    if (id == "Gate Release")
        return {Unit::milliseconds, 0, false, false};
    // The two cuts are off at opposite ends: a low cut removes least at its lowest frequency, a
    // high cut at its highest.
    if (id == "Cab Low Cut")
        return {Unit::hertz, 0, true, false};
    if (id == "Cab High Cut")
        return {Unit::hertz, 0, false, true};
    if (id == "Oversampling")
        return {Unit::factor, 0, false, false};
    if (id == "Mic Position")
        return {Unit::percent, 0, false, false};
    // These two move both ways from 0, so the sign carries the direction: for the distance, minus
    // is closer to the grille and plus is further away.
    if (id == "Mic Distance" || id == "Mic Angle")
        return {Unit::signedPercent, 0, false, false};
    // Whatever is not listed, such as the pedal, preamp and power amp knobs, is shown without a
    // unit or decimals and has no "Off" end.
    return {};
}

juce::String valueText(const juce::String& id, double value, double minimum, double maximum)
{
    const auto d = display(id);
    // The limits come from the caller and must be in the same unit as the value. Reaching or
    // passing the limit counts, so a value slightly outside the range still reads "Off". If "Cab
    // Low Cut" began at 20, then 20 would give "Off" and 21 a frequency. Without a flag the limits
    // are ignored: "Gate Release" at its minimum still shows its number.
    if ((d.offAtMinimum && value <= minimum) || (d.offAtMaximum && value >= maximum))
        return "Off";
    return ValueText::format(value, d.unit, d.decimals);
}
} // namespace ControlGuide
