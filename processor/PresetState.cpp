#include "processor/BoundedInput.h"
#include "processor/ParameterLayout.h"
#include "processor/TovalinViolinProcessor.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace tovalin
{
namespace
{
// The text is one plain decimal number, as the parameter tree writes values.
bool isPlainNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto digits = [&p]
    {
        int count = 0;

        for (; p.isDigit(); ++p)
            ++count;

        return count;
    };

    if (*p == '-' || *p == '+')
        ++p;

    int mantissa = digits();

    if (*p == '.')
    {
        ++p;
        mantissa += digits();
    }

    if (mantissa == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '-' || *p == '+')
            ++p;

        if (digits() == 0)
            return false;
    }

    return p.isEmpty();
}

// What a load keeps of a state is saved with every later state, which must
// load again. So the texts kept from a state are held to what the instrument
// itself could have written: a parameter's value as written to the length of
// a preset name, the preset key to the length of a listed preset's key. Even
// with a ten-byte reference for each character, such texts keep a saved state
// far below what the loader refuses.
constexpr int maximumKeptValueLength = maximumPresetNameLength;

// The "PARAM" child that a saved element gives the tree, or an invalid tree
// when the element is none of the parameters. A value that is no finite
// number counts as absent, so the parameter takes its default, as for a child
// without a value; a value out of range takes the nearest end of the range.
// A value in range keeps its text, so a state saves again byte for byte,
// unless the text is longer than any number needs: then its number is kept.
juce::ValueTree paramChild (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& element)
{
    if (! element.hasTagName ("PARAM"))
        return {};

    const auto id = element.getStringAttribute ("id");
    auto* parameter = parameters.getParameter (id);

    if (parameter == nullptr)
        return {};

    const auto& range = parameter->getNormalisableRange();
    const auto text = element.getStringAttribute ("value").trim();
    juce::var value (parameter->convertFrom0to1 (parameter->getDefaultValue()));

    if (isPlainNumber (text))
    {
        const auto number = text.getDoubleValue();

        if (std::isfinite (number))
        {
            if (number < static_cast<double> (range.start))
                value = range.start;
            else if (number > static_cast<double> (range.end))
                value = range.end;
            else if (text.length() <= maximumKeptValueLength)
                value = text;
            else
                value = number;
        }
    }

    juce::ValueTree child ("PARAM");
    child.setProperty ("id", parameter->paramID, nullptr);
    child.setProperty ("value", value, nullptr);
    return child;
}

// The "PARAM" children of a saved state, in its order. Of several children
// for one parameter the last counts, as it did when the parameter tree read
// them all, and stays in its place.
std::vector<juce::ValueTree> paramChildren (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& xml)
{
    std::vector<const juce::XmlElement*> elements;
    for (const auto* element : xml.getChildIterator())
        elements.push_back (element);

    std::vector<juce::ValueTree> children;
    std::set<juce::String> seen;

    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    {
        auto child = paramChild (parameters, **it);

        if (child.isValid() && seen.insert (child.getProperty ("id").toString()).second)
            children.push_back (std::move (child));
    }

    std::reverse (children.begin(), children.end());
    return children;
}

// The preset key of a saved state, or empty (as when the state holds none)
// when no preset could have it: a key longer than the longest key of a listed
// preset, or one with a reference to no character (a surrogate, or beyond
// U+10FFFF), which would not save as it was read.
juce::String presetKeyFromState (const juce::XmlElement& xml)
{
    const auto key = xml.getStringAttribute ("preset");

    if (! isValidUtf8 (key.toRawUTF8(), key.getNumBytesAsUTF8()) || key.length() > maximumPresetKeyLength)
        return {};

    return key;
}
} // namespace

void TovalinViolinProcessor::applyPreset (const Preset& preset)
{
    applyingState = true;

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || isWheelParameter (ranged->paramID))
            continue;

        float target = ranged->getDefaultValue();
        const auto found = preset.params.find (ranged->paramID.toStdString());

        // A NaN has no nearest end of the range; it counts as not listed.
        if (found != preset.params.end() && ! std::isnan (found->second))
        {
            const auto& range = ranged->getNormalisableRange();
            target = ranged->convertTo0to1 (juce::jlimit (range.start, range.end, found->second));
        }

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (target);
        ranged->endChangeGesture();
    }

    currentPresetKey.set (presetKey (preset));

    // The callback below shows the preset as it is now, so an earlier edit
    // needs no announcement of its own any more. Dropped before the mark is
    // cleared, and the mark cleared before edits count again: an edit after
    // that marks the preset and announces itself again.
    presetChangePending = false;
    presetDirty = false;
    applyingState = false;

    if (onPresetChanged)
        onPresetChanged();
}

