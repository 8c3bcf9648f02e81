#include "EditorTestSupport.h"

#include "editor/Fonts.h"
#include "editor/PresetMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tovalin;
using test::OpenEditor;

namespace
{
// One line of the menu as the user sees it: a header, or an item with its
// identifier, enabled and ticked.
struct MenuLine
{
    bool header = false;
    int id = 0;
    std::string text;
    bool enabled = true;
    bool ticked = false;

    bool operator== (const MenuLine& other) const
    {
        return header == other.header && id == other.id && text == other.text && enabled == other.enabled
               && ticked == other.ticked;
    }
};

std::ostream& operator<< (std::ostream& out, const MenuLine& line)
{
    return out << (line.header ? "[" : "") << line.text << (line.header ? "]" : "") << " #" << line.id
               << (line.ticked ? " ticked" : "") << (line.enabled ? "" : " disabled");
}

std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    juce::PopupMenu::MenuItemIterator it (menu);

    while (it.next())
    {
        const auto& item = it.getItem();
        lines.push_back ({ item.isSectionHeader, item.isSectionHeader ? 0 : item.itemID, item.text.toStdString(),
                           item.isEnabled, item.isTicked });
    }

    return lines;
}

MenuLine header (const char* text)
{
    return { true, 0, text, true, false };
}

// The menu of the factory bank, the given item ticked, ids in order from 1.
std::vector<MenuLine> factoryMenu (const std::string& tickedName)
{
    const std::vector<std::pair<const char*, std::vector<const char*>>> sections = {
        { "Classic", { "Natural Bow", "Concert", "Keyboard", "Mod Wheel Bow", "Expression Bow", "Pizzicato" } },
        { "Tone", { "Steel Strings", "Steel Live Player", "Bright Wood", "Bright and Clean", "Bright Live Player",
                    "Mellow Wood", "Mellow Classic", "Mellow Live Player" } },
        { "Character", { "Sul Tasto", "Sul Ponticello", "Pressed", "Flautando", "Harmonics", "Muted Strings" } },
        { "Indian", { "Carnatic Slides", "Carnatic Keyboard", "Hindustani Drone Strings" } },
        { "Fiddle", { "Fiddle", "Fiddle Keyboard" } },
        { "Room", { "Close and Dry", "Concert Hall" } },
    };

    std::vector<MenuLine> lines;
    int id = 0;

    for (const auto& [category, names] : sections)
    {
        lines.push_back (header (category));
        for (const auto* name : names)
            lines.push_back ({ false, ++id, name, true, tickedName == name });
    }

    return lines;
}

struct UserPreset
{
    const char* name;
    float reverb;
};

// Writes user presets into the editor's data folder, then builds the
// processor again, so that it reads them, and opens its editor.
void reopenWithUserPresets (OpenEditor& open, const std::vector<UserPreset>& presets)
{
    open.editor = nullptr;
    open.data.presets().createDirectory();

    int file = 0;
    for (const auto& preset : presets)
        open.data.presets()
            .getChildFile (juce::String (++file) + ".violinpreset")
            .replaceWithText (juce::String (R"({ "name": ")") + preset.name
                              + R"(", "category": "Tone", "params": { "reverb": )" + juce::String (preset.reverb)
                              + " } }");

    open.processor = test::makeProcessor (open.data.folder);
    open.editor.reset (dynamic_cast<TovalinViolinEditor*> (open.processor->createEditor()));
}

juce::Button& presetButton (OpenEditor& open)
{
    return *dynamic_cast<juce::Button*> (test::findTitled (open.page(), "Presets"));
}

float plain (OpenEditor& open, const char* id)
{
    auto& p = open.parameter (id);
    return p.convertFrom0to1 (p.getValue());
}
} // namespace

TEST (PresetMenu, ListsTheFactoryPresetsByCategoryThenTheUserPresetsWithTheCurrentOneTicked)
{
    {
        OpenEditor open;
        const auto contents = gui::buildPresetMenu (open.processor->getPresetLibrary(),
                                                    open.processor->getCurrentPresetKey());
        EXPECT_EQ (linesOf (contents.menu), factoryMenu ("Bright Live Player"));
        ASSERT_EQ (contents.keys.size(), 27u);
        EXPECT_EQ (contents.keys.front(), "factory/Natural Bow");
        EXPECT_EQ (contents.keys.back(), "factory/Concert Hall");

        // A key that names no listed preset ticks nothing.
        EXPECT_EQ (linesOf (gui::buildPresetMenu (open.processor->getPresetLibrary(), "user/Gone").menu),
                   factoryMenu (""));
    }

    // User presets follow in their sorted order; two of one name are both
    // ticked when their key is the current one.
    OpenEditor open;
    reopenWithUserPresets (open, { { "Twin", 0.1f }, { "alpha", 0.2f }, { "Twin", 0.3f } });

    const auto contents = gui::buildPresetMenu (open.processor->getPresetLibrary(), "user/Twin");
    auto expected = factoryMenu ("");
    expected.push_back (header ("User"));
    expected.push_back ({ false, 28, "alpha", true, false });
    expected.push_back ({ false, 29, "Twin", true, true });
    expected.push_back ({ false, 30, "Twin", true, true });
    EXPECT_EQ (linesOf (contents.menu), expected);
    EXPECT_EQ (contents.keys.back(), "user/Twin");
}

