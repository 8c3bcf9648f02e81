#include "editor/TovalinViolinEditor.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{
namespace
{
float limitScale (float scale)
{
    return scale > 2.0f ? 2.0f : (scale < 0.75f ? 0.75f : scale);
}
} // namespace

TovalinViolinEditor::TovalinViolinEditor (TovalinViolinProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      content (p)
{
    addAndMakeVisible (content);
    processor.setPresetChangedCallback ([this] { content.updatePresetName(); });
    setResizable (true, true);
    applyStoredScale();
    content.onHeightChanged = [this] { applyStoredScale(); };
}

TovalinViolinEditor::~TovalinViolinEditor()
{
    // Neither the processor nor the page may call into the editor once it starts going.
    processor.setPresetChangedCallback ({});
    content.onHeightChanged = {};
}

void TovalinViolinEditor::applyStoredScale()
{
    // Read before the limits change: setting them may resize the editor,
    // which writes the scale.
    const float s = limitScale (processor.getEditorScale());
    const int h = content.getHeight();

    setResizeLimits (750, (int) (0.75f * (float) h), 2000, (int) (2.0f * (float) h));
    getConstrainer()->setFixedAspectRatio (1000.0 / (double) h);
    setSize (juce::roundToInt (1000.0f * s), juce::roundToInt ((float) h * s));
}

void TovalinViolinEditor::resized()
{
    const float s = (float) getWidth() / 1000.0f;

    // A host may size the editor outside its limits; the page follows the
    // width all the same, but a zero width has no transform.
    if (s > 0.0f)
        content.setTransform (juce::AffineTransform::scale (s));

    processor.setEditorScale (limitScale (s));
}

} // namespace tovalin
