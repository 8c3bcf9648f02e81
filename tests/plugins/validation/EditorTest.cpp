#include "HostedInstrument.h"

#include <gtest/gtest.h>

//==============================================================================
// Editor checks belong here: opening the editor through the host, its size and
// resizing, closing and reopening it, and deleting the instance while it is
// open. The instrument has no editor yet.
TEST (HostEditor, OpensResizesAndCloses)
{
    GTEST_SKIP() << "the instrument has no editor yet";
}
