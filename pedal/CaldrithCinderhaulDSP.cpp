#include "CaldrithCinderhaulDSP.h"

#include <algorithm>
#include <cmath>

using voicing::oversamplingFactor;

CaldrithCinderhaulDSP::CaldrithCinderhaulDSP()
    : useWideLanes (processorHasWideLanes())
{
    rail.takeBiasOffset();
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
    resonators.forget();
    output.prepare (oversampledRate);

    controls.prepare (sampleRate);
    fade.prepare (oversampledRate, modeFromParameter (params[parameter::mode]));
    needsSnap = true;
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
    fade.ask (modeFromParameter (params[parameter::mode]));

    ControlGlides::Knobs knobs;
    std::copy_n (params.begin(), knobs.size(), knobs.begin());
    if (needsSnap)
    {
        // The first block after prepare starts where the parameters stand: no glide, no fade.
        controls.snapTo (knobs);
        fade.snapTo (fade.asked());
        refreshCoefficients();
        needsSnap = false;
        return;
    }
    controls.glideTo (knobs);
}

void CaldrithCinderhaulDSP::controlTick() noexcept
{
    if (controls.tick())
        refreshCoefficients();
}

void CaldrithCinderhaulDSP::refreshCoefficients() noexcept
{
    // The clip ceiling follows the supply, which moves all the time; everything else only
    // follows the knobs, so it is worked out again only when one of them has moved.
    if (controls.restSinceLastRefresh())
    {
        bridge.setClipCeiling (fireboxAmount, supply.level());
        return;
    }
    controls.markRefreshed();

    refreshedBoiler = controls[parameter::boiler];
    refreshedPressure = controls[parameter::pressure];
    fireboxAmount = controls[parameter::firebox];
    output.setControls (controls[parameter::draft], controls[parameter::volume]);
    bridge.setClipCeiling (fireboxAmount, supply.level());
    circuitBehind.fill (true);
    bringCircuitUpToDate (fade.running());
}

void CaldrithCinderhaulDSP::bringCircuitUpToDate (Mode mode) noexcept
{
    switch (mode)
    {
        case Mode::bridge: bridge.setControls (refreshedBoiler, refreshedPressure); break;
        case Mode::rail:   rail.setControls (refreshedBoiler, refreshedPressure); break;
        case Mode::ship:   ship.setControls (refreshedBoiler, refreshedPressure); break;
    }
    circuitBehind[static_cast<size_t> (mode)] = false;
}

