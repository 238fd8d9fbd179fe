#include "CaldrithCinderhaulDSP.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** The oversampler's halving stages for a factor offered. */
    int stagesFor (int factor) noexcept
    {
        int stages = 0;
        while ((1 << stages) < factor)
            ++stages;
        return stages;
    }

    /** How long the output stays silent before the factor switches, in host samples: the
        stages that stop at the switch would drop what they still hold of the fade's tail, and
        by then that has died away to nothing audible (the down-sampler's response to an impulse
        falls below a millionth within about 40 host samples). */
    constexpr int drainingHostSamples = 64;
    /** How long it stays silent after the switch, in seconds: the filters that start from rest
        at the new rate would be heard starting, the slowest (Ship's 40 Hz high-pass) for about
        this long. */
    constexpr double settlingSeconds = 0.01;
}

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
    // Worked out here, off the audio thread: JUCE states an oversampler's latency by building one.
    for (size_t index = 0; index < voicing::oversamplingFactors.size(); ++index)
        latencyOfFactor[index] = juce::roundToInt (StereoOversampler::latencyWith (stagesFor (voicing::oversamplingFactors[index])));
}

void CaldrithCinderhaulDSP::prepare (double newSampleRate, int hostBlockSize)
{
    isPrepared = false;
    if (! (newSampleRate >= voicing::lowestSupportedRate && newSampleRate <= voicing::highestSupportedRate))
        return;   // NaN fails both comparisons

    sampleRate = newSampleRate;
    maxBlockSize = std::clamp (hostBlockSize, voicing::minimumBlockSize, voicing::maximumBlockSize);
    oversampling.prepare (maxBlockSize);

    // A factor asked for and not yet switched to is where the new start begins.
    runningFactor = askedFactor;
    startAtRunningFactor();
    isPrepared = true;
}

void CaldrithCinderhaulDSP::startAtRunningFactor() noexcept
{
    const int factor = runningFactor.load (std::memory_order_relaxed);
    oversampledRate = factor * sampleRate;
    oversampling.setStageCount (stagesFor (factor));
    oversampling.reset();

    input.prepare (oversampledRate);
    bridge.prepare (oversampledRate);
    rail.prepare (oversampledRate);
    ship.prepare (oversampledRate);
    supply.prepare (oversampledRate);
    chuff.prepare (oversampledRate);
    sway.prepare (oversampledRate, factor);
    peakLevel = 0.0;
    resonators.clear();
    resonatorTuning.reset();
    output.prepare (oversampledRate);

    controlPlan.prepare (sampleRate, factor, modeFromParameter (params[parameter::mode]));
    latencyPad.setDelay (padFor (factor));
    playedSincePrepare = false;
    factorSwitch = FactorSwitch::none;
}

int CaldrithCinderhaulDSP::getLatencySamples()
{
    return getLatencySamplesAt (oversamplingFactor());
}

int CaldrithCinderhaulDSP::getLatencySamplesAt (int factor)
{
    const auto& factors = voicing::oversamplingFactors;
    const auto found = std::find (factors.begin(), factors.end(), factor);
    return found != factors.end() ? latencyOfFactor[static_cast<size_t> (found - factors.begin())] : getLatencySamples();
}

std::vector<int> CaldrithCinderhaulDSP::getOversamplingFactors() const
{
    return { voicing::oversamplingFactors.begin(), voicing::oversamplingFactors.end() };
}

void CaldrithCinderhaulDSP::setOversamplingFactor (int factor)
{
    if (! voicing::offersOversamplingFactor (factor))
        return;
    askedFactor = factor;
    if (playedSincePrepare || factor == oversamplingFactor())
        return;   // mid-stream the switch waits for the silence (process)

    // Nothing has played since prepare: start over at the new factor, as if prepared there.
    runningFactor = factor;
    if (isPrepared)
        startAtRunningFactor();
}

int CaldrithCinderhaulDSP::padFor (int factor) noexcept
{
    return std::clamp (latencyToReport - getLatencySamplesAt (factor), 0, LatencyPad::capacity);
}

void CaldrithCinderhaulDSP::setLatencyToReport (int hostSamples)
{
    latencyToReport = hostSamples;
    if (! playedSincePrepare)
        latencyPad.setDelay (padFor (oversamplingFactor()));
    // mid-stream a new pad waits for the silence, as a new factor does (process)
}

