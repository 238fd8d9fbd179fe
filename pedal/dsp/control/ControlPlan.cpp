#include "dsp/control/ControlPlan.h"

#include <algorithm>

void ControlPlan::prepare (double hostRate, int oversamplingFactor, Mode mode) noexcept
{
    knobGlides.prepare (hostRate);
    modeFade.prepare (hostRate * oversamplingFactor, mode);
    setOversamplingFactor (hostRate, oversamplingFactor);
    samplesToRefresh = 0;   // the first host sample refreshes
    stale = true;           // the rate may have changed
    needsSnap = true;
}

void ControlPlan::setOversamplingFactor (double hostRate, int oversamplingFactor) noexcept
{
    jassert (oversamplingFactor > 0 && (oversamplingFactor & (oversamplingFactor - 1)) == 0);
    modeFade.setRate (hostRate * oversamplingFactor);
    factorShift = 0;
    while ((1 << factorShift) < oversamplingFactor)
        ++factorShift;
    hostSampleMask = oversamplingFactor - 1;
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
