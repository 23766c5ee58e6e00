/*
 * Turns a preset's XML, from a string or a file, into a Preset with one value for each ranged
 * parameter, or into a reason for refusing it. The constructor tabulates every parameter's range
 * and fallback values, and the rest of the code works by index into that table. readFile checks
 * the bytes and hands the text to read, which collects the written values, fills the gaps,
 * converts older microphone knobs and then settles which member of each selection group plays.
 * What can be forgiven becomes an adjustment and reading goes on; anything else sets the error and
 * returns no preset.
 */
#include "PresetReader.h"

#include "StateCompletion.h"

#include "ParameterNames.h"

#include <algorithm>
#include <cmath>

namespace
{
// A plain decimal number as the state writes it: sign, digits, an optional
// fraction and exponent; nothing else (no "nan", "inf", hex or spaces).
bool isDecimalNumber(const juce::String& text)
{
    auto p = text.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" fail.
    int digits = 0;
    while (juce::CharacterFunctions::isDigit(*p))
        ++p, ++digits;
    if (*p == '.')
    {
        ++p;
        while (juce::CharacterFunctions::isDigit(*p))
            ++p, ++digits;
    }
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent needs a digit of its own: "1e-3" passes, "1e" and "1e+" do not.
        if (!juce::CharacterFunctions::isDigit(*p))
            return false;
        while (juce::CharacterFunctions::isDigit(*p))
            ++p;
    }
    // The number must use up the whole text; "12 dB" stops at the space and is refused.
    return p.isEmpty();
}

juce::String quoted(const juce::String& s)
{
    return "\"" + s + "\"";
}

juce::String shortened(const juce::String& s)
{
    return s.length() <= 40 ? s : s.substring(0, 40) + "...";
}

// The selection groups, as lists of parameter identifiers.
std::vector<juce::StringArray> selectionGroups()
{
    // The names in these lists are also the identifiers of the on/off parameters, so they can be
    // looked up in definitions and compared with the tokens of the saved order.
    const auto& names = ParameterNames::shared();
    return {names.driveTypeNames, names.preampChannelNames, names.powerAmpTypeNames};
}
} // namespace

// Keeps the processor's order and takes the same ranged parameters as PresetLibrary's constructor,
// so index i means the same parameter in definitions, in Preset::values and in
// PresetLibrary::apply.
PresetReader::PresetReader(const juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(p))
        {
            const auto& range = ranged->getNormalisableRange();
            // Every ranged parameter that is not an AudioParameterFloat, such as a switch or a
            // choice, takes whole numbers only.
            const bool whole = dynamic_cast<const juce::AudioParameterFloat*>(ranged) == nullptr;
            const auto id = ranged->getParameterID();
            const bool optional = ParameterNames::shared().addedIds().contains(id);
            // getDefaultValue is normalised to 0..1, while a preset holds values in the
            // parameter's own units.
            const float byDefault = ranged->convertFrom0to1(ranged->getDefaultValue());
            const float absent = ParameterNames::shared().absentValue(id, byDefault);
            definitions.push_back({id, range.start, range.end, whole, optional, absent, byDefault});
        }
}

