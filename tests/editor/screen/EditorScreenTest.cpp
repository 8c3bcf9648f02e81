#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;

namespace
{
// Where the screenshots go: the test's output folder.
juce::File screenshotFolder()
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("editor-screenshots");
    folder.createDirectory();
    return folder;
}

// A picture of one window as the X server shows it.
juce::Image grabWindow (juce::Component& window, const juce::File& file)
{
    const auto id = juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle());
    juce::ChildProcess grab;

    if (! grab.start (juce::StringArray { "import", "-window", "0x" + id, file.getFullPathName() }, 0))
        return {};

    grab.waitForProcessToFinish (20000);
    return juce::ImageFileFormat::loadFrom (file);
}

juce::Colour pixelAt (const juce::Image& image, float logicalX, float logicalY, float scale)
{
    return image.getPixelAt ((int) (logicalX * scale), (int) (logicalY * scale));
}
} // namespace

// The editor in a real window at three scales: the picture is saved for a
// person to look at, and a few flat colours of the page are probed.
TEST (EditorOnScreen, ShowsThePageAtEveryScale)
{
    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        test::OpenEditor open ([scale] (TovalinViolinProcessor& p) { p.setEditorScale (scale); });
        auto& editor = *open.editor;

        test::showInWindow (editor);

        const auto file = screenshotFolder().getChildFile ("editor-" + juce::String (scale, 2) + ".png");
        const auto image = grabWindow (editor, file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        EXPECT_EQ (image.getWidth(), editor.getWidth());
        EXPECT_EQ (image.getHeight(), editor.getHeight());

        const struct
        {
            float x, y;
            juce::uint32 argb;
            const char* what;
        } probes[] = {
            { 20.0f, 520.0f, 0xff17110d, "page background beside the first knob" },
            { 500.0f, 57.8f, 0xff8e2a35, "red header rule" },
            { 980.0f, 700.0f, 0xff17110d, "page background right of the keyboard" },
        };

        for (const auto& probe : probes)
            EXPECT_EQ (pixelAt (image, probe.x, probe.y, scale).getARGB(), probe.argb) << probe.what << " at " << scale;

        editor.removeFromDesktop();
    }
}
