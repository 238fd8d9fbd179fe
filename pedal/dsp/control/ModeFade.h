#pragma once

#include "CinderhaulParameters.h"
#include "dsp/voicing/Voicing.h"

#include <algorithm>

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
