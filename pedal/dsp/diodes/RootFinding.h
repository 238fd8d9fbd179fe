#pragma once

#include <cmath>

/** The root of a rising function inside a bracket that holds it, by Newton's steps from
    `start`, halving the bracket wherever a step would leave it; done once a step is below
    `smallStep` (quadratic convergence leaves the next one negligible). For building tables. */
template <typename Miss, typename Slope>
double landOnRoot (Miss miss, Slope slope, double low, double high, double start, double smallStep)
{
    double x = start;
    for (int step = 0; step < 200; ++step)
    {
        const double missHere = miss (x);
        (missHere < 0.0 ? low : high) = x;
        const double next = x - missHere / slope (x);
        if (std::abs (next - x) < smallStep)
            return next;
        x = next > low && next < high ? next : 0.5 * (low + high);
    }
    return x;
}
