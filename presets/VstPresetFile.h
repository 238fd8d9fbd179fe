#pragma once

#include <juce_core/juce_core.h>

/** The VST3 preset file (".vstpreset"): a header naming the processor class the preset is for,
    the chunks of state, and a list saying where each chunk lies. Hosts hand the "Comp" chunk to
    the plug-in's component as its saved state, exactly as they would a project's.

    Layout, integers little-endian:
        "VST3", version (int32, 1), the class id as 32 hex digits, offset of the chunk list (int64)
        the chunks' data
        "List", entry count (int32), then per entry: chunk id (4 characters), offset, size (int64 each)

    Cheap: a few small copies; reading checks every offset against the file's size first. */
namespace VstPresetFile
{
    /** The file for the processor class `classId` (32 hex digits) with this component state. */
    juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& componentState);

    struct Contents
    {
        juce::String classId;
        juce::MemoryBlock componentState;
        juce::String error;   // empty when the file was read whole
    };

    /** Reads the header and the chunk list and returns the component state. A file that is
        truncated, points outside itself or has no component state gives an error in words. */
    Contents read (const juce::MemoryBlock& file);

    /** The class id of a JUCE plug-in's audio processor component, as preset files spell it,
        from its manufacturer and plug-in codes. */
    juce::String componentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode);
}
