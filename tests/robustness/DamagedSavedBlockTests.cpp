#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

// Blocks the saved-state fuzzer found harmful, kept as cases. Each must leave the instance as it
// was; under AddressSanitizer, reading one byte past the block fails the run.
namespace
{
    const char* const parameterIds[] = { "boiler", "pressure", "firebox", "draft", "volume", "mode", "active" };

    std::vector<float> realValues (PedalPluginProcessor& processor)
    {
        std::vector<float> values;
        for (const auto* id : parameterIds)
            values.push_back (processor.valueTreeState.getRawParameterValue (id)->load());
        return values;
    }

    /** Magic, length and exactly the given text, with no terminating zero after it, in a buffer
        of its own size so that any read past the end is a read past the allocation. */
    std::vector<char> blockAround (const std::string& text)
    {
        std::vector<char> block { 'V', 'C', '2', '!' };
        const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (text.size()));
        const auto* lengthBytes = reinterpret_cast<const char*> (&length);
        block.insert (block.end(), lengthBytes, lengthBytes + sizeof (length));
        block.insert (block.end(), text.begin(), text.end());
        return block;
    }
}

TEST (DamagedSavedBlocks, aProcessingInstructionInsideTheStateIsRefusedRatherThanReadForEver)
{
    // Before the reader refused them, each of these kept a host's loading thread busy for good.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const char* const texts[] = {
        "<STATE><PARAM id=\"boiler\" value=\"0.9\"/>x<?p?>y</STATE>",
        "<STATE><P\"<?x?>/></STATE>",
        "<STATE><PARAM id=\"boiler\" value=\"0.9\"/><?p?>y</STATE>",
    };

    for (const auto* text : texts)
    {
        for (const auto& prefix : { std::string(), declaration })
        {
            SCOPED_TRACE (prefix + text);
            PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
            processor.valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.25f);
            const auto before = realValues (processor);

            const auto block = blockAround (prefix + text);
            processor.setStateInformation (block.data(), static_cast<int> (block.size()));
            EXPECT_EQ (realValues (processor), before);
        }
    }
}

TEST (DamagedSavedBlocks, textThatIsNotUtf8IsRefusedWithoutReadingPastTheBlock)
{
    const std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE><PARAM id=\"boiler\" value=\"0.9\"/>";
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        { "cut short after the first byte of a two-byte character", start + "x\xc2" },
        { "cut short inside a four-byte character", start + "x\xf0\x9f" },
        { "a byte no UTF-8 character starts with", start + "x\xff</STATE>" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        processor.valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.25f);
        const auto before = realValues (processor);

        const auto block = blockAround (testCase.text);
        processor.setStateInformation (block.data(), static_cast<int> (block.size()));
        EXPECT_EQ (realValues (processor), before);
    }
}
