#pragma once

#include "dsp/control/ControlSources.h"
#include "dsp/lanes/CubeRoot.h"
#include "dsp/voicing/Voicing.h"

#include <algorithm>
#include <cmath>

/** The supply: sags under the load of what the circuit puts out, recovers towards its rest
    level, and vents once it overshoots, so that at rest it cycles between 0.98 and 1.02. It
    scales the circuit's drive and, through its cube root, the chuff's rate.

    Cost per oversampled sample: a handful of multiply-adds and one Halley step for the cube
    root while the supply drifts (a full cube root after a jump). */
class Supply
{
public:
    /** What the supply takes from the firebox and the mode: fixed through a batch, so it follows
        the knobs like a part's coefficients. */
    static constexpr ControlSources loadFollows = ControlSource::knobs;

    /** What the supply takes from the firebox and the mode. */
    struct Load
    {
        double perLevel;      // the load's scale, times the level the circuit puts out and the supply
        double sagDepth;      // how far the drive follows the supply
        double fireboxGain;   // the firebox's own push on the drive
    };

    static Load loadFor (double firebox, const voicing::ModeVoicing& mode) noexcept
    {
        return { (firebox * mode.supplyLoadFactor) * recoveryRate, voicing::sagDepth (firebox), voicing::fireboxDriveGain (firebox, mode) };
    }

    void prepare (double oversampledRate) noexcept
    {
        setRate (oversampledRate);
        reset();
    }

    /** Another time step; the state goes on where it stands. */
    void setRate (double oversampledRate) noexcept { period = 1.0 / oversampledRate; }

    void reset() noexcept
    {
        supplyLevel = 1.0;
        cubeRootOfSupply = supplyAtCubeRoot = 1.0;
        ventOpen = false;
    }

    /** One oversampled sample under the load of `peakLevel` (the previous sample's largest
        driven output); returns the drive gain for this sample. */
    double step (double peakLevel, const Load& load) noexcept
    {
        using namespace voicing;
        const double s = supplyLevel;
        double rate = (supplyRest - s) * recoveryRate - load.perLevel * peakLevel * s;
        if (ventOpen)
            rate -= (s - ventTarget) * ventRate;

        supplyLevel = std::max (rate * period + s, supplyFloor);

        // The vent opens once the supply overshoots and closes once it has fallen back, so the
        // supply cycles instead of settling.
        if (ventOpen)
        {
            if (supplyLevel < ventClosesBelow)
                ventOpen = false;
        }
        else if (supplyLevel > ventOpensAbove)
        {
            ventOpen = true;
        }

        return ((supplyLevel - 1.0) * load.sagDepth + 1.0) * load.fireboxGain;
    }

    /** The cube root of the level. The supply usually moves by a tiny fraction per sample; then
        one Halley step from the previous root lands on the new one (its error goes with the cube
        of the start's, under 4e-14 of the root here), for much less than a full cube root and
        with one division on the sample-to-sample chain. A jump takes the full one. */
    double cubeRoot() noexcept
    {
        constexpr double smallMove = 1e-4;
        const double level = std::max (supplyLevel, 0.0);
        cubeRootOfSupply = std::abs (level - supplyAtCubeRoot) > smallMove * supplyAtCubeRoot ? cubeRootOf (level)
                                                                                              : halleyCubeRootStep (cubeRootOfSupply, level);
        supplyAtCubeRoot = level;
        return cubeRootOfSupply;
    }

    double level() const noexcept { return supplyLevel; }
    bool ventIsOpen() const noexcept { return ventOpen; }
    /** Sets the level directly, for tests that start it somewhere else. */
    void setLevel (double newLevel) noexcept { supplyLevel = newLevel; }

private:
    // Divisions are slow: the time constants are kept as rates.
    static constexpr double recoveryRate = 1.0 / voicing::supplyRecoveryTime;
    static constexpr double ventRate = 1.0 / voicing::ventTime;

    double period = 1.0 / 176400.0;   // the oversampled time step
    double supplyLevel = 1.0;
    bool ventOpen = false;
    double cubeRootOfSupply = 1.0;   // cube root of supplyAtCubeRoot
    double supplyAtCubeRoot = 1.0;
};
