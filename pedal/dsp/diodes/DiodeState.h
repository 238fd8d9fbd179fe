#pragma once

#include <array>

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
