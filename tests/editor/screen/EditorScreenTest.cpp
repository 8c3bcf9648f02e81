#include "ScreenTestSupport.h"
#include "editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;

// The editor in a real window at three scales: the picture is saved for a
// person to look at, and a few flat colours of the page are probed.
TEST (EditorOnScreen, ShowsThePageAtEveryScale)
{
    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        test::OpenEditor open ([scale] (TovalinViolinProcessor& p) { p.setEditorScale (scale); });
        auto& editor = *open.editor;

        test::showOnScreen (editor);
        test::pumpUntil ([&editor] { return editor.isShowing(); });

        const auto file = test::screenshotFolder().getChildFile ("editor-" + juce::String (scale, 2) + ".png");
        const auto image = test::grabWindow (editor, file);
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
            EXPECT_EQ (test::pixelAt (image, probe.x, probe.y, scale).getARGB(), probe.argb) << probe.what << " at " << scale;

        editor.removeFromDesktop();
    }
}
