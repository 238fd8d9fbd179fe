#include "PedalPluginProcessor.h"

#include "ParameterLayout.h"
#include "editor/PedalPluginEditor.h"

#include <algorithm>

namespace
{
    const juce::Identifier stateType { "STATE" };
    // Attributes of the saved block's root, written only when a choice is not the engine's first.
    const juce::Identifier playingOversamplingKey { "oversamplingWhilePlaying" };
    const juce::Identifier renderingOversamplingKey { "oversamplingWhenRendering" };
    // Likewise, written only once the user has resized the editor.
    const juce::Identifier editorWidthKey { "editorWidth" };
    constexpr int widestEditorWidth = 9999;

    /** A saved whole number of at most `digits` digits, or 0 for anything else. */
    int savedWholeNumber (const juce::var& value, int digits)
    {
        const auto text = value.toString();
        return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= digits ? text.getIntValue() : 0;
    }

    using OversamplingUse = PedalPluginProcessor::OversamplingUse;
    constexpr OversamplingUse bothUses[] { OversamplingUse::playing, OversamplingUse::rendering };
    const juce::Identifier& savedKeyOf (OversamplingUse use)
    {
        return use == OversamplingUse::playing ? playingOversamplingKey : renderingOversamplingKey;
    }

    constexpr float switchedInThreshold = 0.5f;
}

PedalPluginProcessor::PedalPluginProcessor (PedalDefinition definitionToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, stateType, createParameterLayout (definitionToUse)),
      definition (definitionToUse),
      dsp (definition.createDSP())
{
    for (const auto& parameter : definition.parameters)
        parameterValues.add (valueTreeState.getRawParameterValue (parameter.id));

    if (definition.activeParameterId.isNotEmpty())
        activeValue = valueTreeState.getRawParameterValue (definition.activeParameterId);

    oversamplingChoices = dsp->getOversamplingFactors();
    for (const int factor : oversamplingChoices)
        latencyOfChoice.push_back (dsp->getLatencySamplesAt (factor));
    if (! oversamplingChoices.empty())
    {
        playingFactor = oversamplingChoices.front();
        renderingFactor = oversamplingChoices.front();
    }
}

int PedalPluginProcessor::getOversampling (OversamplingUse use) const noexcept
{
    return (use == OversamplingUse::playing ? playingFactor : renderingFactor).load();
}

void PedalPluginProcessor::setEditorWidth (int width) noexcept
{
    editorWidth.store (width > 0 && width <= widestEditorWidth ? width : 0, std::memory_order_relaxed);
}

void PedalPluginProcessor::setOversampling (OversamplingUse use, int factor)
{
    if (std::find (oversamplingChoices.begin(), oversamplingChoices.end(), factor) == oversamplingChoices.end())
        return;
    choiceFor (use) = factor;
    reportLatency();
}

int PedalPluginProcessor::latencyAt (int factor) const noexcept
{
    const auto found = std::find (oversamplingChoices.begin(), oversamplingChoices.end(), factor);
    return found == oversamplingChoices.end() ? 0 : latencyOfChoice[static_cast<size_t> (found - oversamplingChoices.begin())];
}

void PedalPluginProcessor::reportLatency()
{
    const int latency = oversamplingChoices.empty() ? dsp->getLatencySamples()
                                                    : std::max (latencyAt (playingFactor), latencyAt (renderingFactor));
    latencyToReport = latency;
    // The base class tells the host only when the value actually changes.
    setLatencySamples (latency);
}

PedalPluginProcessor::~PedalPluginProcessor() = default;

const juce::String PedalPluginProcessor::getName() const { return definition.displayName; }

void PedalPluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    dsp->prepare (sampleRate, maximumExpectedSamplesPerBlock);
    reportLatency();
    // Room for the longest latency any choice may ask for, so a new choice needs no new prepare.
    const int longestLatency = std::max (latencyToReport.load(),
                                         latencyOfChoice.empty() ? 0 : *std::max_element (latencyOfChoice.begin(), latencyOfChoice.end()));
    dryDelay.prepare (std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()), longestLatency, latencyToReport);
}

