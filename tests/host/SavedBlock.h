#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The block the pedal's processor saves: the four characters "VC2!", the length of the XML text
    as a little-endian 32-bit number, the text itself, then one zero byte. Hosts keep it wrapped
    in their own data, so it is looked for rather than assumed to fill what the host hands over. */
class SavedBlock
{
public:
    /** The first whole block in the data: magic, length, text of that length and its zero byte. */
    static std::optional<SavedBlock> findIn (const juce::MemoryBlock& data);

    size_t offset = 0;           // where the block starts in the data it was found in
    juce::uint32 lengthField = 0;
    juce::String text;           // the XML, decoded as UTF-8
    juce::MemoryBlock bytes;     // the whole block, magic to zero byte

    std::unique_ptr<juce::XmlElement> parseText() const;

private:
    static std::optional<SavedBlock> readAt (const juce::MemoryBlock& data, size_t start);
};
