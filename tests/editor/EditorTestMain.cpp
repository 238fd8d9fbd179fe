#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    // JUCE leaves X error handling to whoever owns the process. Hosts keep the server's
    // complaints (say, about window-manager atoms that a bare display lacks) from ending the
    // process, and so do these tests; Xlib's own handler would exit on the first one.
    int carryOnAfterXError (Display*, XErrorEvent*) { return 0; }
}

// JUCE's components, parameter trees and timers expect the framework to be initialised.
int main (int argc, char** argv)
{
    XSetErrorHandler (carryOnAfterXError);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