void TovalinViolinProcessor::stepPreset (int delta)
{
    std::vector<const Preset*> list;
    list.reserve (presetLibrary.factory.size() + presetLibrary.user.size());

    for (const auto& preset : presetLibrary.factory)
        list.push_back (&preset);
    for (const auto& preset : presetLibrary.user)
        list.push_back (&preset);

    if (list.empty())
        return;

    const auto n = static_cast<long long> (list.size());
    const auto key = currentPresetKey.get();
    long long current = -1;

    // The last match, so that of two user presets with one key the step
    // counts from the second.
    for (long long i = 0; i < n; ++i)
        if (presetKey (*list[static_cast<size_t> (i)]) == key)
            current = i;

    long long next = 0;

    if (current >= 0)
        next = ((current + delta) % n + n) % n;
    else
        next = delta <= 0 ? n - 1 : 0;

    applyPreset (*list[static_cast<size_t> (next)]);
}

void TovalinViolinProcessor::parameterChanged (const juce::String&, float)
{
    // May run on the audio thread: atomics only. Of several racing edits
    // exactly one wins the exchange and raises the flag for the message thread.
    if (! applyingState.load() && ! presetDirty.exchange (true))
        presetChangePending.store (true);
}

void TovalinViolinProcessor::setPresetChangedCallback (std::function<void()> callback)
{
    onPresetChanged = std::move (callback);

    // Without a callback there is nobody to tell: the editor reads the preset
    // name afresh when it opens.
    if (onPresetChanged)
        startTimer (presetChangePollMilliseconds);
    else
        stopTimer();
}

void TovalinViolinProcessor::timerCallback()
{
    // Several raises before this runs give one call.
    if (presetChangePending.exchange (false) && onPresetChanged)
        onPresetChanged();
}

void TovalinViolinProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = parameters.copyState();
    state.setProperty ("uiScale", static_cast<double> (uiScale.load()), nullptr);
    state.setProperty ("showKeys", showKeys.load(), nullptr);
    state.setProperty ("preset", juce::String (currentPresetKey.get()), nullptr);
    state.setProperty ("presetDirty", presetDirty.load(), nullptr);

    if (state.isValid())
        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destination);
}

void TovalinViolinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool TovalinViolinProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = xmlFromState (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName ("QuillmereViolin"))
        return false;

    // Root attributes are read as the parameter tree would read them: as
    // text, converted by juce::var.
    const auto attribute = [&xml] (const char* name, const juce::var& fallback)
    { return xml->hasAttribute (name) ? juce::var (xml->getStringAttribute (name)) : fallback; };

    // A saved state is outside input: a text such as "nan" or "inf" reads as a
    // non-finite number, which has no nearest end of a range, so it counts as
    // absent. Any finite number is clamped, in double precision, also one too
    // large for a float.
    const auto scale = static_cast<double> (attribute ("uiScale", 0.8));
    uiScale = static_cast<float> (std::isfinite (scale) ? juce::jlimit (0.75, 2.0, scale) : 0.8);
    showKeys = static_cast<bool> (attribute ("showKeys", true));
    const auto key = presetKeyFromState (*xml);
    const auto dirty = static_cast<bool> (attribute ("presetDirty", false));

    // The tree keeps only what the instrument reads and writes, so nothing
    // else in a state outlives its loading: the four properties and one
    // "PARAM" child per parameter.
    juce::ValueTree state (parameters.state.getType());
    state.setProperty ("uiScale", static_cast<double> (uiScale.load()), nullptr);
    state.setProperty ("showKeys", showKeys.load(), nullptr);
    state.setProperty ("preset", key, nullptr);
    state.setProperty ("presetDirty", dirty, nullptr);

    for (auto& child : paramChildren (parameters, *xml))
        state.appendChild (child, nullptr);

    applyingState = true;

    for (const auto* id : legacyResetIds)
        if (! state.getChildWithProperty ("id", juce::String (id)).isValid())
            if (auto* parameter = parameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // A parameter without a child keeps its current value: the child that the
    // parameter tree would add for it carries that value, not the default.
    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            if (! state.getChildWithProperty ("id", withId->paramID).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", withId->paramID, nullptr);
                child.setProperty ("value", parameters.getRawParameterValue (withId->paramID)->load(), nullptr);
                state.appendChild (child, nullptr);
            }
        }
    }

    parameters.replaceState (state);

    // The restored mark is in place before edits count again, so that an
    // edit right after the load is never overwritten by it.
    currentPresetKey.set (key.toStdString());
    presetChangePending = false;
    presetDirty = dirty;
    applyingState = false;

    // The callback belongs to the editor, which lives on the message thread;
    // a host restoring the state elsewhere gets it delivered there instead.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (onPresetChanged)
            onPresetChanged();
    }
    else
    {
        presetChangePending.store (true);
    }

    return true;
}

} // namespace tovalin
