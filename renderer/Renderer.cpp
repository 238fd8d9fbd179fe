/*
 * Turns a command line into render options and then runs an audio file through the pedal's
 * processor, block by block, into a WAV file. Parsing resolves presets and controls into one map
 * of parameter ids to real values, and rendering applies that map before the processor is
 * prepared. The two halves share nothing but RenderOptions and the RenderResult they return.
 * Parsing reports a bad command line with exit code 2, while rendering reports its failures with
 * code 1.
 */
#include "Renderer.h"

#include "CaldrithCinderhaulDefinition.h"
#include "CinderhaulParameters.h"
#include "FactoryPresets.h"
#include "PedalPluginProcessor.h"
#include "PresetStates.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    /** The oversampling factors the pedal's engine offers, the one it was voiced at first. */
    const std::vector<int>& offeredQualities()
    {
        // Building an engine just to ask for its factors is done once; the static also keeps the
        // returned reference valid for the rest of the run.
        static const auto offered = makeCaldrithCinderhaulDefinition().createDSP()->getOversamplingFactors();
        return offered;
    }

    juce::String listOf (const std::vector<int>& factors)
    {
        juce::StringArray names;
        for (const int factor : factors)
            names.add (juce::String (factor));
        return names.joinIntoString (", ");
    }

    // These two ids take words as well as numbers, so realValueOf compares against them before it
    // falls back to the 0 to 1 range of the knobs.
    const juce::String modeId = parameter::table[parameter::mode].id, activeId = parameter::table[parameter::active].id;

    /** Every parameter is an option named after its id. */
    bool isParameterId (const juce::String& name)
    {
        for (const auto& entry : parameter::table)
            if (name == entry.id)
                return true;
        return false;
    }

    RenderResult failure (const juce::String& message) { return { 1, message }; }

    // The character check comes first because getDoubleValue reads plain words as 0, which would
    // pass for a valid setting. A value such as 1e999 passes that check but overflows to infinity,
    // and isfinite refuses it.
    bool isNumber (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && std::isfinite (text.getDoubleValue());
    }

    /** Checks one parameter's value and turns it into its real value as text. */
    juce::String realValueOf (const juce::String& id, const juce::String& text, juce::String& error)
    {
        // A mode's name in any case, or its index, comes out as the index, so "2" stays "2" while
        // "02" matches nothing. On a mismatch the reason goes into error and the returned text is
        // empty; callers must look at error first.
        if (id == modeId)
        {
            for (int index = 0; index < modeCount; ++index)
                if (text.equalsIgnoreCase (parameter::modeNames[static_cast<size_t> (index)]) || text == juce::String (index))
                    return juce::String (index);
            error = "--mode takes bridge, rail or ship (or 0, 1, 2), not '" + text + "'";
            return {};
        }
        if (id == activeId)
        {
            if (text == "on" || text == "1") return "1";
            if (text == "off" || text == "0") return "0";
            error = "--active takes on or off, not '" + text + "'";
            return {};
        }
        if (! isNumber (text) || text.getDoubleValue() < 0.0 || text.getDoubleValue() > 1.0)
        {
            error = "--" + id + " takes a number from 0 to 1, not '" + text + "'";
            return {};
        }
        return text;
    }

    // A string_view need not end in a zero byte, so its length has to go along with the pointer.
    juce::String text (std::string_view view) { return juce::String (view.data(), view.size()); }

    /** A factory preset by name, or else a .vstpreset file: its seven values, or why not. */
    PresetStates::Values presetValues (const juce::String& nameOrFile)
    {
        // Names are tried first, so a factory preset wins over a file in the working directory
        // that is called the same.
        if (const auto* preset = findFactoryPreset (nameOrFile.toStdString()))
        {
            PresetStates::Values values;
            for (const auto& [parameterId, value] : parameterValuesOf (*preset))
                values.byParameterId.set (text (parameterId), juce::String (value));
            return values;
        }

        // A value with a slash or the .vstpreset ending goes to the file reader even if no such
        // file exists. A bare word is refused here unless a file of that name is present, so a
        // mistyped preset name gets the hint about --list-presets.
        const bool looksLikeFile = nameOrFile.containsChar ('/') || nameOrFile.endsWithIgnoreCase (".vstpreset");
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (nameOrFile);
        if (! looksLikeFile && ! file.existsAsFile())
            return { {}, "no preset called '" + nameOrFile + "' (see --list-presets)" };
        return PresetStates::valuesInPresetFile (file);
    }

    juce::String presetListing()
    {
        // Columns are padded to 17 and 8 characters; a longer name is not cut but pushes the rest
        // of its line to the right.
        juce::String listing;
        for (const auto& preset : factoryPresets())
            listing << text (preset.name).paddedRight (' ', 17) << text (modeName (preset.mode)).paddedRight (' ', 8)
                    << text (preset.description) << "\n";
        return listing.trimEnd();
    }
}

