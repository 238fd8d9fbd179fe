/*
 * Checks the block of bytes in which the plug-in saves its settings, in both directions. Some
 * tests let one processor write a block and then inspect it or load it into another; the rest
 * build blocks by hand, with a chosen marker, length field and text, to try input the plug-in
 * would not write itself. Results are judged by the parameters' real values. A rejected block must
 * leave those values as they were, so these tests start from a processor already moved off its
 * defaults.
 */
#include "CaldrithCinderhaulDefinition.h"
#include "PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    void setNormalised (PedalPluginProcessor& processor, const char* id, float value)
    {
        processor.valueTreeState.getParameter (id)->setValueNotifyingHost (value);
    }

    /** A saved block around the given text, with the length field as given. */
    juce::MemoryBlock makeBlock (const juce::String& xmlText, juce::uint32 lengthField, const char* magic = "VC2!")
    {
        juce::MemoryOutputStream out;
        out.write (magic, 4);
        out.writeInt (static_cast<int> (lengthField));  // the field is read back as signed
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Holds real values, not normalised ones, so mode 2 is the third choice. Both values differ
    // from the defaults and from those ChangedProcessor sets, so a restore cannot go unnoticed.
    const juce::String validText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE><PARAM id=\"boiler\" value=\"0.9\"/>"
        "<PARAM id=\"mode\" value=\"2\"/></STATE>";

    // A processor moved away from the defaults, so that a restore would be visible.
    struct ChangedProcessor
    {
        ChangedProcessor()
        {
            // Leaves boiler at 0.25 and mode at index 1, since half of the index range 0 to 2 is
            // 1. The snapshot comes last, so it holds these values and not the defaults.
            setNormalised (processor, "boiler", 0.25f);
            setNormalised (processor, "mode", 0.5f);
            before = realValuesOf (processor);
        }
        PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
        std::vector<float> before;
    };
}

TEST (SavedBlock, aSavedBlockRestoresAllSevenValuesIntoAnotherInstance)
{
    PedalPluginProcessor source (makeCaldrithCinderhaulDefinition());
    setNormalised (source, "boiler", 0.9f);
    setNormalised (source, "pressure", 0.1234f);
    setNormalised (source, "firebox", 0.0f);
    setNormalised (source, "draft", 1.0f);
    setNormalised (source, "volume", 0.77f);
    setNormalised (source, "mode", 1.0f);
    setNormalised (source, "active", 0.0f);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    PedalPluginProcessor restored (makeCaldrithCinderhaulDefinition());
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // The two instances must agree exactly. The literals below are compared with a small tolerance
    // and guard against both being wrong in the same way, for example pressure 0.1234 snapped to
    // 0.123.
    EXPECT_EQ (realValuesOf (restored), realValuesOf (source));
    const float expected[] = { 0.9f, 0.123f, 0.0f, 1.0f, 0.77f, 2.0f, 0.0f };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR (realValuesOf (restored)[i], expected[i], 1e-6f) << pedalParameterIds[i];

    // Loads a block of defaults into the changed instance. All seven values must go back, which
    // fails if a parameter at its default is left out of the block or skipped on loading.
    PedalPluginProcessor fresh (makeCaldrithCinderhaulDefinition());
    juce::MemoryBlock freshBlock;
    fresh.getStateInformation (freshBlock);
    restored.setStateInformation (freshBlock.getData(), static_cast<int> (freshBlock.getSize()));
    EXPECT_EQ (realValuesOf (restored), (std::vector<float> { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f, 0.0f, 1.0f }));
}

TEST (SavedBlock, theBlockIsMagicLengthOneLineOfXmlAndAZero)
{
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    juce::MemoryBlock block;
    // The host may pass a block that already has content. Saving must replace it, otherwise the
    // marker would not be at the start.
    block.append ("stale content that must go", 26);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The 9 bytes outside the text are the 4 of the marker, the 4 of the length and the closing
    // zero. The length field counts the text alone.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text = juce::String::fromUTF8 (bytes + 8, static_cast<int> (block.getSize() - 9));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getNumChildElements(), 7);
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        ids.add (child->getStringAttribute ("id"));
        EXPECT_TRUE (child->hasAttribute ("value"));
    }
    // Sorted before comparing, so the test demands that each id is present once but not in a
    // certain order.
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ({ "active", "boiler", "draft", "firebox", "mode", "pressure", "volume" }));
}

TEST (SavedBlock, aLowerCaseRootTagIsAccepted)
{
    ChangedProcessor fixture;
    // Replaces both the opening and the closing tag, so the XML stays well formed, and the byte
    // count does not change.
    const auto block = makeBlock (validText.replace ("STATE", "state"), static_cast<juce::uint32> (validText.getNumBytesAsUTF8()));
    fixture.processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (fixture.processor.valueTreeState.getRawParameterValue ("boiler")->load(), 0.9f);
    EXPECT_EQ (fixture.processor.valueTreeState.getRawParameterValue ("mode")->load(), 2.0f);
}

TEST (SavedBlock, unreadableBlocksLeaveTheInstanceUnchanged)
{
    const auto length = static_cast<juce::uint32> (validText.getNumBytesAsUTF8());
    const auto valid = makeBlock (validText, length);

    struct Case { const char* what; juce::MemoryBlock block; };
    // The first case is a valid block cut off after marker and length, with no text left. A length
    // of 0x80000010 becomes -2147483632 when read as a signed number and must not be used as a
    // size. The last block has no bytes at all.
    const Case cases[] = {
        { "8 bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", makeBlock (validText, length, "VC1!") },
        { "length 0", makeBlock (validText, 0) },
        { "length with the top bit set", makeBlock (validText, 0x80000010u) },
        { "malformed xml", makeBlock ("<STATE><PARAM id=\"boiler\" value=\"0.9\"", 38) },
        { "another root tag", makeBlock ("<VST3PluginState><PARAM id=\"boiler\" value=\"0.9\"/></VST3PluginState>", 66) },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        // A new processor for each case, so one wrongly accepted block cannot affect the next
        // comparison. Since the snapshot differs from the defaults, a reset to defaults would fail
        // as well.
        ChangedProcessor fixture;
        fixture.processor.setStateInformation (testCase.block.getData(), static_cast<int> (testCase.block.getSize()));
        EXPECT_EQ (realValuesOf (fixture.processor), fixture.before);
    }
}

TEST (SavedBlock, aLengthFieldLargerThanTheBlockReadsTheBytesThatArePresent)
{
    ChangedProcessor fixture;
    // The field claims 100000 bytes, far more than there are, and cutting one byte removes the
    // zero that would end the text. Reading has to stop at the end of the block, and what is there
    // is still complete XML.
    auto block = makeBlock (validText, 100000);
    block.setSize (block.getSize() - 1);   // no terminating zero either
    fixture.processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (fixture.processor.valueTreeState.getRawParameterValue ("boiler")->load(), 0.9f);
    EXPECT_EQ (fixture.processor.valueTreeState.getRawParameterValue ("mode")->load(), 2.0f);
}
