#pragma once

#include "DryDelay.h"
#include "PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The host-facing processor of any pedal. It owns the pedal's definition, its parameter tree and
    its engine; each block it copies the live parameter values into the engine by index and lets
    it process the host buffer in place, unless the pedal is switched out, in which case the
    engine's state freezes and the audio comes out as it went in, delayed by the same latency as
    the engine's, so that the pedal stays in time with the rest of a mix whichever way it is.

    Audio path cost: one branch on the active value, one virtual call per parameter and one for
    the block, and the dry delay's few operations per sample; no allocation, no lock. */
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
