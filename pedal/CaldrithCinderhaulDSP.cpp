#include "CaldrithCinderhaulDSP.h"

#include <algorithm>
#include <cmath>

using voicing::oversamplingFactor;

CaldrithCinderhaulDSP::CaldrithCinderhaulDSP()
    : lanes (lanesOfThisProcessor())
{
    rail.takeBiasOffset();
    constexpr auto alongsideEveryCircuit = OutputStage::follows | Supply::loadFollows;
    for (size_t index = 0; index < circuitFollows.size(); ++index)
    {
        circuitFollows[index] = withCircuit (static_cast<Mode> (index), [] (const auto& circuit) { return circuit.follows; });
        followedWhileRunning[index] = circuitFollows[index] | alongsideEveryCircuit;
    }
}

void CaldrithCinderhaulDSP::prepare (double newSampleRate, int hostBlockSize)
{
    isPrepared = false;
    if (! (newSampleRate >= voicing::lowestSupportedRate && newSampleRate <= voicing::highestSupportedRate))
        return;   // NaN fails both comparisons

    sampleRate = newSampleRate;
    maxBlockSize = std::clamp (hostBlockSize, voicing::minimumBlockSize, voicing::maximumBlockSize);
    oversampledRate = oversamplingFactor * sampleRate;

    oversampling.prepare (maxBlockSize);

    input.prepare (oversampledRate);
    bridge.prepare (oversampledRate);
    rail.prepare (oversampledRate);
    ship.prepare (oversampledRate);
    supply.prepare (oversampledRate);
    chuff.prepare (oversampledRate);
    sway.prepare (oversampledRate);
    peakLevel = 0.0;
    resonators.clear();
    resonatorTuning.reset();
    output.prepare (oversampledRate);

    controlPlan.prepare (sampleRate, oversampledRate, modeFromParameter (params[parameter::mode]));
    isPrepared = true;
}

int CaldrithCinderhaulDSP::getLatencySamples()
{
    return juce::roundToInt (oversampling.latencyInSamples());
}

void CaldrithCinderhaulDSP::setParameter (int index, float value)
{
    if (static_cast<unsigned> (index) < static_cast<unsigned> (parameter::count))
        params[static_cast<size_t> (index)] = value;
}

//==============================================================================
void CaldrithCinderhaulDSP::startBlock() noexcept
{
    ControlGlides::Knobs knobs;
    std::copy_n (params.begin(), knobs.size(), knobs.begin());
    fallBehind (controlPlan.startBlock (knobs, modeFromParameter (params[parameter::mode]), supply.level()));
}

void CaldrithCinderhaulDSP::bringUpToDate (Mode running) noexcept
{
    const auto& snapshot = controlPlan.snapshot();
    auto& behind = circuitBehind[static_cast<size_t> (running)];
    if (behind.any())
        withCircuit (running, [&] (auto& circuit) { circuit.refresh (behind, snapshot); });
    behind = {};
    if (outputBehind.any())
        output.refresh (outputBehind, snapshot);
    outputBehind = {};
}

void CaldrithCinderhaulDSP::tuneResonators (Mode running) noexcept
{
    resonators.build (voicing::resonatorLayout (running, oversampledRate));
    resonatorTuning = running;
}

//==============================================================================
void CaldrithCinderhaulDSP::process (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0 || ! isPrepared)
        return;

    startBlock();
    runOversampled (buffer, oversampling, maxBlockSize, oversamplingFactor, [this] (float* const* channels, int numChannels, int length) {
        if (lanes == LaneWidth::wide)
            processSubBlockWide (channels, numChannels, length);
        else
            processSubBlock (channels, numChannels, length);
    });
}

CINDERHAUL_WIDE_TARGET_FLATTENED void CaldrithCinderhaulDSP::processSubBlockWide (float* const* channels, int numChannels,
                                                                                  int numOversampled) noexcept
{
    // The same steps, with every helper inlined and compiled for AVX2 and FMA: three-operand
    // instructions, one-instruction broadcasts, and fused multiply-adds, which round once where
    // the SSE2 path rounds twice (a last-bit difference; the tests check both paths).
    processSubBlock (channels, numChannels, numOversampled);
}

void CaldrithCinderhaulDSP::processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept
{
    // The samples go in batches over which the circuit and its coefficients stay the same, as the
    // control plan lays them out: the circuit and the supply go sample by sample through the
    // batch, then the resonators and the output stage, each with its states held through it.
    const bool stereo = numChannels > 1;
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : channels[0];
    rail.takeBiasOffset();

    for (int start = 0; start < numOversampled;)
    {
        const auto& plan = controlPlan.planBatch (start, numOversampled, supply.level(), followedWhileRunning);
        fallBehind (plan.refreshed);
        if (resonatorTuning != plan.circuit)
            tuneResonators (plan.circuit);
        if (isBehind (plan.circuit))
            bringUpToDate (plan.circuit);

        runCircuit (plan, left + start, right + start, stereo);
        if (plan.refreshInside >= 0)
            fallBehind (controlPlan.completeRefresh (batch.supplyBefore[static_cast<size_t> (plan.refreshInside)]));
        runOutputStage (plan, left + start, right + start, stereo);
        start += plan.length;
    }
}

