#include "HostedInstrument.h"

#include <gtest/gtest.h>

using namespace tovalin::test;

TEST (HostEditor, HostsFindTheInstrumentsOwnEditor)
{
    auto plugin = hosted::load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_TRUE (plugin->hasEditor());
}
