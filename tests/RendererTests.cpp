/*
 * Runs the offline renderer on WAV files in a temporary folder and compares its output, sample for
 * sample, with the plug-in processor driven by hand at the same settings. Arguments go through the
 * same two steps in each test: parsing into options, then rendering if parsing gave neither an
 * error nor a message. The files are floating point where samples are compared, so rounding cannot
 * hide or cause a difference. Other tests check latency alignment, the refusal of bad arguments
 * and files, and the help text.
 */
#include "CaldrithCinderhaulDSP.h"
#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"
#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 44100.0;

    // Makes a uniquely named folder and deletes it with its contents on destruction, so it goes
    // away even when a failed ASSERT leaves the test early. The folder member gets its name before
    // the constructor body creates it.
    struct TempFolder
    {
        TempFolder() { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }
        juce::File file (const char* name) const { return folder.getChildFile (name); }
        juce::File folder = juce::File::createTempFile ("cinderhaul-render-test");
    };

    // A sine that starts at half scale and fades, at 110 Hz in the first channel, 165 Hz in the
    // second and 220 Hz in the third. The different pitches make swapped channels show up.
    juce::AudioBuffer<float> phrase (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, 0.5f * std::exp (-2.0f * (float) i / (float) rate)
                                                  * (float) std::sin (6.283185307179586 * (110.0 + 55.0 * channel) * i / rate));
        return buffer;
    }

    // At 32 bits the WAV writer stores floats, so the samples survive exactly; 16 bits gives an
    // ordinary integer file. The old file is deleted first because an output stream on an existing
    // file appends to it. The writer takes over the stream and completes the header when it is
    // destroyed at the end.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, int bits = 32)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                              (unsigned) buffer.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // The reader owns the stream, also when opening fails. An unreadable file gives an empty
    // buffer, so the callers' size checks fail instead of the reading itself.
    juce::AudioBuffer<float> readWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Returns early on an error and also on a message with exit code 0, which is how help comes
    // back. "--quiet" goes in front because a test ends its arguments with "--block" to leave out
    // the value, and a word added behind it could be taken for that value.
    RenderResult render (juce::StringArray arguments)
    {
        RenderOptions options;
        options.showProgress = false;
        arguments.insert (0, "--quiet");
        const auto parsed = parseRenderArguments (arguments, options);
        if (parsed.exitCode != 0 || parsed.message.isNotEmpty())
            return parsed;
        return renderFile (options);
    }
}

TEST (Renderer, writesWhatThePluginProcessorPutsOut)
{
    TempFolder temp;
    const auto input = phrase (2, 20000);
    writeWav (temp.file ("in.wav"), input);

    // "ship" is the last of three modes, so it corresponds to the normalised 1.0 set on the
    // processor below. The block size is given so that both sides cut the audio at the same
    // places.
    const auto result = render ({ temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
                                  "--mode", "ship", "--boiler", "0.8", "--draft", "0.1", "--format", "float", "--block", "256" });
    ASSERT_EQ (result.exitCode, 0) << result.message;

    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    processor.valueTreeState.getParameter ("mode")->setValueNotifyingHost (1.0f);
    processor.valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.8f);
    processor.valueTreeState.getParameter ("draft")->setValueNotifyingHost (0.1f);
    processor.prepareToPlay (rate, 256);
    auto expected = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < expected.getNumSamples(); start += 256)
    {
        // Refers to the samples of expected without copying them, so processBlock overwrites them
        // in place. The last block is shorter: 20000 samples make 78 blocks of 256 and one of 32.
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, std::min (256, expected.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    const auto rendered = readWav (temp.file ("out.wav"));
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (channel, i), expected.getSample (channel, i)) << "sample " << i;
}

// Renders the same input with and without alignment. Aligned sample 0 must equal plain sample
// number latency, and so on, while the file stays 8000 samples long. The final stretch, as long as
// the latency, has no counterpart in the plain file and is not compared.
TEST (Renderer, alignRemovesTheLatencyAndKeepsTheLength)
{
    TempFolder temp;
    writeWav (temp.file ("in.wav"), phrase (1, 8000));
    const auto in = temp.file ("in.wav").getFullPathName();
    ASSERT_EQ (render ({ in, temp.file ("plain.wav").getFullPathName(), "--format", "float" }).exitCode, 0);
    ASSERT_EQ (render ({ in, temp.file ("aligned.wav").getFullPathName(), "--format", "float", "--align" }).exitCode, 0);

    const auto plain = readWav (temp.file ("plain.wav")), aligned = readWav (temp.file ("aligned.wav"));
    const int latency = CaldrithCinderhaulDSP().getLatencySamples();
    // With a latency of 0 the two files would match anyway and the comparison would prove nothing.
    ASSERT_GT (latency, 0);
    ASSERT_EQ (aligned.getNumSamples(), 8000);
    for (int i = 0; i + latency < 8000; ++i)
        ASSERT_EQ (aligned.getSample (0, i), plain.getSample (0, i + latency));
}

