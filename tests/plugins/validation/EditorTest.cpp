#include "HostedInstrument.h"

#include <gtest/gtest.h>

using namespace tovalin::test;

// Until the instrument has an editor of its own, hosts must find none and fall
// back to their generic controls. The editor's own checks (open, resize, close,
// reopen, delete the instance while it is open) replace this one.
TEST (HostEditor, HostsFindNoEditorAndShowTheirGenericControls)
{
    auto plugin = hosted::load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_FALSE (plugin->hasEditor());
    EXPECT_EQ (plugin->createEditorIfNeeded(), nullptr);
}
