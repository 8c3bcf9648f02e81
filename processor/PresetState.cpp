#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{

void TovalinViolinProcessor::applyPreset (const Preset& preset)
{
    applyingState = true;

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || ranged->paramID == "mod_wheel" || ranged->paramID == "pitch_bend")
            continue;

        float target = ranged->getDefaultValue();
        const auto found = preset.params.find (ranged->paramID.toStdString());

        if (found != preset.params.end())
        {
            const auto& range = ranged->getNormalisableRange();
            target = ranged->convertTo0to1 (juce::jlimit (range.start, range.end, found->second));
        }

        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (target);
        ranged->endChangeGesture();
    }

    applyingState = false;
    currentPresetKey = presetKey (preset);
    presetDirty = false;

    if (onPresetChanged)
        onPresetChanged();
}

void TovalinViolinProcessor::stepPreset (int) {}

void TovalinViolinProcessor::parameterChanged (const juce::String&, float)
{
    if (! applyingState.load() && ! presetDirty.exchange (true))
        triggerAsyncUpdate();
}

void TovalinViolinProcessor::handleAsyncUpdate()
{
    if (onPresetChanged)
        onPresetChanged();
}

void TovalinViolinProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    auto state = parameters.copyState();
    state.setProperty ("uiScale", static_cast<double> (uiScale.load()), nullptr);
    state.setProperty ("showKeys", showKeys.load(), nullptr);
    state.setProperty ("preset", juce::String (currentPresetKey), nullptr);
    state.setProperty ("presetDirty", presetDirty.load(), nullptr);

    if (state.isValid())
        if (auto xml = state.createXml())
            copyXmlToBinary (*xml, destination);
}

void TovalinViolinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

} // namespace tovalin
