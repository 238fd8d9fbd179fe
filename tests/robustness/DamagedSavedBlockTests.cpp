#include "CaldrithCinderhaulDefinition.h"
#include "../PedalParameters.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

// Blocks the saved-state fuzzer found harmful, kept as cases. Each must leave the instance as it
// was; under AddressSanitizer, reading one byte past the block fails the run.
namespace
{
    const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    /** Magic, length and exactly the given text, with no terminating zero after it, in a buffer
        of its own size so that any read past the end is a read past the allocation. */
    std::vector<char> blockAround (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt (static_cast<int> (text.size()));   // little-endian, as the reader expects
        out.write (text.data(), text.size());
        const auto* bytes = static_cast<const char*> (out.getData());
        return { bytes, bytes + out.getDataSize() };
    }
}

TEST (DamagedSavedBlocks, aProcessingInstructionInsideTheStateIsRefusedRatherThanReadForEver)
{
    // Before the reader refused them, each of these kept a host's loading thread busy for good.
    const char* const texts[] = {
        "<STATE><PARAM id=\"boiler\" value=\"0.9\"/>x<?p?>y</STATE>",
        "<STATE><P\"<?x?>/></STATE>",
        "<STATE><PARAM id=\"boiler\" value=\"0.9\"/><?p?>y</STATE>",
    };

    for (const auto* text : texts)
    {
        for (const auto& prefix : { std::string(), xmlDeclaration })
        {
            SCOPED_TRACE (prefix + text);
            PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
            processor.valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.25f);
            const auto before = realValuesOf (processor);

            const auto block = blockAround (prefix + text);
            processor.setStateInformation (block.data(), static_cast<int> (block.size()));
            EXPECT_EQ (realValuesOf (processor), before);
        }
    }
}

TEST (DamagedSavedBlocks, whatIsSavedAfterRestoringABlockWithARepeatedAttributeReloadsTheSame)
{
    const char* const texts[] = {
        "<STATE><PARAM id=\"active\" value=\"1\" value=\"0.12\"/></STATE>",
        "<STATE><PARAM id=\"boiler\" id=\"mode\" value=\"2\"/></STATE>",
        "<STATE><PARAM id=\"boiler\" base64:value=\"AAAA\" value=\"0.9\"/></STATE>",
    };

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        PedalPluginProcessor restored (makeCaldrithCinderhaulDefinition());
        const auto block = blockAround (xmlDeclaration + text);
        restored.setStateInformation (block.data(), static_cast<int> (block.size()));

        juce::MemoryBlock saved;
        restored.getStateInformation (saved);
        PedalPluginProcessor reloaded (makeCaldrithCinderhaulDefinition());
        reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (realValuesOf (reloaded), realValuesOf (restored));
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
        { "a three-byte character whose last byte is no continuation", start + "<PARAM id=\"mode\" value=\xe0\xcc.0\"/></STATE>" },
        { "a four-byte character swallowing the end", start + "x\xf1" + std::string (3, '\0') },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        processor.valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.25f);
        const auto before = realValuesOf (processor);

        const auto block = blockAround (testCase.text);
        processor.setStateInformation (block.data(), static_cast<int> (block.size()));
        EXPECT_EQ (realValuesOf (processor), before);
    }
}
