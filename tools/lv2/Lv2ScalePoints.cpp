// tarnwick-lv2-scale-points: puts the LV2 description's scale points in the
// parameters' own units.
//
//   tarnwick-lv2-scale-points BUNDLE/dsp.ttl
//
// The framework's exporter writes each discrete parameter's range and default
// in plain units ("Cab" 0 to 4) but its scale points as normalised values
// (0, 0.25, ... 1). A host that builds a menu from the scale points sends the
// normalised number as a plain value: "2x12 Open Back" arrives as Cab 0.25 and
// plays "1x12 Open Back". This step rewrites every scale point of every
// discrete parameter as the plain value of its step, taken from the
// parameter itself, and checks that each label is the parameter's text for
// that step. It rewrites from the step index, so running it twice changes
// nothing. Any mismatch is an error and leaves the file as it was.

#include "core/VantoriaAudioProcessor.h"

#include <cstdio>
#include <map>

namespace
{
int fail(const juce::String& message)
{
    std::fprintf(stderr, "tarnwick-lv2-scale-points: error: %s\n", message.toRawUTF8());
    return 1;
}

struct Steps
{
    juce::StringArray labels;
    juce::Array<float> plainValues;
};

// The plain value and text of each step of each discrete parameter, by name,
// as the exporter enumerates them (normalised i / (steps - 1)).
std::map<juce::String, Steps> discreteParameters(juce::AudioProcessor& processor)
{
    std::map<juce::String, Steps> found;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const int steps = parameter->getNumSteps();
        if (ranged == nullptr || !parameter->isDiscrete() || steps < 2 || steps >= 1000)
            continue;
        Steps s;
        for (int i = 0; i < steps; ++i)
        {
            const float normalised = static_cast<float>(i) / static_cast<float>(steps - 1);
            s.labels.add(parameter->getText(normalised, 1024));
            s.plainValues.add(ranged->convertFrom0to1(normalised));
        }
        found[parameter->getName(1024)] = s;
    }
    return found;
}

juce::String quoted(const juce::String& line, const juce::String& key)
{
    return line.fromFirstOccurrenceOf(key + " \"", false, false).upToLastOccurrenceOf("\"", false, false);
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tarnwick-lv2-scale-points BUNDLE/dsp.ttl\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!file.existsAsFile())
        return fail(file.getFullPathName() + " does not exist");

    VantoriaAudioProcessor processor;
    const auto parameters = discreteParameters(processor);

    const auto text = file.loadFileAsString();
    const juce::String newLine = text.contains("\r\n") ? "\r\n" : "\n"; // kept as the exporter wrote it
    juce::StringArray lines;
    lines.addLines(text);
    while (!lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove(lines.size() - 1);

    // Blocks of the form
    //   plug:IRI
    //   	a lv2:Parameter ;
    //   	rdfs:label "NAME" ;
    //   	...
    //   	lv2:scalePoint [
    //   		rdfs:label "TEXT" ;
    //   		rdf:value V ;
    //   	], [ ...
    const Steps* current = nullptr;
    juce::String currentName;
    int step = 0;
    int rewritten = 0;
    std::map<juce::String, int> seen;
    for (int n = 0; n < lines.size(); ++n)
    {
        const auto& line = lines[n];
        if (line.startsWith("plug:"))
        {
            current = nullptr;
            step = 0;
            continue;
        }
        if (line.startsWith("\trdfs:label \""))
        {
            currentName = quoted(line, "rdfs:label");
            const auto it = parameters.find(currentName);
            current = it != parameters.end() ? &it->second : nullptr;
            continue;
        }
        if (!line.startsWith("\t\trdfs:label \""))
            continue;

        // A scale point: its label, then its value on the next line.
        if (current == nullptr)
            return fail("scale points of \"" + currentName + "\", which is not a discrete parameter");
        if (step >= current->labels.size())
            return fail("\"" + currentName + "\" has more scale points than steps");
        const auto label = quoted(line, "rdfs:label");
        if (label != current->labels[step])
            return fail("\"" + currentName + "\" step " + juce::String(step) + " is labelled \"" + label +
                        "\", not \"" + current->labels[step] + "\"");
        if (n + 1 >= lines.size() || !lines[n + 1].trim().startsWith("rdf:value "))
            return fail("\"" + currentName + "\" step " + juce::String(step) + " has no value");
        lines.set(n + 1, "\t\trdf:value " + juce::String(current->plainValues[step]) + " ;");
        seen[currentName] = ++step;
        ++rewritten;
    }

    for (const auto& [name, steps] : parameters)
        if (seen[name] != steps.labels.size())
            return fail("\"" + name + "\" has " + juce::String(seen[name]) + " scale points for " +
                        juce::String(steps.labels.size()) + " steps");

    if (!file.replaceWithText(lines.joinIntoString(newLine) + newLine, false, false, nullptr))
        return fail("cannot write " + file.getFullPathName());
    std::printf("tarnwick-lv2-scale-points: %d scale points of %d parameters in plain units\n", rewritten,
                static_cast<int>(parameters.size()));
    return 0;
}