void PedalPluginProcessor::releaseResources() {}

void PedalPluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    clearUnusedOutputs (buffer);

    dryDelay.setDelay (latencyToReport.load (std::memory_order_relaxed));

    if (activeValue != nullptr && activeValue->load (std::memory_order_relaxed) < switchedInThreshold)
    {
        dryDelay.playDelayed (buffer);
        return;
    }

    dryDelay.listen (buffer);
    for (int index = 0; index < parameterValues.size(); ++index)
        dsp->setParameter (index, parameterValues.getUnchecked (index)->load (std::memory_order_relaxed));
    if (! oversamplingChoices.empty())
    {
        dsp->setOversamplingFactor ((isNonRealtime() ? renderingFactor : playingFactor).load (std::memory_order_relaxed));
        dsp->setLatencyToReport (latencyToReport.load (std::memory_order_relaxed));
    }

    dsp->process (buffer);
}

void PedalPluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    clearUnusedOutputs (buffer);
    dryDelay.setDelay (latencyToReport.load (std::memory_order_relaxed));
    dryDelay.playDelayed (buffer);
}

void PedalPluginProcessor::clearUnusedOutputs (juce::AudioBuffer<float>& buffer) const noexcept
{
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    for (auto channel = numInputs; channel < numOutputs && channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double PedalPluginProcessor::getTailLengthSeconds() const { return 0.0; }
bool PedalPluginProcessor::acceptsMidi() const { return false; }
bool PedalPluginProcessor::producesMidi() const { return false; }

bool PedalPluginProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* PedalPluginProcessor::createEditor() { return new PedalPluginEditor (*this); }

int PedalPluginProcessor::getNumPrograms() { return 1; }
int PedalPluginProcessor::getCurrentProgram() { return 0; }
void PedalPluginProcessor::setCurrentProgram (int) {}
const juce::String PedalPluginProcessor::getProgramName (int) { return {}; }
void PedalPluginProcessor::changeProgramName (int, const juce::String&) {}

void PedalPluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState takes the tree's lock and brings it up to date with the live values first.
    if (const auto xml = valueTreeState.copyState().createXml())
    {
        // A block with the first choices offered is the one earlier versions saved, byte for byte.
        for (const auto use : bothUses)
            if (! oversamplingChoices.empty() && getOversampling (use) != oversamplingChoices.front())
                xml->setAttribute (savedKeyOf (use), getOversampling (use));
        if (getEditorWidth() > 0)
            xml->setAttribute (editorWidthKey, getEditorWidth());
        copyXmlToBinary (*xml, destData);
    }
}

void PedalPluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // JUCE's text and XML readers trust their bytes. A damaged block whose UTF-8 sequences run
    // short or swallow the end makes them read past it, and a processing instruction with text
    // after it inside an element ("<S><?p?>x</S>") sends the XML reader round for ever. Our blocks
    // hold neither, so text that is not strict UTF-8, or has "<?" anywhere but in its XML
    // declaration, is refused like any unreadable block. This looks only at the raw bytes.
    const auto isStrictUtf8 = [] (std::string_view text)
    {
        for (size_t i = 0; i < text.size(); ++i)
        {
            const auto lead = static_cast<unsigned char> (text[i]);
            const int continuationBytes = lead < 0x80                 ? 0
                                        : lead >= 0xc2 && lead < 0xe0 ? 1
                                        : lead >= 0xe0 && lead < 0xf0 ? 2
                                        : lead >= 0xf0 && lead < 0xf5 ? 3
                                                                      : -1;
            if (continuationBytes < 0)
                return false;

            for (int k = 0; k < continuationBytes; ++k)
                if (++i >= text.size() || (static_cast<unsigned char> (text[i]) & 0xc0) != 0x80)
                    return false;
        }
        return true;
    };

    constexpr int headerBytes = 8;
    if (sizeInBytes > headerBytes)
    {
        const auto* bytes = static_cast<const char*> (data);
        const auto declaredLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        const auto textLength = juce::jmin (sizeInBytes - headerBytes, declaredLength);
        if (textLength > 0)
        {
            auto text = std::string_view (bytes + headerBytes, static_cast<size_t> (textLength));
            text = text.substr (0, text.find ('\0'));   // the readers stop at the first zero
            if (! isStrictUtf8 (text))
                return;

            auto body = text.substr (std::min (text.find_first_not_of (" \t\r\n"), text.size()));
            if (body.substr (0, 5) == "<?xml")
                body = body.substr (std::min (body.find ("?>"), body.size()));
            if (body.find ("<?") != std::string_view::npos)
                return;
        }
    }

    // getXmlFromBinary checks the magic and the length and reads only the bytes present.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // XML allows an attribute once per element. JUCE's tree keeps both copies of a repeated one
    // (a "base64:" prefix names the same property), reads the first and saves the last, so such a
    // block would reload differently once saved.
    const auto repeatsAnAttribute = [] (const juce::XmlElement& element)
    {
        juce::StringArray names;
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);
            if (! names.addIfNotAlreadyThere (name.startsWith ("base64:") ? name.substring (7) : name))
                return true;
        }
        return false;
    };

    // Hosts and older files may spell the root tag in another case; accept it either way.
    if (xml != nullptr && xml->getTagName().equalsIgnoreCase (valueTreeState.state.getType().toString()))
    {
        if (repeatsAnAttribute (*xml))
            return;
        for (const auto* child : xml->getChildIterator())
            if (repeatsAnAttribute (*child))
                return;

        auto restored = juce::ValueTree::fromXml (*xml);

        // JUCE's number reader takes "nan" and "inf", and overflows an int on an exponent of ten
        // digits or more; a double beyond the float range becomes an infinity. Any of them would
        // reach the engine and stay in its filters, so that parameter keeps its current value.
        // The tree applies every child that names a parameter.
        constexpr int longestUsableExponent = 3;
        const auto isUsableNumber = [] (const juce::var& value)
        {
            const auto exponent = value.toString().fromFirstOccurrenceOf ("e", false, true).trim();
            return exponent.trimCharactersAtStart ("+-").length() <= longestUsableExponent
                   && std::abs (static_cast<double> (value)) <= std::numeric_limits<float>::max();
        };

        const juce::Identifier idKey ("id"), valueKey ("value");
        for (auto child : restored)
            if (const auto* liveValue = valueTreeState.getRawParameterValue (child[idKey].toString()))
                if (child.hasProperty (valueKey) && ! isUsableNumber (child[valueKey]))
                    child.setProperty (valueKey, liveValue->load(), nullptr);

        // The choices are the project's, not the sound's: a block without them (a preset, or one
        // saved with the first choices) leaves the ones in use; they never enter the tree.
        bool choicesChanged = false;
        for (const auto use : bothUses)
        {
            const auto& key = savedKeyOf (use);
            if (! restored.hasProperty (key))
                continue;
            const auto text = restored[key].toString();
            restored.removeProperty (key, nullptr);
            const int factor = savedWholeNumber (text, 3);
            if (std::find (oversamplingChoices.begin(), oversamplingChoices.end(), factor) != oversamplingChoices.end()
                && factor != getOversampling (use))
            {
                choiceFor (use) = factor;
                choicesChanged = true;
            }
        }

        // The editor's width likewise: a block without one leaves the width in use.
        if (restored.hasProperty (editorWidthKey))
        {
            if (const int width = savedWholeNumber (restored[editorWidthKey], 4); width > 0)
                setEditorWidth (width);
            restored.removeProperty (editorWidthKey, nullptr);
        }

        valueTreeState.replaceState (restored);
        if (choicesChanged)
            reportLatency();
    }
}

bool PedalPluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    if (definition.stereoOnly)
        return output == juce::AudioChannelSet::stereo();

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}
