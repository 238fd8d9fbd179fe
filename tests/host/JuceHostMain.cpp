#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// The message thread JUCE's VST3 hosting expects is this one: plug-ins are created, configured
// and asked for their state here, as in a host's user interface thread.
int main (int argc, char** argv)
{
    // JUCE runs Xlib thread-safe and with its own X error handling only in a program it takes for
    // a desktop application, one with an application factory, as every host is. Without them a
    // harmless X error ends the program. The factory is never called.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