TEST (PresetMenu, ChoosingAnItemAppliesItsPresetAndClearsTheModifiedMark)
{
    OpenEditor open;
    reopenWithUserPresets (open, { { "Twin", 0.1f }, { "Twin", 0.3f } });

    auto* label = test::findPresetLabel (open.page());
    const juce::Component::SafePointer<juce::Button> button (&presetButton (open));
    const auto choose = [&] (int result)
    {
        const auto contents = gui::buildPresetMenu (open.processor->getPresetLibrary(),
                                                    open.processor->getCurrentPresetKey());
        gui::onPresetMenuResult (button, *open.processor, contents.keys, result);
    };

    // An edit marks the name; choosing the ticked preset again brings back
    // its values and clears the mark.
    open.parameter ("reverb").setValueNotifyingHost (0.9f);
    open.parameter ("glide").setValueNotifyingHost (0.9f);
    test::pumpMessagesUntil ([label] { return label->getText().endsWith (" *"); });
    EXPECT_EQ (label->getText(), "Bright Live Player *");
    choose (5 + 6); // Tone's fifth item
    EXPECT_EQ (open.processor->getCurrentPresetKey(), "factory/Bright Live Player");
    EXPECT_FALSE (open.processor->isPresetModified());
    EXPECT_EQ (label->getText(), "Bright Live Player");
    EXPECT_NEAR (plain (open, "reverb"), 0.2f, 1.0e-6f);
    EXPECT_NEAR (plain (open, "glide"), 116.0f, 1.0e-6f);

    // The menu's order is by category: item 2 is "Concert".
    choose (2);
    EXPECT_EQ (label->getText(), "Concert");

    // Either of two presets with one name applies the first of them.
    const auto& user = open.processor->getPresetLibrary().user;
    ASSERT_EQ (user.size(), 2u);
    const float firstTwinReverb = user.front().params.at ("reverb");
    for (int item : { 28, 29 })
    {
        choose (2);
        choose (item);
        EXPECT_EQ (open.processor->getCurrentPresetKey(), "user/Twin");
        EXPECT_NEAR (plain (open, "reverb"), firstTwinReverb, 1.0e-6f) << item;
    }

    // A dismissed menu, an identifier outside the list and a key that finds
    // no preset change nothing.
    open.parameter ("reverb").setValueNotifyingHost (0.9f);
    test::pumpMessagesUntil ([label] { return label->getText().endsWith (" *"); });
    for (int result : { 0, -1, 30 })
        choose (result);
    gui::onPresetMenuResult (button, *open.processor, { "factory/Section 4" }, 1);
    EXPECT_EQ (label->getText(), "Twin *");
    EXPECT_NEAR (plain (open, "reverb"), 0.9f, 1.0e-6f);
}

