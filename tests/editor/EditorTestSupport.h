#pragma once

#include "editor/EditorContent.h"
#include "editor/TovalinViolinEditor.h"
#include "support/ProcessorFixture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tovalin::test
{

// Every descendant of a component, depth first.
inline void forEachDescendant (juce::Component& root, const std::function<void (juce::Component&)>& visit)
{
    for (auto* child : root.getChildren())
    {
        visit (*child);
        forEachDescendant (*child, visit);
    }
}

// The first descendant of the given type for which the predicate holds, or null.
template <typename Type>
Type* findChild (juce::Component& root, const std::function<bool (Type&)>& matches = {})
{
    Type* found = nullptr;
    forEachDescendant (root, [&] (juce::Component& c)
    {
        if (found == nullptr)
            if (auto* typed = dynamic_cast<Type*> (&c))
                if (! matches || matches (*typed))
                    found = typed;
    });
    return found;
}

// The page's own label: the preset name (the choice box's label lies deeper).
inline juce::Label* findPresetLabel (juce::Component& page)
{
    for (auto* child : page.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

inline juce::Component* findTitled (juce::Component& root, const juce::String& title)
{
    return findChild<juce::Component> (root, [&] (juce::Component& c) { return c.getTitle() == title; });
}

inline juce::Component* findById (juce::Component& root, const juce::String& id)
{
    return findChild<juce::Component> (root, [&] (juce::Component& c) { return c.getComponentID() == id; });
}

inline juce::TextButton* findButton (juce::Component& root, const juce::String& text)
{
    return findChild<juce::TextButton> (root, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
}

inline void pumpMessages (int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A processor in a temporary data folder with its editor open.
struct OpenEditor
{
    TemporaryDataFolder data;
    std::unique_ptr<TovalinViolinProcessor> processor = makeProcessor (data.folder);
    std::unique_ptr<TovalinViolinEditor> editor;

    explicit OpenEditor (std::function<void (TovalinViolinProcessor&)> beforeOpening = {})
    {
        if (beforeOpening)
            beforeOpening (*processor);

        editor.reset (dynamic_cast<TovalinViolinEditor*> (processor->createEditor()));
    }

    ~OpenEditor() { editor = nullptr; }

    EditorContent& page() const { return *findChild<EditorContent> (*editor); }

    juce::RangedAudioParameter& parameter (const juce::String& id) const
    {
        return *processor->getParameterTree().getParameter (id);
    }

    // Clicks a button the way the mouse does (a toggling button changes its
    // state, then its action runs) and lets the click's message arrive, on a
    // busy machine too, and what it sets off in turn.
    static void click (juce::Button& button)
    {
        struct Arrival : juce::Button::Listener
        {
            bool clicked = false;
            void buttonClicked (juce::Button*) override { clicked = true; }
        } arrival;

        button.addListener (&arrival);
        button.triggerClick();

        for (int i = 0; i < 200 && ! arrival.clicked; ++i)
            pumpMessages (10);

        button.removeListener (&arrival);
        pumpMessages();
    }
};

} // namespace tovalin::test
