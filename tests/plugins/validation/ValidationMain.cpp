#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>

// Runner of the host validation suite: the message manager must exist for the
// hosting code, and the run closes with one summary line, as validators do.
int main (int argc, char** argv)
{
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (! ::testing::GTEST_FLAG (list_tests))
    {
        const auto& run = *::testing::UnitTest::GetInstance();
        std::printf ("%d passed, %d failed\n", run.successful_test_count(), run.failed_test_count());
        std::fflush (stdout);
    }

    return result;
}
