#pragma once

#include "PedalDSP.h"
#include "dsp/DiodeSolvers.h"
#include "dsp/FilterRecords.h"
#include "dsp/ResonatorBank.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The pedal's sound engine: a four-times oversampled overdrive in double precision.

    A conditioned input feeds one of three circuits chosen by the mode ("Bridge", "Rail",
    "Ship"), each ending in a diode pair solved sample by sample. The drive follows a supply that
    sags under load and vents when it overshoots; a chuff pulse, a sway oscillator and a bank of
    narrow resonators tuned per mode add movement and ring; the output stage blends clean signal
    back in, removes DC, applies the volume and clamps to +-8.

    Cost: both channels run together in SIMD lanes; per oversampled sample a handful of biquads, a
    diode voltage read from a table of roots (Ship's with one Newton step; the step-by-step
    solver only where the previous voltage lies too far from the root), one or two inline tanh
    and up to eleven resonators, plus one Halley step of a cube root for the chuff; coefficients
    are refreshed every 8 host samples. Samples run in batches between refreshes (outside Bridge,
    past those that only move Bridge's clip ceiling while the knobs rest), stage by stage;
    in the circuit's pass four stages work on four samples side by side. Where AVX2 and FMA are
    there a copy of the loop compiled for them runs. A mono buffer runs the same lanes with the
    one channel in both. `prepare` allocates the oversampler's buffers and is the only reset;
    `process` never allocates. Latency: the oversampler's, rounded to whole host samples. */
class CaldrithCinderhaulDSP : public PedalDSP
{
public:
    static constexpr int numParameters = 7;
    static constexpr int maxResonators = ResonatorBank::maxEntries;
    /** No host sample leaves the engine beyond this: its last stage clamps the oversampled signal
        to +-8, and the down-sampler's filters, which come after the clamp, can ring past it by at
        most the sum of their response magnitudes. */
    static constexpr float hostOutputBound = 26.1f;

    CaldrithCinderhaulDSP();

    /** At a rate outside 8 kHz to 768 kHz, or one that is not a number, the engine stays
        unprepared and `process` leaves the audio as it is. */
    void prepare (double newSampleRate, int hostBlockSize) override;
    void setParameter (int index, float value) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    int getLatencySamples() override;

private:
    friend struct EngineProbe;   // lets the tests look inside

    struct VoicingConstants
    {
        double supplyLoadFactor;
        double fireboxBoost;
        double resonanceAmount;
    };

    /** What the supply and the resonances take from the firebox and the voicing: fixed through a
        batch (the firebox moves only at a refresh, the voicing only with the circuit). */
    struct MovementConstants
    {
        double loadPerLevel;    // the load's scale, times the level the circuit puts out and the supply
        double sagDepth;        // how far the drive follows the supply
        double fireboxGain;
        double resonanceAmount;
    };
    MovementConstants movementConstantsOf (const VoicingConstants& voicing) const noexcept;

    void startBlock() noexcept;
    void advanceControls() noexcept;
    void controlTick() noexcept;
    void modeFadeStep() noexcept;
    // Out of line: the per-sample loop takes a refresh at most once per 32 samples, and with all
    // of this inlined into it the compiler keeps that loop less well.
    [[gnu::noinline]] void refreshCoefficients() noexcept;
    bool onlyTheClipCeilingMoves() const noexcept;   // the controls stand where the last refresh took them
    void refreshClipCeiling() noexcept;
    void processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept;
    void processSubBlockWide (float* const* channels, int numChannels, int numOversampled) noexcept;
    int planBatch (int start, int numOversampled) noexcept;
    void runCircuit (const float* left, const float* right, int start, int count, bool stereo) noexcept;
    template <Double2 (CaldrithCinderhaulDSP::*firstHalf) (Double2) noexcept,
              Double2 (CaldrithCinderhaulDSP::*secondHalf) (Double2) noexcept,
              Double2 (CaldrithCinderhaulDSP::*diodes) (Double2) noexcept,
              Double2 (CaldrithCinderhaulDSP::*afterDiodes) (Double2, Double2) noexcept>
    void runCircuitOf (const float* left, const float* right, int start, int count, bool stereo) noexcept;
    void moveWithCircuit (size_t i, int start, Double2 circuitOutput, bool stereo, const MovementConstants& movement) noexcept;
    void runOutputStage (float* left, float* right, int count, bool stereo) noexcept;

    double supplyStep (const MovementConstants& movement) noexcept;
    double chuffStep() noexcept;
    double swayStep() noexcept;
    double swayPush (double x) noexcept;
    double supplyCubeRoot() noexcept;
    void rebuildResonators() noexcept;

    // Both channels at once, one per lane.
    Double2 conditionInput (Double2 x) noexcept;
    // Each circuit in three parts: two halves up to the signal that drives its diodes, and from
    // the diodes on.
    Double2 bridgeFilters (Double2 conditioned) noexcept;
    Double2 bridgeSoftClip (Double2 driven) noexcept;
    Double2 bridgeDiodeVoltage (Double2 softClipped) noexcept;
    Double2 bridgeAfterDiodes (Double2 conditioned, Double2 diode) noexcept;
    Double2 railFirstStage (Double2 conditioned) noexcept;
    Double2 railSecondStage (Double2 recentred) noexcept;
    Double2 railDiodeVoltage (Double2 secondStage) noexcept;
    Double2 railAfterDiodes (Double2 conditioned, Double2 diode) noexcept;
    Double2 shipInputFilters (Double2 conditioned) noexcept;
    Double2 shipInputCurrent (Double2 bridged) noexcept;
    Double2 shipDiodeVoltage (Double2 current) noexcept;
    Double2 shipAfterDiodes (Double2 conditioned, Double2 feedback) noexcept;

    static int modeFromParameter (float value) noexcept;
    Double2 railBiasedStage (Double2 driven) const noexcept;
    static Double2 railBiasedTanh (Double2 driven) noexcept;
    void takeRailBiasOffset() noexcept;
    double resonanceMix (const MovementConstants& movement) const noexcept;
    static VoicingConstants voicingOf (int mode) noexcept;

    /** What one stage of a batch hands the next: at most one refresh interval of samples, or
        several where the refreshes between them move nothing the running circuit reads. */
    static constexpr int maxBatchLength = 128;
    struct BatchSignals
    {
        std::array<Double2, maxBatchLength> conditioned, diodeSignal, driven, excitation, ring;
        std::array<double, maxBatchLength> modeGain, ringGain, sway;
    };
    BatchSignals batch;

    std::array<float, numParameters> params { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f, 0.0f, 1.0f };

    double sampleRate = 44100.0;
    double oversampledRate = 176400.0;
    double oversampledPeriod = 1.0 / 176400.0;   // the time step of the per-sample state
    int maxBlockSize = 512;
    int coefficientCountdown = 0;
    bool needsSnap = true;
    bool isPrepared = false;                        // false also at a rate the engine cannot run at
    bool coefficientsStale = true;                  // forces the next refresh to recompute all
    bool useWideLanes = false;                      // the per-sample loop compiled for AVX2 runs here
    std::array<float, 5> controlsAtLastRefresh {};  // boiler to volume, as last refreshed

    juce::dsp::Oversampling<float> oversampling;

    // Glides counted in host samples.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> boilerSmoother, pressureSmoother,
        fireboxSmoother, draftSmoother, volumeSmoother;
    float boiler = 0.5f, pressure = 0.5f, firebox = 0.4f, draft = 0.3f, volume = 0.5f;
    bool controlsGliding = false;   // a glide was under way when the block started

    int activeMode = 0;          // the circuit that runs: 0 Bridge, 1 Rail, 2 Ship
    int targetMode = 0;          // the circuit the mode parameter asks for
    double modeGain = 1.0;       // output fade across a mode change
    double modeGainStep = 0.01;

    OnePole inputDcBlock, outputDcBlock, inputLowPass;
    Biquad outputLowPass;
    double blendGain = 0.0;
    double volumeGain = 1.0;
    double fireboxAmount = 0.0;

    // The supply sags under load, recovers towards its rest level and vents when it overshoots.
    double supplyLevel = 1.0;
    double supplyRest = 1.04;
    double supplyRecoveryTime = 0.14;
    double ventTime = 0.03;
    double supplyRecoveryRate = 0.0, ventRate = 0.0;   // their reciprocals, taken by prepare (divisions are slow)
    bool ventOpen = false;
    double cubeRootOfSupply = 1.0;   // cube root of supplyAtCubeRoot, for the chuff's rate
    double supplyAtCubeRoot = 1.0;

    int resonatorCount = 0;
    std::array<double, maxResonators> resonatorFreq {};
    std::array<double, maxResonators> resonatorWeight {};
    ResonatorBank resonatorBank;
    double resonatorBandwidth = 0.01;

    // Ship's sway: a slow damped oscillator pushed by sudden changes of level.
    double swayPosition = 0.0;
    double swayVelocity = 0.0;
    double swayDamping = 0.06;
    double swayPeriod = 2.5;
    double swayFrequency = 0.0;   // in radians per second, taken by prepare
    double swayDampingPerStep = 0.0, swayStiffnessPerStep = 0.0;   // -2 damping w dt and w^2 dt, taken by prepare
    double swayPushArgument = 0.0;     // the push's last argument x and tanh x, carried from
    double swayPushTanh = 0.0;         // sample to sample while x moves little
    bool swayPushCarried = false;
    int swayStepsSinceFreshValue = 0;

    double peakLevel = 0.0;
    double chuffPhase = 0.0;
    double chuffRate = 3.0;
    double chuffEnvelope = 0.0;
    Double2 chuffPulseExponents;     // the two pulses' exponents at the last sample, and their exp:
    Double2 chuffPulses;             // between the cycle's jumps they are carried, not recomputed
    bool chuffPulsesCarried = false;
    double slowLevel = 0.0;
    double fastLevel = 0.0;
    int resonatorMode = -1;      // the mode the bank was built for; -1: none

    OnePole bridgeLowCut;
    Biquad bridgeMidPeak, bridgeLowShelf, bridgeLowPass, bridgeTone;
    DiodeState bridgeDiodeState;
    double bridgeDrive = 1.0;
    double bridgeDryMix = 1.0;
    double bridgeClipLevel = 9.0;
    double bridgeClipInverse = 1.0 / 9.0;   // divisions are slow: the soft clip multiplies by this
    double bridgeLevel = 1.0;

    OnePole railLowCut, railDcBlock;
    double railBiasOffset = 0.0;     // the biased stage's tanh at zero input, taken away again
    double railZeroInput = 0.0;      // always zero: see takeRailBiasOffset
    Biquad railLowPass, railTone, railPresence;
    DiodeState railDiodeState;
    double railDrive = 1.0;
    double railPostDrive = 1.0;
    double railPostGain = 1.0 / 4.5;   // railPostDrive over the second stage's ceiling
    double railLevel = 1.0;

    OnePole shipLowCut, shipRcFilter, shipTone;
    Biquad shipHighPass;
    DiodeState shipDiodeState;
    double shipFeedbackResistance = 51000.0;
    FeedbackDiodeRoots::Resistance shipFeedbackNetwork;   // the resistance as the root table needs it
    double shipLevel = 1.0;
};
