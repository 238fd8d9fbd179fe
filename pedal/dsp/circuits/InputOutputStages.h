#pragma once

#include "dsp/control/ControlSources.h"
#include "dsp/filters/FilterRecords.h"
#include "dsp/lanes/Double2.h"
#include "dsp/voicing/BiquadDesigners.h"
#include "dsp/voicing/Voicing.h"

/** What every sample goes through first, in every mode: a 12 Hz low cut and an 18 kHz low-pass.
    Its output is what the circuits take, and the clean signal the output stage blends back. */
class InputConditioning
{
public:
    void prepare (double oversampledRate) noexcept
    {
        setRate (oversampledRate);
        reset();
    }

    /** The corners at another rate; both filters go on from where they stand, since a one-pole's
        state is its output level whatever the rate. */
    void setRate (double oversampledRate) noexcept
    {
        dcBlock.setCorner (voicing::inputDcCorner, oversampledRate);
        lowPass.setCorner (voicing::inputLowPassCorner, oversampledRate);
    }

    void reset() noexcept
    {
        dcBlock.clear();
        lowPass.clear();
    }

    Double2 process (Double2 x) noexcept { return lowPass.lowPass (dcBlock.lowCut (x)); }

private:
    OnePole dcBlock, lowPass;
};

/** What every sample goes through last: the circuit and its resonances smoothed at 15 kHz, the
    clean signal blended back in by the draft, a 15 Hz low cut, the volume and the mode fade; then
    Ship's stereo spread and the limit. */
class OutputStage
{
public:
    void prepare (double oversampledRate) noexcept
    {
        setRate (oversampledRate);
        reset();
    }

    /** The filters at another rate: the low cut goes on from the level it holds (so the DC it has
        taken out stays out), the low-pass starts from rest, since a biquad's states mean
        something else under other coefficients. */
    void setRate (double oversampledRate) noexcept
    {
        dcBlock.setCorner (voicing::outputDcCorner, oversampledRate);
        lowPass.setCoefficients (designLowPass (oversampledRate, voicing::outputLowPassCorner, voicing::outputLowPassQ));
        lowPass.clear();
    }

    void reset() noexcept
    {
        dcBlock.clear();
        lowPass.clear();
    }

    /** Its gains follow the draft and the volume. */
    static constexpr ControlSources follows = ControlSource::knobs;
    void refresh (ControlSources, const ControlSnapshot& at) noexcept { gains = voicing::outputGains (at[parameter::draft], at[parameter::volume]); }

    Double2 process (Double2 circuitAndRing, Double2 conditioned, double modeGain) noexcept
    {
        const auto smoothed = lowPass.process (circuitAndRing);
        const auto blended = conditioned * gains.blend + smoothed;
        return (dcBlock.lowCut (blended) * gains.volume) * modeGain;
    }

    /** Ship's sway tips the balance: the first channel down as the second comes up. */
    static Double2 spread (Double2 out, double sway) noexcept
    {
        return out * Double2 (1.0 - voicing::swaySpread * sway, voicing::swaySpread * sway + 1.0);
    }

    static Double2 limit (Double2 out) noexcept { return clamp (out, -voicing::outputLimit, voicing::outputLimit); }

    const voicing::OutputGains& currentGains() const noexcept { return gains; }

private:
    voicing::OutputGains gains { 0.0, 1.0 };
    Biquad lowPass;
    OnePole dcBlock;
};
