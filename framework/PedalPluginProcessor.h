#pragma once

#include "DryDelay.h"
#include "PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** What a host loads: any pedal, made from its definition. The pedal's own sound lives in its
    engine; this class is the go-between, so that a new pedal needs a definition and an engine and
    nothing host-facing of its own. Every block it hands the engine all the knob and switch values
    by their index in the definition, then the audio. Stamped off (or bypassed by the host), the
    engine is left untouched, so it picks up where it stopped when stamped on again, and the dry
    signal is played late by the engine's latency: a host that lines tracks up by that latency
    keeps the pedal in time with the mix whichever way the switch stands.

    Per block: a test of the switch, a virtual call for each value and one for the audio, or the
    dry delay's copy. Nothing on the audio thread allocates or waits on a lock. */
class PedalPluginProcessor : public juce::AudioProcessor
{
public:
    /** Throws std::bad_function_call when the definition has no engine factory. */
    explicit PedalPluginProcessor (PedalDefinition definitionToUse);
    ~PedalPluginProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** While the host bypasses the pedal: the same as switching it out. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Read by the editor: the parameters and the definition it draws from.
    juce::AudioProcessorValueTreeState valueTreeState;
    const PedalDefinition definition;

private:
    void clearUnusedOutputs (juce::AudioBuffer<float>& buffer) const noexcept;

    std::unique_ptr<PedalDSP> dsp;
    DryDelay dryDelay;   // what a switched-out pedal plays
    juce::Array<std::atomic<float>*> parameterValues;   // live real values, in definition order
    std::atomic<float>* activeValue = nullptr;          // none: the pedal is always switched in

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginProcessor)
};
