/*
 * Packs one state chunk into a VST3 preset file and unpacks it again, with fixed positions worked
 * out from the field sizes. Writing puts the state straight after the header and a one-entry list
 * at the end. Reading goes header, list, then chunk, and leaves at the first field that does not
 * fit, so later steps can rely on the earlier checks. The class id helper spells the 32 digits
 * that the header holds.
 */
#include "VstPresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    constexpr int formatVersion = 1;
    constexpr int classIdLength = 32;
    // 4 + 4 + 32 + 8 = 48 bytes, which is also where the written state begins.
    constexpr juce::int64 headerSize = 4 + 4 + classIdLength + 8;
    constexpr juce::int64 listEntrySize = 4 + 8 + 8;
    constexpr int mostEntriesRead = 128;   // the SDK's reader stops there too

    const char* const headerId = "VST3";
    const char* const listId = "List";
    const char* const componentStateId = "Comp";

    // Moves the stream on by four bytes whether or not the id matches; read relies on this to step
    // over entries of other kinds. A short read counts as no match.
    bool hasId (juce::MemoryInputStream& in, const char* id)
    {
        char read[4] = {};
        return in.read (read, 4) == 4 && std::memcmp (read, id, 4) == 0;
    }
}

namespace VstPresetFile
{
    juce::MemoryBlock write (const juce::String& classId, const juce::MemoryBlock& componentState)
    {
        jassert (classId.length() == classIdLength);

        juce::MemoryOutputStream out;
        out.write (headerId, 4);
        out.writeInt (formatVersion);
        out.write (classId.toRawUTF8(), classIdLength);
        // A state of 300 bytes puts the list at 48 + 300 = 348; with 8 bytes of list header and
        // one 20-byte entry the file is 376 bytes long.
        const auto listOffset = headerSize + static_cast<juce::int64> (componentState.getSize());
        out.writeInt64 (listOffset);

        out.write (componentState.getData(), componentState.getSize());

        out.write (listId, 4);
        out.writeInt (1);
        out.write (componentStateId, 4);
        out.writeInt64 (headerSize);
        out.writeInt64 (static_cast<juce::int64> (componentState.getSize()));
        return out.getMemoryBlock();
    }

    Contents read (const juce::MemoryBlock& file)
    {
        Contents contents;
        const auto fileSize = static_cast<juce::int64> (file.getSize());
        juce::MemoryInputStream in (file, false);

        if (fileSize < headerSize || ! hasId (in, headerId))
            return { {}, {}, "not a VST3 preset file" };
        if (in.readInt() != formatVersion)
            return { {}, {}, "a VST3 preset file of an unknown version" };

        char classId[classIdLength] = {};
        in.read (classId, classIdLength);
        contents.classId = juce::String (classId, classIdLength);

        const auto listOffset = in.readInt64();
        // The 8 bytes kept free are the list's id and entry count. The condition also does the
        // seeking: once it passes, the stream stands at the count.
        if (listOffset < headerSize || listOffset > fileSize - 8 || ! in.setPosition (listOffset) || ! hasId (in, listId))
            return { {}, {}, "the preset file's chunk list is missing or misplaced" };

        const auto entryCount = in.readInt();
        // The count is capped before it is multiplied, so the product stays at 128 * 20 = 2560
        // bytes or less and the sum cannot overflow.
        if (entryCount < 1 || entryCount > mostEntriesRead || listOffset + 8 + entryCount * listEntrySize > fileSize)
            return { {}, {}, "the preset file's chunk list is damaged" };

        for (int entry = 0; entry < entryCount; ++entry)
        {
            // The three fields are read before the entry is judged, so a skipped entry leaves the
            // stream at the next one.
            const bool isComponentState = hasId (in, componentStateId);
            const auto offset = in.readInt64();
            const auto size = in.readInt64();
            if (! isComponentState)
                continue;
            // The size is compared with the room left rather than added to the offset, since a
            // huge size could overflow the sum. With the list at 348 and an offset of 48, up to
            // 300 bytes pass.
            if (offset < headerSize || size <= 0 || offset > listOffset || size > listOffset - offset)
                return { {}, {}, "the preset file's state lies outside it" };
            contents.componentState = juce::MemoryBlock (file.begin() + offset, static_cast<size_t> (size));
            return contents;
        }
        return { {}, {}, "the preset file holds no plug-in state" };
    }

    juce::String componentClassId (juce::uint32 manufacturerCode, juce::uint32 pluginCode)
    {
        using Extensions = juce::VST3ClientExtensions;
        const auto id = Extensions::convertJucePluginId (manufacturerCode, pluginCode, Extensions::InterfaceType::component);

        // The id's bytes as the module holds them; on Windows its first eight are in COM order
        // (the first word and the two half-words byte-swapped), which the text form undoes.
        std::array<int, 16> order { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
       #if JUCE_WINDOWS
        order = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
       #endif
        // Padding keeps two digits per byte, so 10 becomes "0A" and sixteen bytes give the 32
        // digits that write expects.
        juce::String text;
        for (const auto index : order)
            text << juce::String::toHexString (std::to_integer<int> (id[static_cast<size_t> (index)])).paddedLeft ('0', 2);
        return text.toUpperCase();
    }
}
