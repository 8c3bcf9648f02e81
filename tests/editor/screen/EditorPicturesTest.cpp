#include "editor/PictureTestSupport.h"
#include "ScreenTestSupport.h"
#include "editor/LiveControlsSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovalin;

namespace
{
// The editor as it draws itself into an image, at its own size.
juce::Image drawEditor (test::OpenEditor& open)
{
    return test::drawComponent (*open.editor);
}

// Clicks a button and waits until it no longer shows the click's brief
// pressed look.
void click (juce::Component& button)
{
    auto& b = dynamic_cast<juce::Button&> (button);
    test::OpenEditor::click (b);

    for (int i = 0; i < 50 && b.getState() != juce::Button::buttonNormal; ++i)
        test::pumpMessages (20);
}

juce::Image drawSettingsPage (test::OpenEditor& open)
{
    click (*test::findTitled (open.page(), "Settings"));
    return drawEditor (open);
}

// The preset menu, opened by a click on the name as the user opens it; it
// needs the editor on the screen, but is drawn into an image like the rest.
juce::Image drawPresetMenu (test::OpenEditor& open)
{
    auto& editor = *open.editor;
    test::showOnScreen (editor);
    test::pumpMessages (300);

    // The pointer rests off the page, so that it highlights no menu item.
    juce::Desktop::setMousePosition ({ 2190, 1590 });
    if (auto* peer = editor.getPeer())
        peer->grabFocus();
    test::pumpMessages (100);

    click (*test::findTitled (open.page(), "Presets"));
    for (int i = 0; i < 100 && test::openMenuWindow() == nullptr; ++i)
        test::pumpMessages (20);

    // Its rounded corners show what lies behind it: the page's background.
    juce::Image picture;
    if (auto* menu = test::openMenuWindow())
    {
        picture = juce::Image (juce::Image::RGB, menu->getWidth(), menu->getHeight(), false);
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff17110d));
        g.drawImageAt (test::drawComponent (*menu), 0, 0);
    }

    juce::PopupMenu::dismissAllActiveMenus();
    test::pumpMessages (100);
    editor.removeFromDesktop();
    return picture;
}

// The string view (with the page behind it) while D4 sounds on the D string,
// down bow, as the audio thread reports it: the view has followed it for
// three ticks of its timer, and no message runs before the picture is taken,
// so its vibration stands still.
juce::Image drawHeldNoteOnTheD (test::OpenEditor& open)
{
    auto& live = test::ProcessorAccess::live (*open.processor);
    live.stringLevels[1] = 0.1f;
    live.activeString = 1;
    live.lastNote = 62;
    live.bowDirection = -1.0f;

    auto& view = *test::findChild<StringView> (open.page());
    for (int tick = 0; tick < 3; ++tick)
        view.timerCallback();

    return test::drawComponent (open.page(), view.getBounds());
}
} // namespace

// The drawn editor in fixed states, each compared with its reference picture
// in tests/editor/reference: the default preset, and nothing that moves by
// itself (no note sounds but the one the string view is stopped on). The
// pictures are exact: on the same Debian packages JUCE draws the same pixels,
// in every process. After an intended change of the drawing, run this test
// with QUILLMERE_REFRESH_EDITOR_PICTURES=1 to write new references.
TEST (EditorPictures, TheEditorDrawsItsReferencePictures)
{
    const struct
    {
        const char* name;
        float scale;
        std::function<juce::Image (test::OpenEditor&)> draw;
        test::PictureTolerance tolerance;
    } states[] = {
        { "main-page", 1.0f, drawEditor, {} },
        { "settings-page", 1.0f, drawSettingsPage, {} },
        { "preset-menu", 1.0f, drawPresetMenu, {} },
        { "held-note-on-the-d-string", 1.0f, drawHeldNoteOnTheD, {} },
        { "main-page-75", 0.75f, drawEditor, {} },
        { "main-page-200", 2.0f, drawEditor, {} },
    };

    const auto referenceFolder = juce::File (QUILLMERE_EDITOR_REFERENCE_DIR);

    for (const auto& state : states)
    {
        test::OpenEditor open ([&state] (TovalinViolinProcessor& p) { p.setEditorScale (state.scale); });
        const auto picture = state.draw (open);
        ASSERT_TRUE (picture.isValid()) << state.name;
        EXPECT_TRUE (test::matchesReferencePicture (picture, referenceFolder, state.name, state.tolerance));
    }
}
