// Draws the pedal's editor as the plug-in's own code draws it, at a given size, into a PNG file:
// what a host's window showing the editor at that size must show.
//
//   cinderhaul_editor_picture WIDTH HEIGHT PICTURE.png [--through-grip]
//
// The size is set outright, as a host or a window manager sets it. With --through-grip it goes
// through the editor's constrainer, as the corner grip's drags do; the size it ends at is printed.

#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s WIDTH HEIGHT PICTURE.png [--through-grip]\n", argv[0]);
        return 2;
    }
    const auto width = juce::String (argv[1]).getIntValue();
    const auto height = juce::String (argv[2]).getIntValue();
    const juce::File picture (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    const bool throughGrip = argc > 4 && juce::String (argv[4]) == "--through-grip";
    if (width <= 0 || height <= 0)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    if (throughGrip)
        editor->setBoundsConstrained ({ 0, 0, width, height });
    else
        editor->setSize (width, height);

    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
    picture.deleteFile();
    juce::FileOutputStream stream (picture);
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        return 1;
    std::printf ("%d %d\n", editor->getWidth(), editor->getHeight());
    return 0;
}
