#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Runner for tests that show real windows: an X error kills a console
// program, so the tests run inside an application, on its message thread.
// They run from initialise, before the application's own loop starts: JUCE's
// Linux loop can miss a quit that is posted from inside a message callback
// which itself ran nested loops, and would then wait for ever. The run closes
// with one "N passed, N failed" line.
class GuiTestRunner : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quillmere GUI tests"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        run();
    }

    void shutdown() override {}

private:
    void run()
    {
        std::vector<std::string> arguments { "gui-tests" };
        for (const auto& argument : getCommandLineParameterArray())
            arguments.push_back (argument.toStdString());

        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        int argc = (int) argv.size();

        ::testing::InitGoogleTest (&argc, argv.data());
        const int result = RUN_ALL_TESTS();

        if (! ::testing::GTEST_FLAG (list_tests))
        {
            const auto& unit = *::testing::UnitTest::GetInstance();
            std::printf ("%d passed, %d failed\n", unit.successful_test_count(), unit.failed_test_count());
            std::fflush (stdout);
        }

        setApplicationReturnValue (result);
        quit();
    }
};

START_JUCE_APPLICATION (GuiTestRunner)