TEST (Renderer, refusesBadInputWithAMessageAndTouchesNothing)
{
    TempFolder temp;
    const auto input = temp.file ("in.wav");
    writeWav (input, phrase (2, 2000), 16);
    const auto inputBytesBefore = contentsOf (input);
    // The name ends in .wav but the content is text, so the refusal has to come from reading the
    // file and not from its extension.
    temp.file ("notes.wav").replaceWithText ("not audio");
    writeWav (temp.file ("three.wav"), phrase (3, 100));
    temp.file ("link.wav").deleteFile();
    // A second path to the input file. Comparing the path texts would not show that writing to
    // this output replaces the input.
    ASSERT_TRUE (input.createSymbolicLink (temp.file ("link.wav"), true));

    const auto in = input.getFullPathName(), out = temp.file ("out.wav").getFullPathName();
    // Pairs a command line with a fragment its message must contain, so a refusal for some other
    // reason fails the test.
    struct Case { juce::StringArray arguments; const char* mentions; };
    // Some cases are near misses: 12 is a number but not an offered quality, and "8x" begins with
    // one that is.
    const Case cases[] = {
        { { temp.file ("missing.wav").getFullPathName(), out }, "cannot find" },
        { { temp.file ("notes.wav").getFullPathName(), out }, "cannot read" },
        { { temp.file ("three.wav").getFullPathName(), out }, "3 channels" },
        { { in, out, "--gain", "0.5" }, "unknown option --gain" },
        { { in, out, "--boiler", "1.5" }, "--boiler takes a number from 0 to 1" },
        { { in, out, "--volume", "loud" }, "--volume takes a number" },
        { { in, out, "--mode", "tube" }, "--mode takes bridge, rail or ship" },
        { { in, out, "--format", "8" }, "--format takes 16, 24 or float" },
        { { in, out, "--quality", "12" }, "--quality takes 4, 8, 16, 32" },
        { { in, out, "--quality", "8x" }, "--quality takes 4, 8, 16, 32" },
        { { in, out, "--block" }, "--block needs a value" },
        { { in }, "one input and one output" },
        { { in, in }, "overwrite the input" },
        { { in, temp.file ("link.wav").getFullPathName() }, "overwrite the input" },
    };

    for (const auto& testCase : cases)
    {
        const auto result = render (testCase.arguments);
        EXPECT_NE (result.exitCode, 0) << testCase.arguments.joinIntoString (" ");
        EXPECT_TRUE (result.message.contains (testCase.mentions)) << result.message;
        EXPECT_FALSE (result.message.containsChar ('\n')) << "one line: " << result.message;
    }

    // Compares the bytes, since a file rewritten with the same audio could still differ. After the
    // refusals there must also be no output file and no leftover with the .part ending.
    EXPECT_EQ (contentsOf (input), inputBytesBefore);
    EXPECT_FALSE (temp.file ("out.wav").exists());
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
}

TEST (Renderer, helpDescribesEveryControl)
{
    // Needs no files, because parsing already produces the text and render returns before it opens
    // anything.
    const auto result = render ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);
    for (const char* option : { "--boiler", "--pressure", "--firebox", "--draft", "--volume", "--mode", "--active", "--format", "--align", "--quality" })
        EXPECT_TRUE (result.message.contains (option)) << option;
}

TEST (Renderer, qualityRendersAtThatOversamplingAsThePluginDoesWhenTheHostRenders)
{
    TempFolder temp;
    const auto input = phrase (2, 12000);
    writeWav (temp.file ("in.wav"), input);
    const auto in = temp.file ("in.wav").getFullPathName();
    // Both renders use the same boiler setting and differ only in the quality option, so a
    // difference between them comes from the oversampling.
    ASSERT_EQ (render ({ in, temp.file ("at16.wav").getFullPathName(), "--boiler", "0.9", "--format", "float", "--quality", "16" }).exitCode, 0);
    ASSERT_EQ (render ({ in, temp.file ("at4.wav").getFullPathName(), "--boiler", "0.9", "--format", "float" }).exitCode, 0);

    // The plug-in in a host that renders offline, with 16x chosen for rendering.
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    processor.valueTreeState.getParameter ("boiler")->setValueNotifyingHost (0.9f);
    // The factor is stored for rendering use, so the processor must also be told that it is not
    // running in real time. Both are set before prepareToPlay, where the engine is made ready.
    processor.setOversampling (PedalPluginProcessor::OversamplingUse::rendering, 16);
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, 512);
    auto expected = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < expected.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, std::min (512, expected.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    const auto at16 = readWav (temp.file ("at16.wav")), at4 = readWav (temp.file ("at4.wav"));
    double differenceFrom4 = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            ASSERT_EQ (at16.getSample (channel, i), expected.getSample (channel, i)) << "sample " << i;
            differenceFrom4 = std::max (differenceFrom4, static_cast<double> (std::abs (at16.getSample (channel, i) - at4.getSample (channel, i))));
        }
    // Matching the plug-in is not enough, as both could ignore the setting and still agree. At
    // least one sample must differ from the render without the option by more than 0.0001.
    EXPECT_GT (differenceFrom4, 1e-4);
}
