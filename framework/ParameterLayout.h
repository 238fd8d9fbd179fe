#pragma once

#include "PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** What a host sees of a pedal, made from its definition in the order it lists them: a choice parameter
    when the entry has choices, else an on/off one when it is a toggle, else a linear 0..1 knob
    with a step of 0.001. Every id carries version hint 1. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const PedalDefinition& definition);
