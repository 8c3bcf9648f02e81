/*
 * Tests how the editor window sizes and scales: the page keeps bounds 1000 wide and 760 tall with
 * the keyboard or 664 without, and a transform scales it to the window, with the scale stored in
 * the processor. restoreScale writes chosen attributes into the processor's saved state and
 * restores it, as a reopened project would, and limitsOf reads the constrainer's size limits and
 * aspect ratio. The tests cover opening at stored scales, resizing, the corner resizer, the
 * keyboard toggle and closing the editor while a call is still queued.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;
using test::OpenEditor;

namespace
{
// Restores a state whose "uiScale" attribute holds the given text, as a host
// reopening a project would.
void restoreScale (TovalinViolinProcessor& processor, const char* scale, bool showKeys)
{
    // Round-trips the current state so every other attribute stays as saved, replacing only
    // uiScale and showKeys before the state is restored.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    xml->setAttribute ("uiScale", scale);
    xml->setAttribute ("showKeys", showKeys ? "1" : "0");
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The constrainer's minimum and maximum sizes and its fixed aspect ratio, width over height.
struct Limits
{
    int minW, minH, maxW, maxH;
    double aspect;
};

Limits limitsOf (juce::AudioProcessorEditor& editor)
{
    auto* c = editor.getConstrainer();
    return { c->getMinimumWidth(), c->getMinimumHeight(), c->getMaximumWidth(), c->getMaximumHeight(),
             c->getFixedAspectRatio() };
}
} // namespace

TEST (EditorWindow, OpensAtTheStoredScaleLimitedToItsRange)
{
    struct Case
    {
        const char* storedScale; // null: the default
        bool showKeys;
        int width, height;
        float scaleAfterOpening;
    };

    // Width is the scale times 1000 and height the scale times the page height: 0.75 x 664 = 498,
    // and 1.2 x 664 = 796.8 gives 797. Stored scales outside the range end at its limits: 3 opens
    // at 2000 wide, 0.5 at 750.
    const Case cases[] = {
        { nullptr, true, 800, 608, 0.8f },
        { nullptr, false, 800, 531, 0.8f }, // 664 x 0.8 = 531.2
        { "3", true, 2000, 1520, 2.0f },
        { "0.5", true, 750, 570, 0.75f },
        { "0.5", false, 750, 498, 0.75f },
        { "0.8004", true, 800, 608, 0.8f }, // the stored value becomes width / 1000
        { "1.2", false, 1200, 797, 1.2f },
    };

    for (const auto& c : cases)
    {
        // The lambda prepares the processor: a stored scale goes in through saved state, while the
        // default cases only set the keyboard flag.
        OpenEditor open ([&c] (TovalinViolinProcessor& p)
        {
            if (c.storedScale != nullptr)
                restoreScale (p, c.storedScale, c.showKeys);
            else
                p.setKeyboardShown (c.showKeys);
        });

        const auto label = juce::String (c.storedScale != nullptr ? c.storedScale : "default") + (c.showKeys ? " keys" : "");
        EXPECT_EQ (open.editor->getWidth(), c.width) << label;
        EXPECT_EQ (open.editor->getHeight(), c.height) << label;
        EXPECT_EQ (open.processor->getEditorScale(), c.scaleAfterOpening) << label;
        // At every window size the page itself keeps unscaled bounds; only its transform depends
        // on the scale.
        EXPECT_EQ (open.page().getBounds(), juce::Rectangle<int> (0, 0, 1000, c.showKeys ? 760 : 664)) << label;
    }
}

TEST (EditorWindow, ResizingSetsTheScaleThePageAndTheStoredValue)
{
    OpenEditor open;
    auto& page = open.page();

    // The 600 case is below the 750 minimum, yet setSize does not go through the constrainer: the
    // window stays 600 wide and the page is scaled by 0.6, while the stored scale stops at 0.75;
    // 2400 likewise stores 2.
    const struct
    {
        int width, height;
        float stored;
    } cases[] = {
        { 1200, 912, 1.2f },
        { 2000, 1520, 2.0f },
        { 750, 570, 0.75f },
        { 1000, 760, 1.0f },
        { 600, 456, 0.75f },  // a host ignoring the limits: the page still follows the width
        { 2400, 1824, 2.0f },
    };

    for (const auto& c : cases)
    {
        open.editor->setSize (c.width, c.height);
        // The page's transform uses the unclamped ratio, so 600 gives 0.6 even though 0.75 is
        // stored.
        const float s = (float) c.width / 1000.0f;

        EXPECT_EQ (open.processor->getEditorScale(), c.stored) << c.width;
        EXPECT_TRUE (page.getTransform() == juce::AffineTransform::scale (s)) << c.width;
        EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 1000, 760)) << c.width;
        EXPECT_EQ (page.getBoundsInParent().getWidth(), c.width) << c.width;
        EXPECT_NEAR (page.getBoundsInParent().getHeight(), c.height, 1) << c.width; // 760 s, rounded up
    }
}

TEST (EditorWindow, TheCornerResizerKeepsTheLimitsAndTheAspectRatio)
{
    OpenEditor open;
    auto* corner = test::findChild<juce::ResizableCornerComponent> (*open.editor);
    ASSERT_NE (corner, nullptr);
    EXPECT_TRUE (corner->isVisible());
    // An 18 by 18 square in the bottom-right corner of the default 800 by 608 window.
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (800 - 18, 608 - 18, 18, 18));

    const auto limits = limitsOf (*open.editor);
    EXPECT_EQ (limits.minW, 750);
    EXPECT_EQ (limits.minH, 570);
    EXPECT_EQ (limits.maxW, 2000);
    EXPECT_EQ (limits.maxH, 1520);
    // The aspect is the tall page's 1000:760, and the limits are that page at scales 0.75 and 2.
    EXPECT_EQ (limits.aspect, 1000.0 / 760.0);

    // What the resizer and a host's frame ask for is bound by the constrainer.
    open.editor->setBoundsConstrained ({ 0, 0, 5000, 3000 });
    EXPECT_EQ (open.editor->getWidth(), 2000);
    EXPECT_EQ (open.processor->getEditorScale(), 2.0f);
}

TEST (EditorWindow, HidingTheKeyboardKeepsTheScaleAndChangesOnlyTheHeight)
{
    // Opening at scale 1.2 gives a 1200 by 912 window with the keyboard.
    OpenEditor open ([] (TovalinViolinProcessor& p) { p.setEditorScale (1.2f); });
    auto* keyboardButton = test::findTitled (open.page(), "Keyboard");
    ASSERT_NE (keyboardButton, nullptr);
    ASSERT_EQ (open.editor->getBounds(), juce::Rectangle<int> (0, 0, 1200, 912));

    OpenEditor::click (*dynamic_cast<juce::Button*> (keyboardButton));
    // The width stays 1200 and the height becomes 1.2 x 664 = 796.8, shown as 797; the limits
    // switch to the short page, 0.75 x 664 = 498 and 2 x 664 = 1328.
    EXPECT_EQ (open.editor->getBounds(), juce::Rectangle<int> (0, 0, 1200, 797));
    EXPECT_FALSE (open.processor->isKeyboardShown());
    auto limits = limitsOf (*open.editor);
    EXPECT_EQ (limits.minH, 498);
    EXPECT_EQ (limits.maxH, 1328);
    EXPECT_EQ (limits.aspect, 1000.0 / 664.0);
    EXPECT_EQ (open.processor->getEditorScale(), 1.2f);

    OpenEditor::click (*dynamic_cast<juce::Button*> (keyboardButton));
    EXPECT_EQ (open.editor->getBounds(), juce::Rectangle<int> (0, 0, 1200, 912));
    EXPECT_TRUE (open.processor->isKeyboardShown());
    limits = limitsOf (*open.editor);
    EXPECT_EQ (limits.minH, 570);
    EXPECT_EQ (limits.maxH, 1520);

    // At the largest scale the short page's limits are the tighter ones.
    open.editor->setSize (2000, 1520);
    // At 2000 wide the short page is 2 x 664 = 1328 tall, exactly its maximum height, and the
    // scale stays 2.
    OpenEditor::click (*dynamic_cast<juce::Button*> (keyboardButton));
    EXPECT_EQ (open.editor->getBounds(), juce::Rectangle<int> (0, 0, 2000, 1328));
    EXPECT_EQ (open.processor->getEditorScale(), 2.0f);
}

TEST (EditorWindow, ClosingLeavesNoCallbackIntoTheEditor)
{
    OpenEditor open;
    open.editor->setSize (1000, 760);

    // The first edit after a clean preset posts the preset-changed call; the
    // editor closes before it arrives.
    open.parameter ("reverb").setValueNotifyingHost (0.9f);
    // The editor is destroyed while the preset-changed call is still queued; pumpMessages then
    // delivers that call with no editor left to receive it.
    open.editor = nullptr;
    test::pumpMessages();

    // The editor is gone: nothing of it answers any more, and a new one opens
    // at the scale the old one left.
    open.parameter ("reverb").setValueNotifyingHost (0.1f);
    // A further edit and a preset step after the close must not reach the destroyed editor.
    open.processor->stepPreset (1);
    test::pumpMessages();

    // A new editor from the same processor must open at the 1000 by 760 size the old one left,
    // that is scale 1.
    open.editor.reset (dynamic_cast<TovalinViolinEditor*> (open.processor->createEditor()));
    EXPECT_EQ (open.editor->getBounds(), juce::Rectangle<int> (0, 0, 1000, 760));
    EXPECT_TRUE (open.processor->hasEditor());
}