juce::String renderUsage()
{
    // The defaults and ranges are typed in by hand and must be kept in step with the parameters,
    // RenderOptions and the parser. The quality list is the exception, being read from the engine.
    return "Usage: cinderhaul-render IN.wav OUT.wav [options]\n"
           "\n"
           "Renders a WAV (or AIFF) file through Caldrith Cinderhaul, exactly as the plug-in processes it.\n"
           "\n"
           "Controls (knobs take 0 to 1; defaults as on a fresh pedal):\n"
           "  --boiler X    drive (0.5)            --pressure X   tone (0.5)\n"
           "  --firebox X   supply sag (0.4)       --draft X      clean blend (0.3)\n"
           "  --volume X    output level (0.5)     --mode M       bridge, rail or ship (bridge)\n"
           "  --active on|off   the foot switch (on)\n"
           "\n"
           "Presets:\n"
           "  --preset NAME      start from a factory preset (or a .vstpreset file's path);\n"
           "                     controls given after it change its values\n"
           "  --list-presets     the factory presets, with their modes\n"
           "\n"
           "Output:\n"
           "  --format 16|24|float   sample format of OUT.wav (24)\n"
           "  --align                remove the plug-in's latency so the output lines up with the input\n"
           "  --block N              host block size in samples, 1 to 65536 (512)\n"
           "  --quality N            oversampling factor: " + listOf (offeredQualities()) + " (" + juce::String (offeredQualities().front()) + ",\n"
           "                         as the pedal is voiced); the plug-in's \"Quality when rendering\"\n"
           "  --quiet                no progress bar\n"
           "  --help                 this text\n"
           "\n"
           "The input is never modified; OUT.wav appears only once it is complete.\n";
}

RenderResult parseRenderArguments (const juce::StringArray& arguments, RenderOptions& options)
{
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Help and the preset listing return at once, leaving later arguments unchecked. They
        // share exit code 0 with a successful parse, so a caller tells them apart by the message,
        // which is empty when a render should follow.
        if (argument == "--help" || argument == "-h")
            return { 0, renderUsage() };
        if (argument == "--align") { options.compensateLatency = true; continue; }
        if (argument == "--quiet") { options.showProgress = false; continue; }
        if (argument == "--list-presets")
            return { 0, presetListing() };
        if (! argument.startsWith ("--"))
        {
            files.add (argument);
            continue;
        }

        const auto name = argument.substring (2);
        // From here on an option takes a value, so the switches without one must be handled above.
        if (i + 1 >= arguments.size())
            return { 2, argument + " needs a value" };
        // Advancing i consumes the value, so the loop does not see it again as a file or an
        // option.
        const auto value = arguments[++i];

        if (name == "format")
        {
            if (value == "16") options.bitDepth = 16;
            else if (value == "24") options.bitDepth = 24;
            else if (value == "float" || value == "32") options.bitDepth = 32;
            else return { 2, "--format takes 16, 24 or float, not '" + value + "'" };
        }
        else if (name == "block")
        {
            // An empty value passes containsOnly but reads as 0, which the lower bound refuses.
            const int size = value.getIntValue();
            if (! value.containsOnly ("0123456789") || size < 1 || size > 65536)
                return { 2, "--block takes a whole number from 1 to 65536, not '" + value + "'" };
            options.blockSize = size;
        }
        else if (name == "quality")
        {
            const auto& offered = offeredQualities();
            // Three digits cannot overflow an int. Longer or non-numeric text becomes 0 and takes
            // the same error path as a factor that is not on the list.
            const int factor = value.containsOnly ("0123456789") && value.length() <= 3 ? value.getIntValue() : 0;
            if (std::find (offered.begin(), offered.end(), factor) == offered.end())
                return { 2, "--quality takes " + listOf (offered) + ", not '" + value + "'" };
            options.quality = factor;
        }
        else if (name == "preset")
        {
            const auto preset = presetValues (value);
            if (preset.error.isNotEmpty())
                return { 2, preset.error };
            // addArray replaces values already set, so order counts: --boiler 0.9 before a preset
            // is overwritten by the preset's own boiler, while after it the 0.9 stays.
            options.parameters.addArray (preset.byParameterId);
        }
        else if (isParameterId (name))
        {
            juce::String error;
            const auto real = realValueOf (name, value, error);
            if (error.isNotEmpty())
                return { 2, error };
            options.parameters.set (name, real);
        }
        else
        {
            return { 2, "unknown option " + argument + " (see --help)" };
        }
    }

    if (files.size() != 2)
        return { 2, "give one input and one output file (see --help)" };

    // getChildFile resolves a relative path against the working directory and takes an absolute
    // path as it is.
    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return {};
}

