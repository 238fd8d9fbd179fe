#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The message thread JUCE's VST3 hosting expects is this one: plug-ins are created, configured
// and asked for their state here, as in a host's user interface thread.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
