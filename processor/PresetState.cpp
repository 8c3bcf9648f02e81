#include "processor/BoundedInput.h"
#include "processor/ParameterLayout.h"
#include "processor/TovalinViolinProcessor.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace tovalin
{
namespace
{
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

    applyingState = false;
    currentPresetKey.set (presetKey (preset));

    // The callback below shows the preset as it is now, so an earlier edit
    // needs no announcement of its own any more. Dropped before the mark is
    // cleared: an edit after that announces itself again.
    presetChangePending = false;
    presetDirty = false;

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
    const auto xml = xmlFromState (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName ("QuillmereViolin"))
        return;

    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    // A saved state is outside input: a text such as "nan" or "inf" reads as a
    // non-finite number, which has no nearest end of a range, so it counts as
    // absent. Any finite number is clamped, in double precision, also one too
    // large for a float.
    const auto scale = static_cast<double> (state.getProperty ("uiScale", 0.8));
    uiScale = static_cast<float> (std::isfinite (scale) ? juce::jlimit (0.75, 2.0, scale) : 0.8);
    showKeys = static_cast<bool> (state.getProperty ("showKeys", true));

    // A non-finite value is dropped, so the parameter takes its default exactly
    // as for a saved parameter without a value. A finite value beyond a float
    // would reach the parameter as an infinity: it takes the nearest end of
    // the range here instead, as every other value out of range does.
    for (auto child : state)
    {
        if (! child.hasProperty ("value"))
            continue;

        const auto value = static_cast<double> (child.getProperty ("value"));

        if (! std::isfinite (value))
        {
            child.removeProperty ("value", nullptr);
        }
        else if (std::abs (value) > static_cast<double> (FLT_MAX))
        {
            if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            {
                const auto& range = parameter->getNormalisableRange();
                child.setProperty ("value", value > 0.0 ? range.end : range.start, nullptr);
            }
            else
            {
                child.removeProperty ("value", nullptr);
            }
        }
    }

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
    applyingState = false;

    currentPresetKey.set (state.getProperty ("preset").toString().toStdString());
    presetChangePending = false;
    presetDirty = static_cast<bool> (state.getProperty ("presetDirty", false));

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
}

} // namespace tovalin