// Names come from the user's files: control characters and endless text are
// shown cleaned and cut, in the menu and in the bar, while the keys stay the
// names as they are, so states and choices still find the preset.
TEST (PresetMenu, NamesAreShownCleanedOfControlCharactersAndCutToAWidth)
{
    OpenEditor open;
    open.editor = nullptr;
    ASSERT_TRUE (open.data.presets().createDirectory());

    // As long as a name may be: far wider than any menu.
    const juce::String endless = juce::String::repeatedString ("Wide ", maximumPresetNameLength / 5 + 1).substring (0, maximumPresetNameLength);
    // In the order the menu lists them.
    const struct
    {
        const char* file;
        juce::String json; // the name as JSON text
        juce::String name; // as read
        juce::String shown;
    } cases[] = {
        { "b", "\"\\u0001Edge\\u007f\"", juce::String::charToString (1) + "Edge" + juce::String::charToString (0x7f), "Edge" },
        { "c", "\"Two  Spaces\"", "Two  Spaces", "Two  Spaces" },
        { "a", "\"Warm\\tBow\\u0001 \\u0007\\u009fTwo\\u2028Lines\"",
          juce::String ("Warm\tBow") + juce::String::charToString (1) + " " + juce::String::charToString (7)
              + juce::String::charToString (0x9f) + "Two" + juce::String::charToString (0x2028) + "Lines",
          "Warm Bow Two Lines" },
        { "d", endless.quoted(), endless.trim(), {} },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (open.data.presets()
                         .getChildFile (juce::String (c.file) + ".violinpreset")
                         .replaceWithText ("{ \"name\": " + c.json + ", \"category\": \"Tone\" }"));

    open.processor = test::makeProcessor (open.data.folder);
    open.editor.reset (dynamic_cast<TovalinViolinEditor*> (open.processor->createEditor()));
    const auto& user = open.processor->getPresetLibrary().user;
    ASSERT_EQ (user.size(), std::size (cases));

    const auto contents = gui::buildPresetMenu (open.processor->getPresetLibrary(), "");
    const auto lines = linesOf (contents.menu);
    ASSERT_EQ (lines.size(), factoryMenu ("").size() + 1 + std::size (cases));
    auto& look = presetButton (open).getLookAndFeel(); // the menu takes the button's look
    const auto menuFont = font (14.0f, 2);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& line = lines[lines.size() - std::size (cases) + i];
        const juce::String text (juce::CharPointer_UTF8 (line.text.c_str()));

        // The key is the name as read; choosing the item applies the preset.
        const auto key = contents.keys[27 + i];
        EXPECT_EQ (key, ("user/" + c.name).toStdString()) << c.file;
        ASSERT_NE (open.processor->getPresetLibrary().findPreset (key), nullptr) << c.file;

        if (c.shown.isNotEmpty())
            EXPECT_EQ (text, c.shown) << c.file;

        // No item makes the menu wider than the widest name allowed.
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSize (text, false, -1, width, height);
        EXPECT_LE (menuFont.getStringWidthFloat (text), gui::presetMenuNameWidth) << c.file;
        EXPECT_LT (width, 400) << c.file;
    }

    // The endless name: as much of it as fits, then an ellipsis.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const juce::String cut (juce::CharPointer_UTF8 (lines.back().text.c_str()));
    EXPECT_TRUE (cut.endsWith (ellipsis)) << cut;
    EXPECT_TRUE (endless.startsWith (cut.dropLastCharacters (1))) << cut;
    EXPECT_GT (menuFont.getStringWidthFloat (cut), 0.9f * gui::presetMenuNameWidth) << cut;

    // The bar shows the same cleaned names, a long one cut so that the
    // modified mark still shows.
    auto* label = test::findPresetLabel (open.page());
    const juce::Component::SafePointer<juce::Button> button (&presetButton (open));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        gui::onPresetMenuResult (button, *open.processor, contents.keys, 28 + (int) i);
        EXPECT_EQ (open.processor->getCurrentPresetKey(), contents.keys[27 + i]);

        open.parameter ("reverb").setValueNotifyingHost (i % 2 == 0 ? 0.9f : 0.1f);
        test::pumpMessagesUntil ([label] { return label->getText().endsWith (" *"); });
        const auto shown = label->getText();
        EXPECT_TRUE (shown.endsWith (" *")) << c.file;

        if (c.shown.isNotEmpty())
            EXPECT_EQ (shown, c.shown + " *") << c.file;
        else
            EXPECT_TRUE (shown.endsWith (ellipsis + " *")) << shown;

        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        EXPECT_LE (label->getFont().getStringWidthFloat (shown), (float) area.getWidth()) << c.file;
    }
}

TEST (PresetMenu, AResultAfterTheEditorClosedIsIgnored)
{
    OpenEditor open;
    const juce::Component::SafePointer<juce::Button> button (&presetButton (open));
    const auto contents = gui::buildPresetMenu (open.processor->getPresetLibrary(),
                                                open.processor->getCurrentPresetKey());

    int calls = 0;
    open.editor = nullptr;
    open.processor->setPresetChangedCallback ([&calls] { ++calls; });

    gui::onPresetMenuResult (button, *open.processor, contents.keys, 2);
    EXPECT_EQ (open.processor->getCurrentPresetKey(), "factory/Bright Live Player");
    EXPECT_EQ (calls, 0);
}

TEST (PresetBar, ArrowsStepThroughTheBankThenTheUserPresetsWrappingAtBothEnds)
{
    struct Case
    {
        const char* from;
        const char* arrow;
        const char* shown;
    };

    const auto check = [] (OpenEditor& open, const std::vector<Case>& cases)
    {
        for (const auto& c : cases)
        {
            open.processor->applyPreset (*open.processor->getPresetLibrary().findPreset (c.from));
            OpenEditor::click (*test::findButton (open.page(), c.arrow));
            EXPECT_EQ (test::findPresetLabel (open.page())->getText(), c.shown) << c.from << " " << c.arrow;
        }
    };

    {
        OpenEditor open;
        check (open, { { "factory/Natural Bow", ">", "Steel Strings" }, // bank order, not the menu's
                       { "factory/Bright Live Player", "<", "Bright and Clean" },
                       { "factory/Concert Hall", ">", "Natural Bow" },
                       { "factory/Natural Bow", "<", "Concert Hall" } });
    }

    OpenEditor open;
    reopenWithUserPresets (open, { { "beta", 0.1f }, { "Alpha", 0.2f } });
    check (open, { { "factory/Concert Hall", ">", "Alpha" },
                   { "factory/Natural Bow", "<", "beta" },
                   { "user/beta", ">", "Natural Bow" },
                   { "user/Alpha", "<", "Concert Hall" } });
}