//==============================================================================
void CaldrithCinderhaulDSP::process (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0 || ! isPrepared)
        return;

    startBlock();
    runOversampled (buffer, oversampling, maxBlockSize, oversamplingFactor, [this] (float* const* channels, int numChannels, int length) {
        if (useWideLanes)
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
    // The samples go in batches over which the circuit and its coefficients stay the same: the
    // circuit and the supply go sample by sample through the batch, then the resonators and the
    // output stage, each with its states held through the batch. A batch ends where the
    // coefficients are next refreshed or the mode fade switches the circuit.
    const bool stereo = numChannels > 1;
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : channels[0];
    rail.takeBiasOffset();

    for (int start = 0; start < numOversampled;)
    {
        // Once per host sample, on the first of its four oversampled samples.
        if (start % oversamplingFactor == 0)
            controlTick();
        fade.step();
        if (! resonators.isBuiltFor (fade.running()))
            resonators.build (fade.running(), oversampledRate);
        if (circuitBehind[static_cast<size_t> (fade.running())])
            bringCircuitUpToDate (fade.running());

        const int count = planBatch (start, numOversampled);
        takeControlTicks (start, count);
        runCircuit (left + start, right + start, count, stereo);
        // A refresh inside the batch moved only Bridge's clip ceiling, from the supply as it stood
        // then; Bridge is not running (see planBatch), so it is taken now.
        if (batch.lastRefresh >= 0)
            bridge.setClipCeiling (fireboxAmount, batch.supplyBefore[static_cast<size_t> (batch.lastRefresh)]);
        runOutputStage (left + start, right + start, count, stereo);
        start += count;
    }
}

int CaldrithCinderhaulDSP::planBatch (int start, int numOversampled) noexcept
{
    if (fade.isSettled())
    {
        // No fade under way (the usual case): the batch runs at full gain up to the next refresh,
        // which falls on the host sample where the countdown runs out. Where the knobs rest and
        // the last refresh has taken them in, a refresh only moves Bridge's clip ceiling; outside
        // Bridge the circuit does not read it, so the batch runs on and the refreshes fall inside.
        const int nextHostSample = (start / oversamplingFactor + 1) * oversamplingFactor;
        const int refresh = nextHostSample + oversamplingFactor * std::max (controls.samplesToRefresh() - 1, 0);
        const bool refreshesInside = fade.running() != Mode::bridge && ! controls.areGliding() && controls.restSinceLastRefresh();
        const int end = std::min (refreshesInside ? numOversampled : std::min (refresh, numOversampled), start + maxBatchLength);
        std::fill (batch.modeGain.begin(), batch.modeGain.begin() + (end - start), fade.gain());
        return end - start;
    }

    batch.modeGain[0] = fade.gain();
    int countdown = controls.samplesToRefresh();
    int j = start + 1;
    for (; j < numOversampled && j - start < maxBatchLength; ++j)
    {
        if (j % oversamplingFactor == 0 && --countdown <= 0)
            break;   // the coefficients are refreshed here
        if (fade.switchesOnNextStep())
            break;   // the fade reaches silence here and the circuit switches
        fade.step();
        batch.modeGain[static_cast<size_t> (j - start)] = fade.gain();
    }
    return j - start;
}

void CaldrithCinderhaulDSP::takeControlTicks (int start, int count) noexcept
{
    // The host samples that begin inside the batch tick the controls before the batch runs: the
    // gliding knobs the movement reads are laid out per sample, and a refresh that falls inside
    // (only where it moves nothing but the clip ceiling) is noted for after the batch.
    batch.lastRefresh = -1;
    double boiler = controls[parameter::boiler], draft = controls[parameter::draft];
    for (int i = 0; i < count; ++i)
    {
        if (i > 0 && (start + i) % oversamplingFactor == 0)
        {
            if (controls.tick())
                batch.lastRefresh = i;
            boiler = controls[parameter::boiler];
            draft = controls[parameter::draft];
        }
        batch.boiler[static_cast<size_t> (i)] = boiler;
        batch.draft[static_cast<size_t> (i)] = draft;
    }
}

void CaldrithCinderhaulDSP::runCircuit (const float* left, const float* right, int count, bool stereo) noexcept
{
    switch (fade.running())
    {
        case Mode::bridge: runCircuitOf (bridge, left, right, count, stereo); break;
        case Mode::rail:   runCircuitOf (rail, left, right, count, stereo); break;
        case Mode::ship:
        default:           runCircuitOf (ship, left, right, count, stereo); break;
    }
}

template <typename Circuit>
void CaldrithCinderhaulDSP::runCircuitOf (Circuit& circuit, const float* left, const float* right, int count, bool stereo) noexcept
{
    // Sample by sample, in four stages that work on different samples: while one sample leaves
    // the circuit and moves the supply (each of whose steps waits on the one before), the next
    // gets its diode voltage, the one after finishes the signal that drives the diodes, and the
    // one after that runs its first part. No stage waits on another in the same iteration, so
    // the processor overlaps them. Each stage keeps its own state and takes the samples in
    // order, so the overlap changes nothing in what comes out.
    const auto& mode = voicing::voicingOf (fade.running());
    const Movement movement { Supply::loadFor (fireboxAmount, mode), mode };
    const auto length = static_cast<size_t> (count);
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
    const bool shipRuns = fade.running() == Mode::ship;

    // The supply sags with the level the circuit put out one sample earlier.
    batch.supplyBefore[i] = supply.level();
    const double driveGain = supply.step (peakLevel, movement.load);
    const double excitationDepth = chuff.step (supply.cubeRoot(), fade.running() == Mode::rail, batch.draft[i]);
    const double swayNow = shipRuns ? sway.step() : 0.0;
    const double mix = voicing::resonanceMix (batch.boiler[i], movement.mode);
    const double shipFactor = shipRuns ? std::abs (swayNow) * 0.5 + 1.0 : 1.0;

    const auto driven = circuitOutput * driveGain;
    const auto drivenLevel = abs (driven);
    peakLevel = stereo ? std::max (drivenLevel.first(), drivenLevel.second()) : drivenLevel.first();

    batch.driven[i] = driven;
    batch.excitation[i] = driven * excitationDepth;
    batch.ringGain[i] = shipFactor * mix;
    batch.sway[i] = swayNow;
    sway.follow (peakLevel);
}

void CaldrithCinderhaulDSP::runOutputStage (float* left, float* right, int count, bool stereo) noexcept
{
    const bool swaySpreads = fade.running() == Mode::ship && stereo;
    resonators.process (batch.excitation.data(), batch.ring.data(), count);
    // The stage runs as a copy through the batch: the stores to the output could alias its
    // filters, which would keep each state going through memory from one sample to the next.
    auto stage = output;
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
    {
        const auto ring = batch.ringGain[i] * batch.ring[i];
        auto out = stage.process (ring + batch.driven[i], batch.conditioned[i], batch.modeGain[i]);
        if (swaySpreads)
            out = OutputStage::spread (out, batch.sway[i]);
        out = OutputStage::limit (out);

        left[i] = static_cast<float> (out.first());
        if (stereo)
            right[i] = static_cast<float> (out.second());
    }
    output = stage;
}
