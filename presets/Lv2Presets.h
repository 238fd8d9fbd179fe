#pragma once

#include "FactoryPresets.h"

#include <juce_core/juce_core.h>

/** The factory presets as LV2 presets inside the pedal's LV2 bundle. Each is a pset:Preset whose
    state holds the pedal's saved block the way JUCE's LV2 layer stores and restores it: base64
    text under the property <plug-in URI>:StateString, with each control's value on its port. The bundle's manifest names each preset
    and points at presets.ttl for its state, so hosts list them without loading anything else. */
namespace Lv2Presets
{
    /** The preset's URI: the plug-in's, then ":preset:" and the name in lower case with dashes. */
    juce::String presetUri (const juce::String& pluginUri, const FactoryPreset& preset);

    /** The text of presets.ttl: every preset's label, comment and state, given each preset's
        saved block in table order. */
    juce::String presetsTurtle (const juce::String& pluginUri, const juce::Array<juce::MemoryBlock>& savedBlocks);

    /** `manifest` (the bundle's manifest.ttl as the build wrote it) with the presets' entries
        added at its end, replacing any earlier entries of ours. */
    juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri);
}
