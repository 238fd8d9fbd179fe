#pragma once

#include "Double2.h"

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

/** Both solvers work on both channels at once: each channel warm-starts from its previous
    voltage in `state`, takes at most six Newton steps of at most 0.08 V, stops once its own step
    falls below 1e-7 V (the other channel may go on), and keeps its result within +-0.9 V. The
    results are stored back in `state`. Cost: up to six two-lane exp calls. */

/** A diode pair to ground driven through a series resistor; returns the voltage across the pair,
    which solves (input - V) / R = Ia e^(V/n) - Ib e^(-V/n). */
Double2 solveSeriesDiodes (std::array<double, 2>& state, Double2 input, double seriesResistance,
                           const DiodePair& pair) noexcept;

/** A current injected into a resistor in parallel with the pair (an amplifier's feedback network);
    returns the voltage across the network, which solves Is e^(V/n) - Is e^(-V/n) + V / Rf = i. */
Double2 solveFeedbackDiodes (std::array<double, 2>& state, Double2 current, double feedbackResistance) noexcept;