std::optional<Preset> PresetReader::read(const juce::String& text, const juce::String& name,
                                         juce::String& error) const
{
    error.clear();
    const auto fail = [&error](const juce::String& reason) -> std::optional<Preset>
    {
        error = reason;
        return std::nullopt;
    };

    if (text.trim().isEmpty())
        return fail("it is empty");
    // Entity definitions could make a small file expand without bound; the
    // state format never has them.
    if (text.containsIgnoreCase("<!DOCTYPE") || text.containsIgnoreCase("<!ENTITY"))
        return fail("it holds a document type declaration, which a Tarnwick preset never has");

    juce::XmlDocument document(text);
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        const auto why = document.getLastParseError();
        return fail("it is not XML" + (why.isNotEmpty() ? " (" + why + ")" : juce::String()));
    }
    if (!root->hasTagName(ParameterNames::shared().stateType.toString()))
        return fail("it is not a Tarnwick preset (its root element is <" + shortened(root->getTagName()) +
                    ">)");

    const auto count = definitions.size();
    // The zeros are placeholders: an entry whose given flag stays false is filled from its
    // definition after the loop.
    std::vector<float> values(count, 0.0f);
    std::vector<bool> given(count, false);
    juce::StringArray adjustments;
    juce::StringArray unknown;
    std::vector<bool> unreadable(count, false); // given without a number
    // Counts recognised identifiers even when their value is unreadable, so a file with one such
    // parameter still passes the check after the loop.
    int known = 0;
    for (const auto* element : root->getChildIterator())
    {
        if (element->isTextElement())
        {
            if (element->getText().trim().isNotEmpty())
                adjustments.add("ignored the text " + quoted(shortened(element->getText().trim())));
            continue;
        }
        if (!element->hasTagName("PARAM"))
        {
            // A saved cabinet response (USERIR) would end up here too; savePresetFile removes it
            // before writing.
            adjustments.add("ignored the element <" + shortened(element->getTagName()) + ">");
            continue;
        }
        if (!element->hasAttribute("id"))
        {
            adjustments.add("ignored a PARAM element without an id");
            continue;
        }
        const auto id = element->getStringAttribute("id");
        size_t index = 0;
        while (index < count && definitions[index].id != id)
            ++index;
        if (index == count)
        {
            // Gathered so that many unknown parameters make one adjustment, not one each.
            unknown.add(quoted(shortened(id)));
            continue;
        }
        ++known;
        if (given[index])
            return fail("it sets " + quoted(id) + " twice");

        const auto& d = definitions[index];
        const auto text = element->getStringAttribute("value").trim();
        // Must come before getDoubleValue, which would accept a leading number and ignore whatever
        // follows it.
        if (!isDecimalNumber(text))
        {
            // Takes the value of a missing parameter below.
            adjustments.add(quoted(id) +
                            (element->hasAttribute("value")
                                 ? " is not a number (" + quoted(shortened(text)) + ")"
                                 : juce::String(" has no value")) +
                            ", at its default");
            unreadable[index] = true;
            continue;
        }
        const double written = text.getDoubleValue();
        // Limiting comes before rounding, and the two notes exclude each other. With a range of
        // 0..100, "130" becomes 100 and is noted as limited; for a whole parameter with room for
        // it, "1.5" becomes 2 and is noted as rounded. A difference of up to 0.000001 is rounded
        // without a note.
        double v = std::clamp(written, static_cast<double>(d.minimum), static_cast<double>(d.maximum));
        if (v != written)
            adjustments.add(quoted(id) + " " + shortened(text) + " limited to " + juce::String(v));
        else if (d.whole && std::abs(v - std::round(v)) > 1e-6)
            adjustments.add(quoted(id) + " " + shortened(text) + " rounded to " +
                            juce::String(std::round(v)));
        values[index] = static_cast<float>(d.whole ? std::round(v) : v);
        given[index] = true;
    }
    if (known == 0)
        return fail("it sets none of Tarnwick's parameters");
    if (unknown.size() == 1)
        adjustments.add("ignored the unknown parameter " + unknown[0]);
    else if (!unknown.isEmpty())
        adjustments.add("ignored " + juce::String(unknown.size()) + " unknown parameters (" +
                        unknown.joinIntoString(", ") + ")");

    juce::StringArray missing;
    float firstMissingValue = 0.0f;
    for (size_t i = 0; i < count; ++i)
    {
        if (given[i])
            continue;
        values[i] = definitions[i].optional ? definitions[i].absentValue : definitions[i].defaultValue;
        // Added parameters are left out of the note because an older state rightly lacks them, and
        // unreadable ones because the loop above has already noted them.
        if (!definitions[i].optional && !unreadable[i])
        {
            if (missing.isEmpty())
                firstMissingValue = values[i];
            missing.add(definitions[i].id);
        }
    }
    if (missing.size() == 1)
        adjustments.add(quoted(missing[0]) + " is missing, at its default " +
                        juce::String(firstMissingValue));
    else if (!missing.isEmpty())
        adjustments.add(juce::String(missing.size()) + " missing parameters at their defaults (" +
                        quoted(missing[0]) + " first)");

    // A preset whose microphone knobs held the place itself plays the same
    // place by the moves to it; a knob it leaves out (or cannot be read)
    // held that time's default, "Mic Placement" among them ("As Built":
    // whatever the other knobs said, no move).
    const auto& names = ParameterNames::shared();
    if (!root->hasAttribute(names.micMoves.toString()))
    {
        const auto index = [this](const juce::String& id)
        {
            // There is no result for an unknown identifier, unlike indexOf below: callers pass
            // only microphone identifiers, which the processor must have.
            size_t i = 0;
            while (definitions[i].id != id)
                ++i;
            return i;
        };
        const auto saved = [&](const juce::String& id, float earlier)
        {
            const size_t i = index(id);
            // By now values[i] holds the present fallback for a knob the file left out, so given
            // decides whether the earlier default has to stand in for it.
            return given[i] ? values[i] : earlier;
        };
        const MicrophoneKnobs& earlier = earlierMicrophoneDefaults;
        const auto moves = microphoneKnobsAsMoves(
            {saved(names.micPlacementId, earlier.placement), saved(names.micPositionId, earlier.position),
             saved(names.micDistanceId, earlier.distance), saved(names.micAngleId, earlier.angle),
             saved(names.micId, earlier.microphone)});
        // The placement is not written back; it keeps the value from the file or from the filling
        // step above.
        values[index(names.micPositionId)] = moves.position;
        values[index(names.micDistanceId)] = moves.distance;
        values[index(names.micAngleId)] = moves.angle;
        values[index(names.micId)] = moves.microphone;
    }

    // One member per selection group: the first one in the saved order that is
    // lit; else the lit one a restore would play (the later in the group);
    // else, with none lit, the first one in the order.
    juce::StringArray order;
    // One list serves all groups, each picking out its own members. Without the attribute it is
    // empty and the choice falls to the later steps.
    order.addTokens(root->getStringAttribute(ParameterNames::shared().selectionOrder), " \t\r\n", "");
    order.removeEmptyStrings();
    const auto indexOf = [this](const juce::String& id)
    {
        for (size_t i = 0; i < definitions.size(); ++i)
            if (definitions[i].id == id)
                return static_cast<int>(i);
        // A group member without a parameter counts as not lit and is skipped when the values are
        // written.
        return -1;
    };
    for (const auto& group : selectionGroups())
    {
        const auto lit = [&](const juce::String& id)
        {
            const int i = indexOf(id);
            return i >= 0 && values[static_cast<size_t>(i)] > 0.5f;
        };
        juce::String playing;
        // With TS and SD both at 1 and the order "SD TS", SD plays; with "TS SD", TS does.
        for (const auto& token : order)
            if (group.contains(token) && lit(token))
            {
                playing = token;
                break;
            }
        // There is no break, so the last lit member wins: TS and SD both lit without an order
        // gives SD.
        if (playing.isEmpty())
            for (const auto& id : group)
                if (lit(id))
                    playing = id;
        // A choice made from the order here adds no adjustment, although no member was lit.
        if (playing.isEmpty())
            for (const auto& token : order)
                if (group.contains(token))
                {
                    playing = token;
                    break;
                }
        if (playing.isEmpty())
        {
            // None lit and no order: the member a new instance's defaults light.
            for (const auto& id : group)
                if (const int i = indexOf(id);
                    i >= 0 && definitions[static_cast<size_t>(i)].defaultValue > 0.5f)
                    playing = id;
            // Reached when no member is on by default either, so that some member still plays.
            if (playing.isEmpty())
                playing = group[0];
            adjustments.add("none of " + group.joinIntoString(", ") + " is on; " + playing + " plays");
        }
        // Writes every member anew, which keeps Preset's rule of exactly one member on, however
        // many the file had lit.
        for (const auto& id : group)
            if (const int i = indexOf(id); i >= 0)
                values[static_cast<size_t>(i)] = id == playing ? 1.0f : 0.0f;
    }

    return Preset{name, std::move(values), std::move(adjustments)};
}

