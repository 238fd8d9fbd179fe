#include "dsp/control/ControlPlan.h"

#include <algorithm>

void ControlPlan::prepare (double hostRate, double oversampledRate, Mode mode) noexcept
{
    knobGlides.prepare (hostRate);
    modeFade.prepare (oversampledRate, mode);
    samplesToRefresh = 0;   // the first host sample refreshes
    stale = true;           // the rate may have changed
    needsSnap = true;
}

ControlSources ControlPlan::startBlock (const ControlGlides::Knobs& knobs, Mode asked, double supplyLevel) noexcept
{
    modeFade.ask (asked);
    if (needsSnap)
    {
        // The first block after prepare starts where the parameters stand: no glide, no fade.
        knobGlides.snapTo (knobs);
        modeFade.snapTo (asked);
        needsSnap = false;
        return refresh (supplyLevel);
    }
    knobGlides.glideTo (knobs);
    return {};
}

ControlSources ControlPlan::refresh (double supplyLevel) noexcept
{
    ControlSources changed = ControlSource::supply;
    taken.supplyLevel = supplyLevel;
    // The knobs are taken only where they moved: everything that follows only them stays.
    if (stale || knobGlides.values() != taken.knobs)
    {
        taken.knobs = knobGlides.values();
        stale = false;
        changed = changed | ControlSource::knobs;
    }
    return changed;
}

const ControlPlan::Batch& ControlPlan::planBatch (int start, int subBlockLength, double supplyLevel,
                                                   const FollowedByCircuit& followed) noexcept
{
    constexpr int factor = voicing::oversamplingFactor;
    batch.refreshed = {};
    batch.refreshInside = -1;

    // A host sample starts on the first of its oversampled samples: the glides move there, and
    // the refresh falls there when one is due.
    if (start % factor == 0 && tick())
        batch.refreshed = refresh (supplyLevel);
    modeFade.step();
    batch.circuit = modeFade.running();

    // The batch ends at the next refresh if that refresh can change what the batch's parts follow:
    // the supply changes at every refresh, the knobs wherever they may have moved.
    const ControlSources changingNext = knobsMayChange() ? ControlSource::knobs | ControlSource::supply : ControlSource::supply;
    const bool endsAtRefresh = (changingNext & followed[static_cast<size_t> (batch.circuit)]).any();
    const int nextHostSample = (start / factor + 1) * factor;
    const int nextRefresh = nextHostSample + factor * std::max (samplesToRefresh - 1, 0);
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
        if (i > 0 && (start + i) % factor == 0)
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
