#pragma once

#include "CinderhaulParameters.h"
#include "PedalDSP.h"
#include "dsp/circuits/BridgeCircuit.h"
#include "dsp/circuits/InputOutputStages.h"
#include "dsp/circuits/RailCircuit.h"
#include "dsp/circuits/ShipCircuit.h"
#include "dsp/control/ControlGlides.h"
#include "dsp/filters/ResonatorBank.h"
#include "dsp/frame/OversampledFrame.h"
#include "dsp/frame/StereoOversampler.h"
#include "dsp/movement/Chuff.h"
#include "dsp/movement/Supply.h"
#include "dsp/movement/Sway.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The pedal's sound engine, four times oversampled, in double precision.

    The parts each keep their own state: the control glides and the mode fade, the input
    conditioning, the three circuits, the supply, chuff and sway, the resonator bank and the
    output stage. This class only schedules them: it cuts host blocks into sub-blocks for the
    oversampler, cuts those into batches over which the coefficients and the circuit hold still,
    and runs each batch stage by stage. docs/ENGINE.md draws the map and lists the rules the fast
    paths rely on.

    `prepare` allocates the oversampler's buffers and is the only reset; `process` never
    allocates. Latency: the oversampler's, rounded to whole host samples. */
class CaldrithCinderhaulDSP : public PedalDSP
{
public:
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

    /** The circuit that runs now (during a mode fade, the one being faded). */
    Mode runningMode() const noexcept { return fade.running(); }

    /** Samples per circuit, since `prepare`, whose diode voltage the step-by-step solver had to
        find because no table could stand in for it (a start too far from the root, or a drive
        beyond the table): right, but slow. The benchmark prints them. */
    struct SlowSolves
    {
        unsigned bridge, rail, ship;
    };
    SlowSolves slowSolves() const noexcept
    {
        return { bridge.diodes().stepByStepSolves, rail.diodes().stepByStepSolves, ship.diodes().stepByStepSolves };
    }

private:
    friend struct EngineProbe;   // the tests reach the parts through it

    /** What the supply and the resonances take from the firebox and the mode through a batch. */
    struct Movement
    {
        Supply::Load load;
        const voicing::ModeVoicing& mode;
    };

    void startBlock() noexcept;
    void controlTick() noexcept;
    // Out of line: the per-sample loop takes a refresh at most once per 32 samples, and with all
    // of this inlined into it the compiler keeps that loop less well.
    [[gnu::noinline]] void refreshCoefficients() noexcept;
    [[gnu::noinline]] void bringCircuitUpToDate (Mode mode) noexcept;
    void processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept;
    void processSubBlockWide (float* const* channels, int numChannels, int numOversampled) noexcept;
    int planBatch (int start, int numOversampled) noexcept;
    void takeControlTicks (int start, int count) noexcept;
    void runCircuit (const float* left, const float* right, int count, bool stereo) noexcept;
    template <typename Circuit>
    void runCircuitOf (Circuit& circuit, const float* left, const float* right, int count, bool stereo) noexcept;
    void moveWithCircuit (size_t i, Double2 circuitOutput, bool stereo, const Movement& movement) noexcept;
    void runOutputStage (float* left, float* right, int count, bool stereo) noexcept;

    /** What one stage of a batch hands the next: at most one refresh interval of samples, or
        several where the refreshes between them move nothing the running circuit reads. */
    static constexpr int maxBatchLength = 128;
    struct BatchSignals
    {
        std::array<Double2, maxBatchLength> conditioned, diodeSignal, driven, excitation, ring;
        std::array<double, maxBatchLength> modeGain, ringGain, sway;
        std::array<double, maxBatchLength> boiler, draft;   // the gliding knobs the movement reads, per sample
        std::array<double, maxBatchLength> supplyBefore;    // the supply as each sample found it
        int lastRefresh = -1;   // the sample of the batch's last refresh that moves only the clip ceiling
    };
    BatchSignals batch;

    std::array<float, parameter::count> params = parameter::defaults();

    double sampleRate = 44100.0;
    double oversampledRate = 176400.0;
    int maxBlockSize = 512;
    bool needsSnap = true;
    bool isPrepared = false;     // false also at a rate the engine cannot run at
    bool useWideLanes = false;   // the per-sample loop compiled for AVX2 runs here

    StereoOversampler oversampling;

    ControlGlides controls;
    ModeFade fade;
    double fireboxAmount = 0.0;   // the firebox as the last refresh took it
    // A refresh works out only the running circuit's coefficients from the knobs; the others take
    // the same knobs when they start to run (a circuit's coefficients follow nothing else).
    double refreshedBoiler = 0.0, refreshedPressure = 0.0;
    std::array<bool, modeCount> circuitBehind {};

    InputConditioning input;
    BridgeCircuit bridge;
    RailCircuit rail;
    ShipCircuit ship;
    Supply supply;
    Chuff chuff;
    Sway sway;
    double peakLevel = 0.0;   // the largest driven output over the channels, one sample back
    ResonatorBank resonators;
    OutputStage output;
};
