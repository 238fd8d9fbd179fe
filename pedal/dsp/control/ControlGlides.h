#pragma once

#include "dsp/voicing/Voicing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The five knobs as the engine hears them: each glides to a new setting over its own time,
    counted in host samples. The control plan ticks them, once per host sample.

    Cost: nothing per host sample while the knobs rest; one step per knob while any glides. */
class ControlGlides
{
public:
    using Knobs = std::array<float, parameter::knobCount>;

    void prepare (double hostRate) noexcept
    {
        for (size_t knob = 0; knob < smoothers.size(); ++knob)
            smoothers[knob].reset (hostRate, voicing::glideSeconds[knob]);
    }

    /** The knobs jump to these settings (the first block after prepare). */
    void snapTo (const Knobs& settings) noexcept
    {
        for (size_t knob = 0; knob < smoothers.size(); ++knob)
            smoothers[knob].setCurrentAndTargetValue (settings[knob]);
        current = settings;
        gliding = false;
    }

    /** The knobs glide towards these settings; a glide restarts only for a knob whose setting
        changed. */
    void glideTo (const Knobs& settings) noexcept
    {
        gliding = false;
        for (size_t knob = 0; knob < smoothers.size(); ++knob)
        {
            smoothers[knob].setTargetValue (settings[knob]);
            gliding = gliding || smoothers[knob].isSmoothing();
        }
    }

    /** One host sample. */
    void tick() noexcept
    {
        if (gliding)
            for (size_t knob = 0; knob < smoothers.size(); ++knob)
                current[knob] = smoothers[knob].getNextValue();
    }

    float operator[] (parameter::Index knob) const noexcept { return current[static_cast<size_t> (knob)]; }
    const Knobs& values() const noexcept { return current; }

    /** A glide was under way when the block started. */
    bool areGliding() const noexcept { return gliding; }

private:
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, parameter::knobCount> smoothers;
    Knobs current {};
    bool gliding = false;
};
