#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

// The plug-in client calls this once per instance the host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PedalPluginProcessor (makeCaldrithCinderhaulDefinition());
}
