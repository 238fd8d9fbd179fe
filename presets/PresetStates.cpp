/*
 * Turns a preset into the block the pedal saves, and turns a block or preset file back into
 * checked values. Both directions build a fresh processor, so the parameter ids, ranges and block
 * format come from the pedal itself. A file passes a size check, the container reader and a class
 * id check before its state goes through the same check as a bare block. Failures come back as
 * text in the error field, with no values beside it.
 */
#include "PresetStates.h"

#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"
#include "VstPresetFile.h"

namespace
{
    constexpr juce::int64 largestPresetFileBytes = 1 << 20;   // ours are well under a kilobyte

    PresetStates::Values damaged (const juce::String& why) { return { {}, why }; }
}

namespace PresetStates
{
    juce::MemoryBlock savedBlockOf (const FactoryPreset& preset)
    {
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        for (const auto& [parameterId, value] : parameterValuesOf (preset))
        {
            // The id goes over with its length, so it need not end in a null character.
            auto* parameter = processor.valueTreeState.getParameter (juce::String (parameterId.data(), parameterId.size()));
            jassert (parameter != nullptr);
            // The table holds real values while the host call takes 0 to 1, so the parameter's own
            // range does the conversion.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    Values valuesInSavedBlock (const juce::MemoryBlock& block)
    {
        // getXmlFromBinary gives null when the bytes are not JUCE's wrapped XML, so foreign data
        // ends here rather than at the parameter loop.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        if (xml == nullptr || ! xml->hasTagNameIgnoringNamespace ("STATE"))
            return damaged ("it holds no saved state of this pedal");

        // The pedal's own parameters say which ids there are and what ranges they keep.
        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        Values values;
        for (const auto& listed : processor.definition.parameters)
        {
            const auto* element = xml->getChildByAttribute ("id", listed.id);
            const auto text = element != nullptr ? element->getStringAttribute ("value").trim() : juce::String();
            const auto* parameter = processor.valueTreeState.getParameter (listed.id);
            const auto& range = parameter->getNormalisableRange();
            const auto value = text.getDoubleValue();
            // Text that is no number can parse as 0, which may well lie within the range, so the
            // characters are checked as well as the result. Both ends of the range are accepted.
            if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE") || ! std::isfinite (value)
                || value < range.start || value > range.end)
                return damaged ("its value for " + listed.name + " is missing or out of range");
            // Stores the text as it was saved, not the parsed number, so no digits change on the
            // way through.
            values.byParameterId.set (listed.id, text);
        }
        return values;
    }

    Values valuesInPresetFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return damaged ("there is no preset or preset file called " + file.getFullPathName());
        // Checked before loading, so a huge file is refused without being read into memory.
        if (file.getSize() > largestPresetFileBytes)
            return damaged (file.getFileName() + " is too large for a preset file");

        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return damaged ("cannot read " + file.getFullPathName());

        const auto contents = VstPresetFile::read (bytes);
        if (contents.error.isNotEmpty())
            return damaged (file.getFileName() + ": " + contents.error);
        if (contents.classId != pedalComponentClassId())
            return damaged (file.getFileName() + " is a preset for another plug-in");

        auto values = valuesInSavedBlock (contents.componentState);
        // The value set is already empty at this point; the file's name is put in front of the
        // reason.
        if (values.error.isNotEmpty())
            values.error = file.getFileName() + " is damaged: " + values.error;
        return values;
    }

    juce::String pedalComponentClassId()
    {
        return VstPresetFile::componentClassId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    }
}
