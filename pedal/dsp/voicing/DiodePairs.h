#pragma once

#include <array>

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

/** What a diode pair's solver keeps between samples: the voltage it found on each channel, and
    e^(V/n) and e^(-V/n) there, so the next solve can start without an exp. One state serves one
    pair. */
struct DiodeState
{
    std::array<double, 2> voltage {};
    std::array<double, 2> grow {}, shrink {};   // e^(V/n) and e^(-V/n), if carried
    bool carried = false;
    int solvesSinceExp = 0;                     // a fresh exp now and then bounds the carried values' drift
    unsigned stepByStepSolves = 0;              // where a table could not stand in, since the last reset
};