std::optional<Preset> PresetReader::readFile(const juce::File& file, juce::String& error) const
{
    error.clear();
    if (file.isDirectory())
    {
        error = "it is a folder, not a preset file";
        return std::nullopt;
    }
    if (!file.existsAsFile())
    {
        error = "the file does not exist";
        return std::nullopt;
    }
    if (file.getSize() > maxFileBytes)
    {
        error = "the file is too large to be a preset (" + juce::String(file.getSize()) + " bytes)";
        return std::nullopt;
    }

    juce::FileInputStream in(file);
    if (!in.openedOk())
    {
        error = "the file cannot be read (" + in.getStatus().getErrorMessage() + ")";
        return std::nullopt;
    }
    juce::MemoryBlock data;
    // Asks for one byte more than allowed, so a file that outgrew the size checked above is
    // noticed: exactly maxFileBytes passes, one more fails.
    in.readIntoMemoryBlock(data, maxFileBytes + 1);
    if (static_cast<juce::int64>(data.getSize()) > maxFileBytes)
    {
        error = "the file is too large to be a preset";
        return std::nullopt;
    }
    const auto* bytes = static_cast<const char*>(data.getData());
    auto size = data.getSize();
    // The mark takes three bytes in UTF-8 and is not part of the XML, so the text starts after it.
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark(bytes))
    {
        bytes += 3;
        size -= 3;
    }
    // A zero byte would end the text early; UTF-16 files commonly contain them and are turned away
    // here.
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0)
        {
            error = "it is not a text file";
            return std::nullopt;
        }
    // Checked before fromUTF8, which expects valid input. An empty file skips this test and is
    // refused by read as empty.
    if (size > 0 && !juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(size)))
    {
        error = "it is not UTF-8 text";
        return std::nullopt;
    }
    return read(juce::String::fromUTF8(bytes, static_cast<int>(size)), file.getFileNameWithoutExtension(),
                error);
}
