#pragma once

#include "FactoryPresets.h"

#include <juce_core/juce_core.h>

/** Between the preset table and the pedal's saved state: the saved block the pedal's own
    processor writes for a preset, and the values read back out of a block or a preset file.
    Each call builds one processor (its engine included), so none of this belongs on an audio
    thread; a preset costs a few milliseconds. */
namespace PresetStates
{
    /** The block the pedal saves when its controls are set as the preset says. */
    juce::MemoryBlock savedBlockOf (const FactoryPreset& preset);

    /** Real values by parameter id, or what is wrong with the source in words. */
    struct Values
    {
        juce::StringPairArray byParameterId;
        juce::String error;
    };

    /** The values in a saved block: every one of the pedal's parameters must be there, as a
        number within its range, or the block counts as damaged. */
    Values valuesInSavedBlock (const juce::MemoryBlock& block);

    /** The values in a .vstpreset file made for this pedal. */
    Values valuesInPresetFile (const juce::File& file);

    /** The class id of the pedal's audio processor component, as preset files name it. */
    juce::String pedalComponentClassId();
}
