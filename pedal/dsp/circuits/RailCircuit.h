#pragma once

#include "dsp/control/ControlSources.h"
#include "dsp/diodes/SeriesDiodeRoots.h"
#include "dsp/filters/FilterRecords.h"
#include "dsp/lanes/Double2.h"
#include "dsp/voicing/Voicing.h"

/** The Rail pair's roots, for inputs up to the second stage's ceiling. */
extern const SeriesDiodeRoots railDiodeRoots;

/** Rail, the two-stage mode. Its first stage runs off-centre, so one half of the wave saturates
    sooner than the other and even harmonics come through; the offset is filtered away before the
    second stage, which saturates evenly up to 4.5 V into a matched pair of diodes. After them the
    top is rounded off, the pressure opens or closes a low-pass, and a gentle shelf adds a little
    bite or takes it away.

    Four parts, like every circuit: the first part (the biased stage), the diodes' drive (the second
    stage), the diodes, what follows them.
    Cost per oversampled sample: six filters, two inline tanh and a diode root from a table. */
class RailCircuit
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
        for (auto* filter : { &lowPass, &tone, &presence })
            filter->clear();
    }

    void reset() noexcept
    {
        lowCut.clear();
        dcBlock.clear();
        for (auto* filter : { &lowPass, &tone, &presence })
            filter->clear();
        diodeState = {};
    }

    /** Its coefficients follow the knobs alone. */
    static constexpr ControlSources follows = ControlSource::knobs;
    void refresh (ControlSources, const ControlSnapshot& at) noexcept { setControls (at[parameter::boiler], at[parameter::pressure]); }

    /** The coefficients for a boiler and a pressure setting. */
    void setControls (double boiler, double pressure) noexcept;

    /** The biased stage's tanh at no input, taken away again so that silence stays exactly
        silent. Taken from the same code as the stage, in the same compiled copy of the loop (the
        AVX2 copy fuses multiply-adds, so its tanh can differ in the last bit); the zero comes
        from a member, because a constant would let the compiler work the tanh out while
        building, without fusing. */
    void takeBiasOffset() noexcept { biasOffset = biasedTanh (Double2 (zeroInput)).first(); }

    Double2 firstPart (Double2 conditioned) noexcept
    {
        const auto cut = lowCut.lowCut (conditioned);
        return dcBlock.lowCut (biasedStage (cut * settings.drive));
    }

    Double2 diodeDrive (Double2 recentred) const noexcept { return tanh (recentred * postGain) * voicing::railPostCeiling; }

    Double2 diodeVoltage (Double2 drive) noexcept { return railDiodeRoots.solve (diodeState, drive); }

    Double2 afterDiodes (Double2, Double2 diode) noexcept
    {
        const auto smoothed = lowPass.process (diode);
        const auto toned = tone.process (smoothed);
        return presence.process (toned) * settings.level;
    }

    /** The biased stage on its own: 0 at 0, between about -0.819 and +0.581. */
    Double2 biasedStage (Double2 driven) const noexcept { return (biasedTanh (driven) - biasOffset) * voicing::railStageScale; }

    const voicing::RailSettings& currentSettings() const noexcept { return settings; }
    const DiodeState& diodes() const noexcept { return diodeState; }

private:
    static Double2 biasedTanh (Double2 driven) noexcept
    {
        return tanh ((driven + voicing::railBias) * (1.0 / voicing::railStageScale));
    }

    double rate = 176400.0;
    voicing::RailSettings settings { 0.0, 0.0, 1.0, 1.0, {}, {}, {}, 1.0 };
    OnePole lowCut, dcBlock;
    double biasOffset = 0.0;
    double zeroInput = 0.0;   // always zero: see takeBiasOffset
    Biquad lowPass, tone, presence;
    DiodeState diodeState;
    double postGain = 1.0 / voicing::railPostCeiling;   // the second stage's drive over its ceiling
};
