#pragma once

#include "dsp/control/ControlSources.h"
#include "dsp/diodes/SeriesDiodeRoots.h"
#include "dsp/filters/FilterRecords.h"
#include "dsp/lanes/Double2.h"
#include "dsp/voicing/Voicing.h"

/** The Bridge pair's roots, for inputs up to the soft clip's highest ceiling. */
extern const SeriesDiodeRoots bridgeDiodeRoots;

/** Bridge, the mid-heavy mode. The lows are thinned and 1 kHz pushed hard before the gain, which
    climbs steeply with the boiler and is smoothed off at the top; a tanh then rounds the peaks
    under a ceiling that the firebox pulls down and a sagging supply lowers further, and two
    unmatched diodes clip what is left, a little harder on one side. Some of the clean signal comes
    back after the diodes, less the more the boiler drives, and the pressure tilts the treble.

    Like every circuit it runs both channels at once, in four parts that the engine overlaps on
    four samples: the first part (here the filters and the drive), the diodes' drive (the soft
    clip), the diodes, and what follows them. Cost per oversampled
    sample: five biquads and one-poles, an inline tanh and a diode root from a table. */
class BridgeCircuit
{
public:
    void prepare (double oversampledRate) noexcept
    {
        rate = oversampledRate;
        reset();
    }

    /** Runs at another rate from its next refresh on, which must come before it runs again. The
        one-poles and the diodes go on from where they stand (their states are voltages, the
        same at any rate); the biquads start from rest. */
    void setRate (double oversampledRate) noexcept
    {
        rate = oversampledRate;
        for (auto* filter : { &lowShelf, &midPeak, &lowPass, &tone })
            filter->clear();
    }

    void reset() noexcept
    {
        lowCut.clear();
        for (auto* filter : { &lowShelf, &midPeak, &lowPass, &tone })
            filter->clear();
        diodeState = {};
    }

    /** Its filters and drive follow the knobs; the clip ceiling follows the firebox and the supply. */
    static constexpr ControlSources follows = ControlSource::knobs | ControlSource::supply;
    /** Works out again what follows the sources that changed, from the snapshot. */
    void refresh (ControlSources changed, const ControlSnapshot& at) noexcept
    {
        if (changed.contains (ControlSource::knobs))
            setControls (at[parameter::boiler], at[parameter::pressure]);
        setClipCeiling (at[parameter::firebox], at.supplyLevel);
    }

    /** The coefficients for a boiler and a pressure setting. */
    void setControls (double boiler, double pressure) noexcept;
    /** The soft clip's ceiling for a firebox setting and the supply's level now. */
    void setClipCeiling (double firebox, double supplyLevel) noexcept
    {
        clipLevel = voicing::bridgeClipCeiling (firebox, supplyLevel);
        clipInverse = 1.0 / clipLevel;
    }

    Double2 firstPart (Double2 conditioned) noexcept
    {
        const auto cut = lowCut.lowCut (conditioned);
        const auto shelved = lowShelf.process (cut);
        const auto peaked = midPeak.process (shelved);
        return lowPass.process (peaked * settings.drive);
    }

    Double2 diodeDrive (Double2 driven) const noexcept { return tanh (driven * clipInverse) * clipLevel; }

    Double2 diodeVoltage (Double2 softClipped) noexcept { return bridgeDiodeRoots.solve (diodeState, softClipped); }

    Double2 afterDiodes (Double2 conditioned, Double2 diode) noexcept
    {
        const auto blended = conditioned * settings.dryMix + diode * voicing::bridgeDiodeGain;
        return tone.process (blended) * settings.level;
    }

    const voicing::BridgeSettings& currentSettings() const noexcept { return settings; }
    double clipCeiling() const noexcept { return clipLevel; }
    const DiodeState& diodes() const noexcept { return diodeState; }

private:
    double rate = 176400.0;
    voicing::BridgeSettings settings { 0.0, {}, {}, {}, {}, 1.0, 1.0, 1.0 };
    OnePole lowCut;
    Biquad lowShelf, midPeak, lowPass, tone;
    DiodeState diodeState;
    double clipLevel = 9.0;
    double clipInverse = 1.0 / 9.0;   // divisions are slow: the soft clip multiplies by this
};
