#pragma once

#include "dsp/control/ControlSources.h"
#include "dsp/diodes/FeedbackDiodeRoots.h"
#include "dsp/filters/FilterRecords.h"
#include "dsp/lanes/Double2.h"
#include "dsp/voicing/Voicing.h"

/** The feedback pair's roots, for every feedback resistance the boiler sets. */
extern const FeedbackDiodeRoots shipDiodeRoots;

/** Ship, the feedback mode. Only what lies above about 700 Hz is driven: it becomes a current
    into the stage's feedback, where a resistor the boiler sets, a small capacitor and the diode
    pair take it, and the voltage they need to do so is added to the untouched input. So the gain
    rises with the boiler while the diodes hold the added part to about half a volt, and the lows
    pass clean. The pressure moves a low-pass, and the rumble below 40 Hz is taken out.

    Four parts: the input filters, the diodes' drive (the current), the diodes, what follows them. Cost per
    oversampled sample: five filters and a diode root from a table with one Newton step. */
class ShipCircuit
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
        highPass.clear();
    }

    void reset() noexcept
    {
        for (auto* filter : { &lowCut, &rcFilter, &tone })
            filter->clear();
        highPass.clear();
        diodeState = {};
    }

    /** Its coefficients follow the knobs alone. */
    static constexpr ControlSources follows = ControlSource::knobs;
    void refresh (ControlSources, const ControlSnapshot& at) noexcept { setControls (at[parameter::boiler], at[parameter::pressure]); }

    /** The coefficients for a boiler and a pressure setting. */
    void setControls (double boiler, double pressure) noexcept;

    Double2 firstPart (Double2 conditioned) noexcept { return rcFilter.lowPass (lowCut.lowCut (conditioned)); }

    Double2 diodeDrive (Double2 bridged) const noexcept { return bridged * (1.0 / voicing::shipInputResistance); }

    Double2 diodeVoltage (Double2 current) noexcept { return shipDiodeRoots.solve (diodeState, current, feedbackNetwork); }

    Double2 afterDiodes (Double2 conditioned, Double2 feedback) noexcept
    {
        // The stage puts out its input plus the voltage across the feedback network.
        const auto toned = tone.lowPass (feedback + conditioned);
        return highPass.process (toned) * settings.level;
    }

    /** One sample through all four parts. */
    Double2 process (Double2 conditioned) noexcept
    {
        return afterDiodes (conditioned, diodeVoltage (diodeDrive (firstPart (conditioned))));
    }

    const voicing::ShipSettings& currentSettings() const noexcept { return settings; }
    const OnePole& rcLowPass() const noexcept { return rcFilter; }
    const OnePole& toneLowPass() const noexcept { return tone; }
    const DiodeState& diodes() const noexcept { return diodeState; }

private:
    double rate = 176400.0;
    voicing::ShipSettings settings { 0.0, 51000.0, 0.0, 0.0, {}, 1.0 };
    OnePole lowCut, rcFilter, tone;
    Biquad highPass;
    DiodeState diodeState;
    FeedbackDiodeRoots::Resistance feedbackNetwork;   // the resistance as the root table needs it
};