RenderResult renderFile (const RenderOptions& options, const std::function<void (double)>& progress)
{
    if (! options.input.existsAsFile())
        return failure ("cannot find the input file " + options.input.getFullPathName());
    // Comparing paths misses links: if OUT.wav is a symbolic link to IN.wav the names differ, but
    // both lead to the same target and the render is refused.
    if (options.output == options.input
        || (options.output.existsAsFile() && options.output.getLinkedTarget() == options.input.getLinkedTarget()))
        return failure ("the output would overwrite the input; choose another output file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return failure ("cannot read " + options.input.getFileName() + " as audio (WAV or AIFF expected)");

    const auto numChannels = static_cast<int> (reader->numChannels);
    if (numChannels < 1 || numChannels > 2)
        return failure ("the pedal takes mono or stereo, and " + options.input.getFileName() + " has "
                        + juce::String (numChannels) + " channels");
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        return failure ("unsupported sample rate " + juce::String (reader->sampleRate));

    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    processor.setBusesLayout (buses);

    for (const auto& id : options.parameters.getAllKeys())
    {
        // The options hold real values, such as 2 for a mode, while the host-side setter expects 0
        // to 1, hence the conversion. Keys must be ids the processor has, since the pointer is
        // used directly.
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (options.parameters[id].getFloatValue()));
    }

    // A render is offline work: the pedal runs at its quality for rendering.
    processor.setNonRealtime (true);
    if (options.quality > 0)
        processor.setOversampling (PedalPluginProcessor::OversamplingUse::rendering, options.quality);
    // prepareToPlay does not record the rate and block size in the base class, so they are stored
    // separately first. The offline flag and the factor are set before this point, and the latency
    // is read after it, so that it belongs to the setup that will run.
    processor.setRateAndBufferSizeDetails (reader->sampleRate, options.blockSize);
    processor.prepareToPlay (reader->sampleRate, options.blockSize);
    const auto latency = options.compensateLatency ? static_cast<juce::int64> (processor.getLatencySamples()) : 0;

    // For OUT.wav this is .OUT.wav.part in the same folder, which lets the final move be a rename
    // within one volume.
    const auto temporary = options.output.getSiblingFile ("." + options.output.getFileName() + ".part");
    // A JUCE output stream appends to a file that exists, so a leftover from an interrupted run
    // has to go first.
    temporary.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (temporary.createOutputStream());
    if (stream == nullptr)
        return failure ("cannot write to " + options.output.getParentDirectory().getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), reader->sampleRate,
                                                                          static_cast<unsigned> (numChannels),
                                                                          options.bitDepth, {}, 0));
    if (writer == nullptr)
    {
        // A failed createWriterFor leaves the stream with the caller; it is closed before the
        // delete because some systems will not remove an open file.
        stream.reset();
        temporary.deleteFile();
        return failure ("cannot write a WAV file in that format");
    }
    stream.release();   // the writer owns it now

    const juce::int64 totalIn = reader->lengthInSamples;
    // With 1000 samples in, a latency of 100 and blocks of 512, totalOut is 1100 and the blocks
    // are 512, 512 and 76 long. Skipping the first 100 leaves 412 + 512 + 76 = 1000 samples
    // written, the length of the input.
    const juce::int64 totalOut = totalIn + latency;   // zeros after the end flush the delayed tail
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    juce::int64 processed = 0, toSkip = latency;
    bool writeFailed = false;

    while (processed < totalOut && ! writeFailed)
    {
        const auto length = static_cast<int> (std::min<juce::int64> (options.blockSize, totalOut - processed));
        // The last argument keeps the existing memory when the final block is shorter. The buffer
        // still holds the previous block's output, so it must be cleared: the read may fill just
        // part of it, or be left out altogether past the end of the input.
        block.setSize (numChannels, length, false, false, true);
        block.clear();
        if (processed < totalIn)
            reader->read (&block, 0, static_cast<int> (std::min<juce::int64> (length, totalIn - processed)), processed, true, true);

        processor.processBlock (block, midi);

        // The latency may span several blocks: 100 samples with blocks of 64 skip 64 and write
        // nothing, then skip 36 and write 28.
        const auto skipHere = static_cast<int> (std::min<juce::int64> (toSkip, length));
        toSkip -= skipHere;
        if (length > skipHere)
            writeFailed = ! writer->writeFromAudioSampleBuffer (block, skipHere, length - skipHere);

        // processed ends exactly at totalOut, so the last progress value is 1. With nothing to
        // process the loop is not entered and progress is not called.
        processed += length;
        if (progress)
            progress (static_cast<double> (processed) / static_cast<double> (std::max<juce::int64> (totalOut, 1)));
    }

    // The WAV header gets its final lengths when the writer is destroyed, so this must come before
    // the move.
    writer.reset();   // flushes and closes the file
    // After a failed write the move is not attempted, so an output file from an earlier run stays
    // as it was.
    if (writeFailed || ! temporary.moveFileTo (options.output))
    {
        temporary.deleteFile();
        return failure ("could not write " + options.output.getFullPathName());
    }
    return {};
}
