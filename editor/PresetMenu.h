#pragma once

#include "processor/PresetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iterator>
#include <string>
#include <vector>

namespace tovalin::gui
{

// A preset name as the menu and the preset bar show it: each run of control
// characters (which would draw as boxes or break the line) becomes one space,
// and a name wider than maximumWidth in the given font is cut and ends in an
// ellipsis. Only the text shown changes: keys keep the name as it is.
juce::String displayedPresetName (const juce::String& name, const juce::Font& font, float maximumWidth);

// The widest a name may be in the menu, in the face of a ticked item (the
// widest the menu draws).
constexpr float presetMenuNameWidth = 320.0f;

// The preset menu as it is about to be shown: a section per category with
// its factory presets, then the user presets, the current one ticked; and
// the key of each item, item i standing for keys[i - 1].
struct PresetMenuContents
{
    juce::PopupMenu menu;
    std::vector<std::string> keys;
};

PresetMenuContents buildPresetMenu (const PresetLibrary& library, const std::string& currentKey);

// The menu's answer: applies the chosen preset, unless the menu was
// dismissed or the button that opened it (and so the editor) is gone by now.
template <typename Processor>
void onPresetMenuResult (const juce::Component::SafePointer<juce::Button>& button, Processor& processor,
                         const std::vector<std::string>& keys, int result)
{
    // Checked first: without the button the processor may be gone as well.
    if (button == nullptr)
        return;

    if (result <= 0 || result > (int) keys.size())
        return;

    if (const auto* preset = processor.getPresetLibrary().findPreset (keys[(size_t) result - 1]))
        processor.applyPreset (*preset);
}

// Opens the menu under the button; returns at once, the choice arrives later.
template <typename Processor>
void showPresetMenu (Processor& processor, juce::TextButton& button)
{
    if (! button.isShowing())
        return;

    auto contents = buildPresetMenu (processor.getPresetLibrary(), processor.getCurrentPresetKey());

    if (button.getProperties().contains ("menuLook"))
        contents.menu.setLookAndFeel (&button.getLookAndFeel());

    const auto options = juce::PopupMenu::Options().withTargetComponent (&button).withMinimumWidth (button.getWidth());

    contents.menu.showMenuAsync (options,
                                 [safeButton = juce::Component::SafePointer<juce::Button> (&button), &processor,
                                  keys = std::move (contents.keys)] (int result)
                                 { onPresetMenuResult (safeButton, processor, keys, result); });
}

// Installs the preset menu as the click action of the button that lies over
// the preset name.
template <typename Processor>
void setUpPresetMenu (Processor& processor, juce::TextButton& button)
{
    button.onClick = [&processor, &button] { showPresetMenu (processor, button); };
}

} // namespace tovalin::gui
