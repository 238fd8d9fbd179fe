#pragma once

#include <array>

/** An anti-parallel diode pair: saturation currents of the diode conducting for positive and for
    negative voltage, and the slope voltage (emission coefficient times thermal voltage). */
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

/** Both solvers warm-start from the channel's previous voltage, take at most six Newton steps of
    at most 0.08 V each, stop once a step falls below 1e-7 V, and keep the result within +-0.9 V.
    The result is stored back in state[channel]. Cost: up to six exp calls. */

/** A diode pair to ground driven through a series resistor; returns the voltage across the pair,
    which solves (input - V) / R = Ia e^(V/n) - Ib e^(-V/n). */
double solveSeriesDiodes (std::array<double, 2>& state, int channel, double input, double seriesResistance,
                          const DiodePair& pair) noexcept;

/** A current injected into a resistor in parallel with the pair (an amplifier's feedback network);
    returns the voltage across the network, which solves Is e^(V/n) - Is e^(-V/n) + V / Rf = i. */
double solveFeedbackDiodes (std::array<double, 2>& state, int channel, double current,
                            double feedbackResistance) noexcept;
