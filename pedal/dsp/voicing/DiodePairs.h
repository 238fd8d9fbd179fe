#pragma once

/** Two diodes back to back. Each leaks its own tiny current before it opens (the first for a
    positive voltage across the pair, the second for a negative one); the slope voltage sets how
    sharply they open. */
struct DiodePair
{
    double forwardCurrent;
    double reverseCurrent;
    double slopeVoltage;
};

/** Germanium-like and slightly mismatched, so it clips asymmetrically. */
constexpr DiodePair bridgeDiodes { 2e-7, 2.6e-7, 0.033605 };
/** Silicon-like and matched. */
constexpr DiodePair railDiodes { 2.5e-9, 2.5e-9, 0.0452375 };

/** The diodes built into the feedback form. */
constexpr double feedbackDiodeCurrent = 2.52e-9;
constexpr double feedbackDiodeSlope = 0.0452892;

namespace voicing
{
    /** How each sample's diode voltage is found belongs to the sound: from the previous sample's
        voltage, at most this many Newton steps of at most this size, stopping once a step falls
        below the settled size, and the result held within the limit. So the voltage lags a jump in
        its drive, catching up by at most 0.48 V per oversampled sample. */
    constexpr int diodeNewtonSteps = 6;
    constexpr double diodeStepLimit = 0.08;          // volts
    constexpr double diodeSettledStep = 1e-7;        // volts
    constexpr double diodeVoltageLimit = 0.9;        // volts
}