void CaldrithCinderhaulDSP::runCircuit (const Batch& plan, const float* left, const float* right, bool stereo) noexcept
{
    withCircuit (plan.circuit, [&] (auto& circuit) { runCircuitOf (circuit, plan, left, right, stereo); });
}

template <typename Circuit>
void CaldrithCinderhaulDSP::runCircuitOf (Circuit& circuit, const Batch& plan, const float* left, const float* right, bool stereo) noexcept
{
    // Sample by sample, in four stages that work on different samples: while one sample leaves
    // the circuit and moves the supply (each of whose steps waits on the one before), the next
    // gets its diode voltage, the one after finishes the signal that drives the diodes, and the
    // one after that runs its first part. No stage waits on another in the same iteration, so
    // the processor overlaps them. Each stage keeps its own state and takes the samples in
    // order, so the overlap changes nothing in what comes out.
    const auto& mode = voicing::voicingOf (plan.circuit);
    const Movement movement { Supply::loadFor (controlPlan.snapshot()[parameter::firebox], mode), mode, plan };
    const auto length = static_cast<size_t> (plan.length);
    auto& diodeSignal = batch.diodeSignal;   // each sample's diode drive, then its diode voltage
    const auto enter = [&] (size_t i) {
        batch.conditioned[i] = input.process (Double2 (static_cast<double> (left[i]), static_cast<double> (right[i])));
        diodeSignal[i] = circuit.firstPart (batch.conditioned[i]);
    };
    const auto drive = [&] (size_t i) { diodeSignal[i] = circuit.diodeDrive (diodeSignal[i]); };
    const auto solve = [&] (size_t i) { diodeSignal[i] = circuit.diodeVoltage (diodeSignal[i]); };
    const auto leave = [&] (size_t i) {
        moveWithCircuit (i, circuit.afterDiodes (batch.conditioned[i], diodeSignal[i]), stereo, movement);
    };

    // The last stage trails the first by three samples; a batch shorter than that has nothing to
    // overlap, and its samples go through the stages one at a time.
    constexpr size_t lastStageLag = 3;
    if (length < lastStageLag)
    {
        for (size_t i = 0; i < length; ++i)
        {
            enter (i);
            drive (i);
            solve (i);
            leave (i);
        }
        return;
    }

    // Filling the stages,
    enter (0);
    enter (1);
    drive (0);
    enter (2);
    drive (1);
    solve (0);
    // all four at work,
    for (size_t i = lastStageLag; i < length; ++i)
    {
        enter (i);
        drive (i - 1);
        solve (i - 2);
        leave (i - 3);
    }
    // and emptying them.
    drive (length - 1);
    solve (length - 2);
    leave (length - 3);
    solve (length - 1);
    leave (length - 2);
    leave (length - 1);
}

void CaldrithCinderhaulDSP::moveWithCircuit (size_t i, Double2 circuitOutput, bool stereo, const Movement& movement) noexcept
{
    const bool shipRuns = movement.plan.circuit == Mode::ship;

    // The supply sags with the level the circuit put out one sample earlier.
    batch.supplyBefore[i] = supply.level();
    const double driveGain = supply.step (peakLevel, movement.load);
    const double excitationDepth = chuff.step (supply.cubeRoot(), movement.plan.circuit == Mode::rail, movement.plan.draft[i]);
    const double swayNow = shipRuns ? sway.step() : 0.0;
    const double mix = voicing::resonanceMix (movement.plan.boiler[i], movement.mode);
    const double shipFactor = shipRuns ? voicing::swayRingSwell (swayNow) : 1.0;

    const auto driven = circuitOutput * driveGain;
    const auto drivenLevel = abs (driven);
    peakLevel = stereo ? std::max (drivenLevel.first(), drivenLevel.second()) : drivenLevel.first();

    batch.driven[i] = driven;
    batch.excitation[i] = driven * excitationDepth;
    batch.ringGain[i] = shipFactor * mix;
    batch.sway[i] = swayNow;
    sway.follow (peakLevel);
}

void CaldrithCinderhaulDSP::runOutputStage (const Batch& plan, float* left, float* right, bool stereo) noexcept
{
    const bool swaySpreads = plan.circuit == Mode::ship && stereo;
    resonators.process (batch.excitation.data(), batch.ring.data(), plan.length, lanes);
    // The stage runs as a copy through the batch: the stores to the output could alias its
    // filters, which would keep each state going through memory from one sample to the next.
    auto stage = output;
    for (size_t i = 0; i < static_cast<size_t> (plan.length); ++i)
    {
        const auto ring = batch.ringGain[i] * batch.ring[i];
        auto out = stage.process (ring + batch.driven[i], batch.conditioned[i], plan.modeGain[i]);
        if (swaySpreads)
            out = OutputStage::spread (out, batch.sway[i]);
        out = OutputStage::limit (out);

        left[i] = static_cast<float> (out.first());
        if (stereo)
            right[i] = static_cast<float> (out.second());
    }
    output = stage;
}
