#include "UserSettings.h"

#include "ConfigFolder.h"

#include "tuner/NoteName.h"

namespace
{
// The keys name entries in files already saved; under a changed key the old value is no longer
// found and the default returns.
const char* const scaleKey = "windowScale";
const char* const referenceKey = "tunerReference";

// Changes are written this long after the last one (a size dragged or a
// reference stepped writes once).
constexpr int saveDelayMilliseconds = 500;
// Longest wait for another instance's update of the file.
constexpr int lockTimeoutMilliseconds = 2000;

// The framework's properties file in its XML form, which reads and writes
// under the lock it is given (re-entered when already held). It never writes
// on its own: only through save().
juce::PropertiesFile::Options optionsFor(juce::InterProcessLock& lock)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.processLock = &lock;
    return options;
}

// Holds an inter-process lock for a scope, for at most the timeout.
class HeldLock
{
public:
    explicit HeldLock(juce::InterProcessLock& l) : lock(l), held(l.enter(lockTimeoutMilliseconds)) {}
    ~HeldLock()
    {
        if (held)
            lock.exit();
    }
    bool isHeld() const { return held; }

private:
    juce::InterProcessLock& lock;
    bool held;
};
} // namespace

juce::File UserSettings::defaultFile()
{
    return tarnwickConfigFolder().getChildFile("Tarnwick.settings");
}

UserSettings::UserSettings() : UserSettings(defaultFile()) {}

UserSettings::UserSettings(const juce::File& file)
{
    useFile(file);
}

UserSettings::~UserSettings()
{
    save();
}

void UserSettings::useFile(const juce::File& file)
{
    if (fileLock != nullptr)
        save();
    path = file;
    // One lock per file, in the system's lock folder: an instance of a test
    // on a file of its own does not wait for the player's.
    fileLock = std::make_unique<juce::InterProcessLock>(
        "Tarnwick-settings-" + juce::String::toHexString(file.getFullPathName().hashCode64()));
    pending.clear();
    values.clear();
    hasRead = false;
    readIfChanged();
}

// Reads the file again when it changed since the last read (another
// instance wrote it), keeping this instance's pending changes over it.
void UserSettings::readIfChanged()
{
    const juce::Time modified = path.getLastModificationTime();
    const juce::int64 size = path.existsAsFile() ? path.getSize() : -1;
    if (hasRead && modified == readModified && size == readSize)
        return;
    HeldLock held(*fileLock);
    if (!held.isHeld())
        return; // another instance is writing: keep what was read last
    // A file that is not the framework's XML reads as an empty set.
    juce::PropertiesFile reader(path, optionsFor(*fileLock));
    values = reader.getAllProperties();
    for (int i = 0; i < pending.size(); ++i)
        values.set(pending.getAllKeys()[i], pending.getAllValues()[i]);
    hasRead = true;
    readModified = modified;
    readSize = size;
}

double UserSettings::valueIn(const char* key, double low, double high, double fallback)
{
    readIfChanged();
    if (!values.containsKey(key))
        return fallback;
    const auto text = values[key].trim();
    if (!text.containsOnly("0123456789.") || text.isEmpty())
        return fallback;
    const double value = text.getDoubleValue();
    return value >= low && value <= high ? value : fallback;
}

void UserSettings::set(const char* key, double value)
{
    const juce::String text(value);
    pending.set(key, text);
    values.set(key, text);
    startTimer(saveDelayMilliseconds);
}

double UserSettings::windowScale()
{
    return valueIn(scaleKey, smallestScale, largestScale, 100.0);
}

void UserSettings::setWindowScale(double percent)
{
    set(scaleKey, juce::jlimit(smallestScale, largestScale, percent));
}

double UserSettings::tunerReference()
{
    return valueIn(referenceKey, NoteName::lowestReference, NoteName::highestReference, 440.0);
}

void UserSettings::setTunerReference(double hertz)
{
    set(referenceKey, juce::jlimit(NoteName::lowestReference, NoteName::highestReference, hertz));
}

void UserSettings::timerCallback()
{
    save();
}

// Read, update, write under the lock: the file as it stands now (another
// instance may have written since this one read it) with this instance's
// changed keys over it. The framework writes a temporary file beside it and
// moves it into place, so a write that fails leaves the file as it was.
bool UserSettings::save()
{
    stopTimer();
    if (pending.size() == 0)
        return true;
    HeldLock held(*fileLock);
    if (!held.isHeld())
    {
        startTimer(saveDelayMilliseconds);
        return false;
    }
    juce::PropertiesFile file(path, optionsFor(*fileLock));
    for (int i = 0; i < pending.size(); ++i)
        file.setValue(pending.getAllKeys()[i], pending.getAllValues()[i]);
    path.getParentDirectory().createDirectory();
    if (!file.save())
    {
        file.setNeedsToBeSaved(false); // its destructor would try again
        return false;
    }
    values = file.getAllProperties();
    pending.clear();
    hasRead = true;
    readModified = path.getLastModificationTime();
    readSize = path.getSize();
    return true;
}
