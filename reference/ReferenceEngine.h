#pragma once

#include "CinderhaulParameters.h"
#include "PedalDSP.h"
#include "ReferenceFilters.h"
#include "dsp/voicing/Voicing.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The engine as its formulas read, one channel after the other with the standard library's
    exp, tanh and cbrt: the slow, obviously right version that the shipped engine must match.

    What it shares with the shipped engine is the voicing (the cinderhaul_voicing library,
    dsp/voicing/: the constants, the knob maps, the per-mode table, the biquad designers, the
    resonance tables and the diode pairs with the limits of their solve): a change to the sound is
    made there once.
    Everything that runs per sample or per host sample is its own: the glides and the mode fade,
    the filters, both diode solvers (plain Newton, no tables), the supply, chuff and sway, the
    resonators and the output stage. That is what the equivalence tests check the shipped engine's
    fast paths against. */
class ReferenceEngine : public PedalDSP
{
public:
    static constexpr int maxResonators = voicing::maxResonances;

    /** Runs at `oversamplingFactor` times the host rate (4, 8, 16 or 32), through JUCE's
        oversampler with as many halving stages. */
    explicit ReferenceEngine (int oversamplingFactor = voicing::voicedOversamplingFactor);

    void prepare (double newSampleRate, int hostBlockSize) override;
    void setParameter (int index, float value) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    int getLatencySamples() override;

private:
    void startBlock() noexcept;
    void controlTick() noexcept;
    void modeFadeStep() noexcept;
    void refreshCoefficients() noexcept;
    void processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept;

    double supplyStep (const voicing::ModeVoicing& mode) noexcept;
    double chuffStep() noexcept;
    double swayStep() noexcept;
    void rebuildResonators() noexcept;
    double runResonators (double drive, int channel) noexcept;

    double conditionInput (double x, int channel) noexcept;
    double bridgeCircuit (double conditioned, int channel) noexcept;
    double railCircuit (double conditioned, int channel) noexcept;
    double shipCircuit (double conditioned, int channel) noexcept;

    static double railBiasedStage (double driven) noexcept;

    std::array<float, parameter::count> params = parameter::defaults();

    const int factor;
    double sampleRate = 44100.0;
    double oversampledRate = 176400.0;
    double fastFollowerCoefficient, slowFollowerCoefficient;   // per oversampled sample, at this factor
    int maxBlockSize = 512;
    int coefficientCountdown = 0;
    bool needsSnap = true;
    bool isPrepared = false;

    juce::dsp::Oversampling<float> oversampling;

    // Glides counted in host samples.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> boilerSmoother, pressureSmoother,
        fireboxSmoother, draftSmoother, volumeSmoother;
    float boiler = parameter::table[parameter::boiler].defaultValue, pressure = parameter::table[parameter::pressure].defaultValue,
          firebox = parameter::table[parameter::firebox].defaultValue, draft = parameter::table[parameter::draft].defaultValue,
          volume = parameter::table[parameter::volume].defaultValue;

    Mode activeMode = Mode::bridge;   // the circuit that runs
    Mode targetMode = Mode::bridge;   // the circuit the mode parameter asks for
    double modeGain = 1.0;       // output fade across a mode change
    double modeGainStep = 0.01;

    reference::OnePole inputDcBlock, outputDcBlock, inputLowPass;
    reference::Biquad outputLowPass;
    double blendGain = 0.0;
    double volumeGain = 1.0;
    double fireboxAmount = 0.0;

    // The supply sags under load, recovers towards its rest level and vents when it overshoots.
    double supplyLevel = 1.0;
    bool ventOpen = false;

    int resonatorCount = 0;
    std::array<double, maxResonators> resonatorWeight {};
    std::array<reference::Resonator, maxResonators> resonators {};

    // Ship's sway: a slow damped oscillator pushed by sudden changes of level.
    double swayPosition = 0.0;
    double swayVelocity = 0.0;

    double peakLevel = 0.0;
    double chuffPhase = 0.0;
    double chuffRate = 3.0;
    double chuffEnvelope = 0.0;
    double slowLevel = 0.0;
    double fastLevel = 0.0;
    int resonatorMode = -1;      // the mode the bank was built for; -1: none

    reference::OnePole bridgeLowCut;
    reference::Biquad bridgeMidPeak, bridgeLowShelf, bridgeLowPass, bridgeTone;
    std::array<double, 2> bridgeDiodeState {};
    double bridgeDrive = 1.0;
    double bridgeDryMix = 1.0;
    double bridgeClipLevel = 9.0;
    double bridgeLevel = 1.0;

    reference::OnePole railLowCut, railDcBlock;
    reference::Biquad railLowPass, railTone, railPresence;
    std::array<double, 2> railDiodeState {};
    double railDrive = 1.0;
    double railPostDrive = 1.0;
    double railLevel = 1.0;

    reference::OnePole shipLowCut, shipRcFilter, shipTone;
    reference::Biquad shipHighPass;
    std::array<double, 2> shipDiodeState {};
    double shipFeedbackResistance = 51000.0;
    double shipLevel = 1.0;
};
