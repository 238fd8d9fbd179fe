#pragma once

#include "DryDelay.h"
#include "PedalDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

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

    /** Where an oversampling choice applies: while the host plays live, or whenever it processes
        offline (a bounce or export, and the offline renderer). */
    enum class OversamplingUse
    {
        playing,
        rendering
    };

    /** The oversampling factors the engine offers, the one it was voiced at first; empty when it
        offers no choice. */
    const std::vector<int>& getOversamplingChoices() const noexcept { return oversamplingChoices; }
    /** The factor chosen for a use (the first offered until chosen otherwise; 0 with no choice). */
    int getOversampling (OversamplingUse use) const noexcept;
    /** Message thread. A factor not offered is ignored. The choices are kept with the project
        (not in presets, and not as host parameters), and the latency the host is told is the
        larger of the two choices' own, so that going offline never moves it; it changes only
        here, and the host hears of it. */
    void setOversampling (OversamplingUse use, int factor);

    /** The width the user last gave the editor, which a reopened editor takes; 0 until then (the
        definition's width). Kept with the project, never in presets or as a host parameter. Only
        a width of up to four digits is kept; the editor holds it within its own limits. */
    int getEditorWidth() const noexcept { return editorWidth.load (std::memory_order_relaxed); }
    /** Message thread. */
    void setEditorWidth (int width) noexcept;

    // Read by the editor: the parameters and the definition it draws from.
    juce::AudioProcessorValueTreeState valueTreeState;
    const PedalDefinition definition;

private:
    void clearUnusedOutputs (juce::AudioBuffer<float>& buffer) const noexcept;
    /** Works out the latency the two choices need, keeps it for the audio thread and tells the
        host when it changed. */
    void reportLatency();
    int latencyAt (int factor) const noexcept;
    std::atomic<int>& choiceFor (OversamplingUse use) noexcept { return use == OversamplingUse::playing ? playingFactor : renderingFactor; }

    std::unique_ptr<PedalDSP> dsp;
    DryDelay dryDelay;   // what a switched-out pedal plays
    juce::Array<std::atomic<float>*> parameterValues;   // live real values, in definition order
    std::atomic<float>* activeValue = nullptr;          // none: the pedal is always switched in

    std::vector<int> oversamplingChoices;     // what the engine offers
    std::vector<int> latencyOfChoice;         // each choice's own latency, in host samples
    std::atomic<int> playingFactor { 0 }, renderingFactor { 0 };
    std::atomic<int> latencyToReport { 0 };   // what the host was told, for the audio thread
    std::atomic<int> editorWidth { 0 };       // the user's, or 0 for the definition's

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalPluginProcessor)
};
