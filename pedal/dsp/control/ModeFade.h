#pragma once

#include "CinderhaulParameters.h"
#include "dsp/voicing/Voicing.h"

#include <algorithm>
#include <cmath>

/** A mode change fades the output to silence, switches the circuit there, and fades it back in;
    asked back before the silence, the fade turns round without a switch. The engine can also hold
    the output silent for a change of its own (the oversampling factor): the fade goes down as for
    a mode change and stays at silence until the hold is released. */
class ModeFade
{
public:
    void prepare (double oversampledRate, Mode mode) noexcept
    {
        setRate (oversampledRate);
        holding = false;
        snapTo (mode);
    }

    /** The step for a 4 ms fade at another rate; the gain stays where it is. */
    void setRate (double oversampledRate) noexcept { gainStep = 1.0 / (voicing::modeFadeSeconds * oversampledRate); }

    void snapTo (Mode mode) noexcept
    {
        target = active = mode;
        fadeGain = 1.0;
    }

    void ask (Mode mode) noexcept { target = mode; }

    /** While held, the fade goes to silence and stays there; released, it comes back in. */
    void holdSilent (bool hold) noexcept { holding = hold; }
    bool isHeldSilent() const noexcept { return holding && fadeGain <= 0.0; }
    /** Oversampled steps until a held fade is silent (0 when it is). */
    int stepsUntilSilent() const noexcept { return fadeGain <= 0.0 ? 0 : static_cast<int> (std::ceil (fadeGain / gainStep)); }

    /** One oversampled sample. */
    void step() noexcept
    {
        if (active != target || holding)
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
    bool isSettled() const noexcept { return active == target && fadeGain >= 1.0 && ! holding; }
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
    bool holding = false;
};
