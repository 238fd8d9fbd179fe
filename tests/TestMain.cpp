#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// JUCE's processors, parameter trees and timers expect the framework to be initialised.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
