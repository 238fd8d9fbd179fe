#pragma once

#include "dsp/lanes/Double2.h"
#include "dsp/voicing/BiquadDesigners.h"
#include "dsp/voicing/Voicing.h"

#include <algorithm>
#include <cmath>

/** Ship's sway: a slow damped oscillator (2.5 s, damping 0.06) pushed by the difference between a
    fast and a slow follower of the circuit's level, so that a sudden swell rocks it. The
    followers run in every mode; the oscillator only moves while Ship runs, and otherwise waits
    where it stopped.

    Cost per oversampled sample: two follower steps, and in Ship a velocity and a position step
    with the push's tanh carried from sample to sample by its series (a fresh tanh now and then). */
class Sway
{
public:
    void prepare (double oversampledRate, int oversamplingFactor = voicing::voicedOversamplingFactor) noexcept
    {
        setRate (oversampledRate, oversamplingFactor);
        reset();
    }

    /** Another time step; the oscillator and the followers go on where they stand, the followers
        at the same pace in real time. */
    void setRate (double oversampledRate, int oversamplingFactor) noexcept
    {
        using namespace voicing;
        period = 1.0 / oversampledRate;
        const double frequency = twoPi / swayPeriod;   // radians per second
        dampingPerStep = (-2.0 * swayDamping) * frequency * period;
        stiffnessPerStep = frequency * frequency * period;
        fastPerSample = followerCoefficient (fastFollowerCoeff, oversamplingFactor);
        slowPerSample = followerCoefficient (slowFollowerCoeff, oversamplingFactor);
    }

    void reset() noexcept
    {
        velocity = position = 0.0;
        fastLevel = slowLevel = 0.0;
        pushCarried = false;
    }

    /** One oversampled sample of the oscillator; returns its position, within +-1.5. */
    double step() noexcept
    {
        const double push = pushFor ((fastLevel - slowLevel) * voicing::swayPushGain);
        // v + (-2 damping w v - w^2 p + w^2 push) dt, with the constant factors taken together.
        velocity = dampingPerStep * velocity + (stiffnessPerStep * (push - position) + velocity);
        position = std::clamp (velocity * period + position, -voicing::swayLimit, voicing::swayLimit);
        return position;
    }

    /** The followers take this sample's peak level. */
    void follow (double peakLevel) noexcept
    {
        fastLevel = (peakLevel - fastLevel) * fastPerSample + fastLevel;
        slowLevel = (peakLevel - slowLevel) * slowPerSample + slowLevel;
    }

    double currentPosition() const noexcept { return position; }
    double currentVelocity() const noexcept { return velocity; }
    double fastFollower() const noexcept { return fastLevel; }
    double slowFollower() const noexcept { return slowLevel; }
    /** The push the last step took, and the argument whose tanh it is. */
    double currentPush() const noexcept { return pushTanh; }
    double currentPushArgument() const noexcept { return pushArgument; }
    /** Puts the oscillator and the followers somewhere, for tests. */
    void setState (double newPosition, double newVelocity, double fast, double slow) noexcept
    {
        position = newPosition;
        velocity = newVelocity;
        fastLevel = fast;
        slowLevel = slow;
    }

private:
    /** tanh x. The followers mostly move x by a few thousandths per sample, so tanh x is carried
        from sample to sample by its Taylor series in the move d: with T = tanh x and s = 1 - T^2,
        tanh (x + d) = T + s d (1 - T d + (T^2 - 1/3) d^2 + T (2/3 - T^2) d^3 + (2/15 - T^2 + T^4) d^4),
        which for moves up to 1/256 (a larger one takes a fresh tanh) lands within 4e-16 of
        tanh (x + d): what it leaves out is about 0.05 d^6. Now and then a fresh tanh bounds the
        drift. */
    double pushFor (double x) noexcept
    {
        constexpr double largestCarriedMove = 1.0 / 256.0;
        constexpr int stepsBetweenFreshValues = 4096;
        const double d = x - pushArgument;
        if (pushCarried && std::abs (d) <= largestCarriedMove && ++stepsSinceFreshValue < stepsBetweenFreshValues)
        {
            const double t = pushTanh, tt = t * t;
            const double series = d * (d * (d * (d * ((tt - 1.0) * tt + 2.0 / 15.0) + t * (2.0 / 3.0 - tt)) + (tt - 1.0 / 3.0)) - t) + 1.0;
            pushTanh = ((1.0 - tt) * d) * series + t;
        }
        else
        {
            pushTanh = tanh (Double2 (x)).first();
            stepsSinceFreshValue = 0;
        }
        pushArgument = x;
        pushCarried = true;
        return pushTanh;
    }

    double period = 1.0 / 176400.0;
    double dampingPerStep = 0.0, stiffnessPerStep = 0.0;   // -2 damping w dt and w^2 dt
    double fastPerSample = voicing::fastFollowerCoeff, slowPerSample = voicing::slowFollowerCoeff;   // the followers' coefficients
    double position = 0.0, velocity = 0.0;
    double fastLevel = 0.0, slowLevel = 0.0;
    double pushArgument = 0.0, pushTanh = 0.0;   // the push's last argument x and tanh x
    bool pushCarried = false;
    int stepsSinceFreshValue = 0;
};
