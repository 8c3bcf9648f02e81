#pragma once

#include "editor/EditorContent.h"
#include "editor/Fonts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tovalin
{
class TovalinViolinProcessor;

// The editor window content: the page, shown at a scale from 0.75 to 2 of its
// 1000-pixel canvas. The user's resizing sets the scale, which is kept in the
// processor and so saved with its state.
class TovalinViolinEditor : public juce::AudioProcessorEditor
{
public:
    explicit TovalinViolinEditor (TovalinViolinProcessor& processor);
    ~TovalinViolinEditor() override;

    void resized() override;

private:
    // The editor's reference to the shared font faces, given back only after
    // the page is gone.
    struct FacesReference
    {
        std::shared_ptr<Faces>* holder = new std::shared_ptr<Faces> (getFaces());

        FacesReference() = default;
        ~FacesReference() { releaseFaces (holder); }

        JUCE_DECLARE_NON_COPYABLE (FacesReference)
    };

    void applyStoredScale();

    TovalinViolinProcessor& processor;
    FacesReference faces;
    EditorContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovalinViolinEditor)
};

} // namespace tovalin
