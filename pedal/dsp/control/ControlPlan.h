#pragma once

#include "CinderhaulParameters.h"
#include "dsp/control/ControlGlides.h"
#include "dsp/control/ControlSources.h"
#include "dsp/control/ModeFade.h"

#include <algorithm>
#include <array>

/** The controls' side of the engine in one place: the knobs' glides, the mode fade and the
    coefficient refreshes, and the plan of each batch of oversampled samples.

    Every eighth host sample is a refresh: the snapshot takes the knobs as they glide and the
    supply as it stands, and every part whose coefficients follow something that changed falls
    behind until it takes the snapshot. Planning a batch ticks the glides once per host sample and
    steps the fade once per oversampled sample, and ends the batch where the circuit would change
    under it: where the fade switches the circuit, and at the next refresh if that refresh changes
    a source that a part running through the batch follows. A refresh that changes only what no
    running part follows falls inside the batch and is completed after it.

    Cost: per batch, a few comparisons and one step of the fade per sample while it moves; per
    host sample, one step per knob while any glides. Nothing here allocates. */
class ControlPlan
{
public:
    static constexpr int maxBatchLength = 128;

    /** What one batch runs through, as the engine reads it. */
    struct Batch
    {
        int length = 0;
        Mode circuit = Mode::bridge;   // the circuit that runs it
        /** What a refresh on the batch's first sample changed: the parts that follow any of it
            take the snapshot before they run. */
        ControlSources refreshed;
        /** The sample of the batch's last refresh inside it, or -1. It changes only what no part
            of the batch follows, so the batch runs through it; `completeRefresh` takes the
            supply as it stood there, after the batch. */
        int refreshInside = -1;
        // Per sample: the gliding knobs the movement reads, and the fade's gain.
        std::array<double, maxBatchLength> boiler, draft, modeGain;
    };

    /** For each circuit, everything the parts that run with it follow. */
    using FollowedByCircuit = std::array<ControlSources, modeCount>;

    /** `oversamplingFactor` oversampled samples make a host sample: a power of two. */
    void prepare (double hostRate, int oversamplingFactor, Mode mode) noexcept;

    /** Another factor, at the start of a host sample: the glides, the refreshes' pace and the
        snapshot go on as they were (they count host samples), the fade keeps its 4 ms. */
    void setOversamplingFactor (double hostRate, int oversamplingFactor) noexcept;

    /** Holds the output silent (for a change the engine makes at the silence), or lets it back
        in; while held, `hostSamplesUntilSilent` says how far the silence is. */
    void holdSilent (bool hold) noexcept { modeFade.holdSilent (hold); }
    /** At least one while the fade has not reached silence, 0 once it has. */
    int hostSamplesUntilSilent() const noexcept { return (modeFade.stepsUntilSilent() + hostSampleMask) >> factorShift; }

    /** A host block starts with the knobs at these settings and this mode asked for. The first
        block after `prepare` jumps there and refreshes; returns what that refresh changed. */
    ControlSources startBlock (const ControlGlides::Knobs& knobs, Mode asked, double supplyLevel) noexcept;

    /** The batch from `start`, at most to the sub-block's end, with the supply as it stands
        before the batch's first sample. */
    const Batch& planBatch (int start, int subBlockLength, double supplyLevel, const FollowedByCircuit& followed) noexcept;

    /** Completes the last batch's refresh inside it with the supply as it stood at that sample;
        returns what it changed. */
    ControlSources completeRefresh (double supplyLevel) noexcept { return refresh (supplyLevel); }

    const ControlSnapshot& snapshot() const noexcept { return taken; }
    const ControlGlides& glides() const noexcept { return knobGlides; }
    const ModeFade& fade() const noexcept { return modeFade; }

private:
    /** One host sample: the glides move on; true where a refresh falls. */
    bool tick() noexcept
    {
        knobGlides.tick();
        if (--samplesToRefresh > 0)
            return false;
        samplesToRefresh = voicing::hostSamplesPerRefresh;
        return true;
    }

    ControlSources refresh (double supplyLevel) noexcept;

    /** The knobs may change at the next refresh: they glide, or moved since the last one took
        them. */
    bool knobsMayChange() const noexcept { return knobGlides.areGliding() || stale || knobGlides.values() != taken.knobs; }

    ControlGlides knobGlides;
    ModeFade modeFade;
    ControlSnapshot taken;
    Batch batch;
    int samplesToRefresh = 0;   // host samples until the next refresh, counting the one it falls on
    // Oversampled samples per host sample, as a shift and a mask (the factor is a power of two).
    int factorShift = 2, hostSampleMask = 3;
    bool stale = true;          // the snapshot's knobs were taken at another rate, or never
    bool needsSnap = true;
};

// Inline, so that each of the engine's copies of its loop takes it in: out of line, laying out the
// gliding knobs cost Bridge about 2 % more instructions per sample on played notes.
inline const ControlPlan::Batch& ControlPlan::planBatch (int start, int subBlockLength, double supplyLevel,
                                                   const FollowedByCircuit& followed) noexcept
{
    batch.refreshed = {};
    batch.refreshInside = -1;

    // A host sample starts on the first of its oversampled samples: the glides move there, and
    // the refresh falls there when one is due.
    if ((start & hostSampleMask) == 0 && tick())
        batch.refreshed = refresh (supplyLevel);
    modeFade.step();
    batch.circuit = modeFade.running();

    // The batch ends at the next refresh if that refresh can change what the batch's parts follow:
    // the supply changes at every refresh, the knobs wherever they may have moved.
    const auto followedNow = followed[static_cast<size_t> (batch.circuit)];
    const bool endsAtRefresh = followedNow.contains (ControlSource::supply) || (followedNow.contains (ControlSource::knobs) && knobsMayChange());
    const int nextHostSample = ((start >> factorShift) + 1) << factorShift;
    const int nextRefresh = nextHostSample + (std::max (samplesToRefresh - 1, 0) << factorShift);
    int end = std::min (subBlockLength, start + maxBatchLength);
    if (endsAtRefresh)
        end = std::min (end, nextRefresh);

    // The fade's gain per sample; the batch also ends where the fade reaches silence and switches
    // the circuit.
    batch.modeGain[0] = modeFade.gain();
    if (modeFade.isSettled())
    {
        std::fill (batch.modeGain.begin() + 1, batch.modeGain.begin() + (end - start), modeFade.gain());
    }
    else
    {
        int sample = start + 1;
        for (; sample < end && ! modeFade.switchesOnNextStep(); ++sample)
        {
            modeFade.step();
            batch.modeGain[static_cast<size_t> (sample - start)] = modeFade.gain();
        }
        end = sample;
    }
    batch.length = end - start;

    // The host samples that begin inside the batch tick the glides now, ahead of its samples; the
    // movement reads the gliding boiler and draft per sample.
    double boiler = knobGlides[parameter::boiler], draft = knobGlides[parameter::draft];
    for (int i = 0; i < batch.length; ++i)
    {
        if (i > 0 && ((start + i) & hostSampleMask) == 0)
        {
            if (tick())
                batch.refreshInside = i;
            boiler = knobGlides[parameter::boiler];
            draft = knobGlides[parameter::draft];
        }
        batch.boiler[static_cast<size_t> (i)] = boiler;
        batch.draft[static_cast<size_t> (i)] = draft;
    }
    return batch;
}
