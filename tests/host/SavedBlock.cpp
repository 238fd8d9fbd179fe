/*
 * Tries each byte offset in turn as the start of a block and copies out the first one whose
 * framing holds.
 */
#include "SavedBlock.h"

namespace
{
    constexpr char magic[] = { 'V', 'C', '2', '!' };
    constexpr size_t headerSize = sizeof (magic) + sizeof (juce::uint32);
    constexpr size_t terminatorSize = 1;
}

std::optional<SavedBlock> SavedBlock::findIn (const juce::MemoryBlock& data)
{
    // The nine bytes of an empty block must fit, so readAt can read magic and length in bounds.
    for (size_t start = 0; start + headerSize + terminatorSize <= data.getSize(); ++start)
        if (auto block = readAt (data, start))
            return block;

    return std::nullopt;
}

std::optional<SavedBlock> SavedBlock::readAt (const juce::MemoryBlock& data, size_t start)
{
    const auto* bytes = static_cast<const char*> (data.getData()) + start;
    if (std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return std::nullopt;

    const auto lengthField = juce::ByteOrder::littleEndianInt (bytes + sizeof (magic));
    // A 100-byte text gives 8 + 100 + 1 = 109.
    const auto blockSize = headerSize + lengthField + terminatorSize;
    // The size test comes first because it keeps the terminator read inside the data.
    if (start + blockSize > data.getSize() || bytes[blockSize - terminatorSize] != 0)
        return std::nullopt;

    SavedBlock block;
    block.offset = start;
    block.lengthField = lengthField;
    block.text = juce::String::fromUTF8 (bytes + headerSize, static_cast<int> (lengthField));
    block.bytes = juce::MemoryBlock (bytes, blockSize);
    return block;
}

std::unique_ptr<juce::XmlElement> SavedBlock::parseText() const
{
    // Null when the text is not well-formed XML; findIn checks only the framing.
    return juce::parseXML (text);
}
