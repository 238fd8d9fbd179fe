#pragma once

#include "dsp/voicing/Voicing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The five knobs as the engine hears them: each glides to a new setting over its own time
    (counted in host samples), and every eighth host sample the coefficients are due to follow.
    It also remembers where the knobs stood at the last refresh, so that a refresh with the knobs
    at rest can skip everything that follows only them.

    Cost: nothing per host sample while the knobs rest; one step per knob while any glides. */
class ControlGlides
{
public:
    using Knobs = std::array<float, parameter::knobCount>;

    void prepare (double hostRate) noexcept
    {
        for (size_t knob = 0; knob < smoothers.size(); ++knob)
            smoothers[knob].reset (hostRate, voicing::glideSeconds[knob]);
        countdown = 0;   // the first host sample refreshes
        stale = true;    // the rate may have changed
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

    /** One host sample; true where the coefficients are due for a refresh. */
    bool tick() noexcept
    {
        --countdown;
        if (gliding)
            for (size_t knob = 0; knob < smoothers.size(); ++knob)
                current[knob] = smoothers[knob].getNextValue();
        if (countdown > 0)
            return false;
        countdown = voicing::hostSamplesPerRefresh;
        return true;
    }

    float operator[] (parameter::Index knob) const noexcept { return current[static_cast<size_t> (knob)]; }
    const Knobs& values() const noexcept { return current; }

    /** A glide was under way when the block started. */
    bool areGliding() const noexcept { return gliding; }
    /** Host samples until the next refresh is due (0 or less: on the next one). */
    int samplesToRefresh() const noexcept { return countdown; }

    /** The knobs stand where the last refresh took them, so a refresh would only repeat it. */
    bool restSinceLastRefresh() const noexcept { return current == atLastRefresh && ! stale; }
    void markRefreshed() noexcept
    {
        atLastRefresh = current;
        stale = false;
    }

private:
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, parameter::knobCount> smoothers;
    Knobs current {};
    Knobs atLastRefresh {};
    int countdown = 0;
    bool gliding = false;
    bool stale = true;
};

/** A mode change fades the output to silence, switches the circuit there, and fades it back in;
    asked back before the silence, the fade turns round without a switch. */
class ModeFade
{
public:
    void prepare (double oversampledRate, Mode mode) noexcept
    {
        gainStep = 1.0 / (voicing::modeFadeSeconds * oversampledRate);
        snapTo (mode);
    }

    void snapTo (Mode mode) noexcept
    {
        target = active = mode;
        fadeGain = 1.0;
    }

    void ask (Mode mode) noexcept { target = mode; }

    /** One oversampled sample. */
    void step() noexcept
    {
        if (active != target)
        {
            fadeGain -= gainStep;
            if (fadeGain <= 0.0)
            {
                // Silent now: the new circuit takes over from this sample on.
                fadeGain = 0.0;
                active = target;
            }
        }
        else if (fadeGain < 1.0)
        {
            fadeGain = std::min (fadeGain + gainStep, 1.0);
        }
    }

    /** No fade under way: the output runs at full gain in the circuit asked for. */
    bool isSettled() const noexcept { return active == target && fadeGain >= 1.0; }
    /** The next step reaches silence and switches the circuit. */
    bool switchesOnNextStep() const noexcept { return active != target && fadeGain - gainStep <= 0.0; }

    Mode running() const noexcept { return active; }
    Mode asked() const noexcept { return target; }
    double gain() const noexcept { return fadeGain; }
    double stepSize() const noexcept { return gainStep; }

private:
    Mode active = Mode::bridge, target = Mode::bridge;
    double fadeGain = 1.0;
    double gainStep = 0.01;
};
