#pragma once

#include "PedalDSP.h"
#include "ReferenceFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The engine as its formulas read, one channel after the other with the standard library's
    exp, tanh and cbrt: the slow, obviously right version that the shipped engine must match.
    It repeats the shipped engine's set-up and control code on purpose: sharing it would let a
    change to the shipped engine change the oracle along with it. */
class ReferenceEngine : public PedalDSP
{
public:
    static constexpr int numParameters = 7;
    static constexpr int maxResonators = 12;

    ReferenceEngine();

    void prepare (double newSampleRate, int maximumBlockSize) override;
    void setParameter (int index, float value) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    int getLatencySamples() override;

private:
    struct VoicingConstants
    {
        double supplyLoadFactor;
        double fireboxBoost;
        double resonanceAmount;
    };

    void startBlock() noexcept;
    void controlTick() noexcept;
    void modeFadeStep() noexcept;
    void refreshCoefficients() noexcept;
    void processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept;

    double supplyStep (const VoicingConstants& voicing) noexcept;
    double chuffStep() noexcept;
    double swayStep() noexcept;
    void rebuildResonators() noexcept;
    double runResonators (double drive, int channel) noexcept;

    double conditionInput (double x, int channel) noexcept;
    double bridgeCircuit (double conditioned, int channel) noexcept;
    double railCircuit (double conditioned, int channel) noexcept;
    double shipCircuit (double conditioned, int channel) noexcept;

    static int modeFromParameter (float value) noexcept;
    static double railBiasedStage (double driven) noexcept;
    double resonanceMix (const VoicingConstants& voicing) const noexcept;
    static VoicingConstants voicingOf (int mode) noexcept;

    std::array<float, numParameters> params { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f, 0.0f, 1.0f };

    double sampleRate = 44100.0;
    double oversampledRate = 176400.0;
    int maxBlockSize = 512;
    int coefficientCountdown = 0;
    bool needsSnap = true;
    bool isPrepared = false;

    juce::dsp::Oversampling<float> oversampling;

    // Glides counted in host samples.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> boilerSmoother, pressureSmoother,
        fireboxSmoother, draftSmoother, volumeSmoother;
    float boiler = 0.5f, pressure = 0.5f, firebox = 0.4f, draft = 0.3f, volume = 0.5f;

    int activeMode = 0;          // the circuit that runs: 0 Bridge, 1 Rail, 2 Ship
    int targetMode = 0;          // the circuit the mode parameter asks for
    double modeGain = 1.0;       // output fade across a mode change
    double modeGainStep = 0.01;

    reference::OnePole inputDcBlock, outputDcBlock, inputLowPass;
    reference::Biquad outputLowPass;
    double blendGain = 0.0;
    double volumeGain = 1.0;
    double fireboxAmount = 0.0;

    // The supply sags under load, recovers towards its rest level and vents when it overshoots.
    double supplyLevel = 1.0;
    double supplyRest = 1.04;
    double supplyRecoveryTime = 0.14;
    double ventTime = 0.03;
    bool ventOpen = false;

    int resonatorCount = 0;
    std::array<double, maxResonators> resonatorFreq {};
    std::array<double, maxResonators> resonatorWeight {};
    std::array<reference::Resonator, maxResonators> resonators {};
    double resonatorBandwidth = 0.01;

    // Ship's sway: a slow damped oscillator pushed by sudden changes of level.
    double swayPosition = 0.0;
    double swayVelocity = 0.0;
    double swayDamping = 0.06;
    double swayPeriod = 2.5;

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
