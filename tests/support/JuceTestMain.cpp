#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Test runner for everything that uses JUCE: the message manager must exist
// for parameter listeners and asynchronous updates.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
