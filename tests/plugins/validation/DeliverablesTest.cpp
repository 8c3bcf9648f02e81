#include "HostedInstrument.h"
#include "ModuleSymbols.h"

#include <gtest/gtest.h>

using namespace tovalin::test;

// Hosting plug-ins and running modal loops are things only this suite does:
// the plug-in and the standalone program that users get carry neither.
TEST (Deliverables, CarryNoPluginHostingAndNoModalLoops)
{
    const std::string plugin = hosted::bundlePath().toStdString() + "/Contents/x86_64-linux" + hosted::binaryFileName();

    for (const std::string& path : { plugin, std::string (QUILLMERE_STANDALONE_PROGRAM) })
    {
        ModuleSymbols symbols;
        ASSERT_TRUE (symbols.loadFile (path)) << path;
        ASSERT_GT (symbols.tagFunctions (1, { "_ZN7tovalin" }), 0) << "the instrument's own functions, in " << path;

        EXPECT_EQ (symbols.tagFunctions (2, { "_ZN4juce16VST3PluginFormat", "_ZN4juce14MessageManager20runDispatchLoopUntilEi" }), 0)
            << path;
    }

    // The same look-up does find both in this suite's own program.
    ModuleSymbols self;
    ASSERT_TRUE (self.loadFile ("/proc/self/exe"));
    EXPECT_GT (self.tagFunctions (2, { "_ZN4juce16VST3PluginFormat" }), 0);
    EXPECT_GT (self.tagFunctions (2, { "_ZN4juce14MessageManager20runDispatchLoopUntilEi" }), 0);
}