void CaldrithCinderhaulDSP::switchToAskedFactor() noexcept
{
    // The pad starts from silence, which is what the output holds here.
    latencyPad.setDelay (padFor (askedFactor));
    if (askedFactor == oversamplingFactor())
        return;   // only the pad changed

    // Everything that the rate sets follows it at once. What has a meaning in real time goes on
    // where it stands: the glides, the refreshes' pace and the snapshot, the fade (silent here),
    // the supply, the chuff, the sway and its followers, the one-pole filters and the diodes
    // (voltages, the same at any rate). What would ring wrongly at the new rate starts from rest:
    // the biquads, the resonators (tuned again for the running circuit), and the oversampler's
    // stages that join.
    runningFactor = askedFactor;
    oversampledRate = askedFactor * sampleRate;
    oversampling.setStageCount (stagesFor (askedFactor));

    input.setRate (oversampledRate);
    bridge.setRate (oversampledRate);
    rail.setRate (oversampledRate);
    ship.setRate (oversampledRate);
    supply.setRate (oversampledRate);
    chuff.setRate (oversampledRate);
    sway.setRate (oversampledRate, askedFactor);
    output.setRate (oversampledRate);
    controlPlan.setOversamplingFactor (sampleRate, askedFactor);

    // Every coefficient is worked out again for the new rate: the running circuit's and the
    // output stage's now, the other circuits' before they next run.
    fallBehind (ControlSource::knobs | ControlSource::supply);
    const Mode running = controlPlan.fade().running();
    bringUpToDate (running);
    tuneResonators (running);
}

int CaldrithCinderhaulDSP::stepFactorSwitch (int available) noexcept
{
    if (factorSwitch == FactorSwitch::fadingOut && controlPlan.fade().isHeldSilent())
    {
        factorSwitch = FactorSwitch::draining;
        phaseHostSamplesLeft = drainingHostSamples;
    }
    if (factorSwitch == FactorSwitch::draining && phaseHostSamplesLeft <= 0)
    {
        switchToAskedFactor();
        factorSwitch = FactorSwitch::settling;
        phaseHostSamplesLeft = std::max (1, static_cast<int> (settlingSeconds * sampleRate));
    }
    if (factorSwitch == FactorSwitch::settling && phaseHostSamplesLeft <= 0)
    {
        factorSwitch = FactorSwitch::none;
        controlPlan.holdSilent (false);
    }

    switch (factorSwitch)
    {
        case FactorSwitch::fadingOut: return std::min (available, controlPlan.hostSamplesUntilSilent());
        case FactorSwitch::draining:
        case FactorSwitch::settling:  return std::min (available, phaseHostSamplesLeft);
        case FactorSwitch::none:
        default:                      return available;
    }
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

    playedSincePrepare = true;
    startBlock();
    // A factor asked for, or a new delay to the latency reported, starts a switch (or, asked while
    // the last one settles, another); asked back before the switch, the fade comes back in
    // without one.
    if (askedFactor != oversamplingFactor() || padFor (askedFactor) != latencyPad.delay())
    {
        if (factorSwitch == FactorSwitch::none || factorSwitch == FactorSwitch::settling)
            factorSwitch = FactorSwitch::fadingOut;
    }
    else if (factorSwitch == FactorSwitch::fadingOut || factorSwitch == FactorSwitch::draining)
    {
        factorSwitch = FactorSwitch::none;
    }
    controlPlan.holdSilent (factorSwitch != FactorSwitch::none);

    const int numSamples = buffer.getNumSamples();
    for (int done = 0; done < numSamples;)
    {
        const int length = stepFactorSwitch (numSamples - done);
        runOversampled (buffer, done, length, oversampling, maxBlockSize, oversamplingFactor(),
                        [this] (float* const* channels, int numChannels, int numOversampled) {
                            if (lanes == LaneWidth::wide)
                                processSubBlockWide (channels, numChannels, numOversampled);
                            else
                                processSubBlock (channels, numChannels, numOversampled);
                        });
        latencyPad.run (buffer, done, length);
        done += length;
        if (factorSwitch == FactorSwitch::draining || factorSwitch == FactorSwitch::settling)
            phaseHostSamplesLeft -= length;
    }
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
