#pragma once

#include "dsp/lanes/Double2.h"
#include "dsp/lanes/WideLanes.h"
#include "dsp/voicing/Voicing.h"

#include <array>

/** A bank of narrow band-passes run side by side on one excitation, summed with a weight each.

    An entry needs only three coefficients, since its middle feed-forward term is zero and its
    last is the first one negated:  y = b0 x + s1;  s1 = s2 - a1 y;  s2 = -b0 x - a2 y.
    Coefficients and weights are the same in both channels; every value is stored per channel,
    entry after entry ([entry][channel]), so two entries fill one 256-bit register.

    Each entry runs divided through by its b0: Y = x + S1;  S1 = S2 - a1 Y;  S2 = -x - a2 Y, with
    Y = y / b0 and states S = s / b0, and adds g Y to the sum with its gain g = w b0. That is the
    same weighted output with one multiplication less per entry and sample (every entry drives
    its recursion with the same x), and rounds a little differently, within a few ulps.

    Cost: the entries are independent. Where AVX2 and FMA are there (checked once at
    construction), two entries share a 256-bit register and every entry runs in one pass through
    the block, its states held in registers, so each sample's steps of the different entries
    overlap; elsewhere the block runs entry by entry, one entry in two lanes. The
    fused form rounds once where the plain form rounds twice: the two paths agree to within a few
    ulps of the sum, far below anything audible. */
struct ResonatorBank
{
    static constexpr int maxEntries = voicing::maxResonances;

    ResonatorBank() noexcept;

    /** Entries from `count` on are zeroed (they add nothing) and states are left alone. */
    void setCount (int count) noexcept;
    void setEntry (int index, double b0, double a1, double a2, double weight) noexcept;
    void clear() noexcept;

    /** Tunes the bank to a mode's resonances at an oversampled rate, and silences it: the old
        mode's ringing stops here. */
    void build (Mode mode, double oversampledRate) noexcept;
    /** Leaves the bank unbuilt, so that it is built again before it next runs. */
    void forget() noexcept
    {
        builtFor = -1;
        clear();
    }
    bool isBuiltFor (Mode mode) const noexcept { return builtFor == static_cast<int> (mode); }
    const voicing::ResonatorLayout& currentLayout() const noexcept { return layout; }

    /** Runs every entry on `length` samples of `drive` (a channel per lane) and writes each
        sample's weighted sum to `sums`. */
    void process (const Double2* drive, Double2* sums, int length) noexcept
    {
        if (useWideLanes)
            processWide (drive, sums, length);
        else
            processNarrow (drive, sums, length);
    }

    int count = 0;
    bool useWideLanes = false;   // AVX2 and FMA are there; the tests switch it off to check the other path
    alignas (32) std::array<double, 2 * maxEntries> gain {}, a1 {}, a2 {}, s1 {}, s2 {};   // gain = w b0; s1, s2 over b0

private:
    voicing::ResonatorLayout layout;
    int builtFor = -1;   // the mode the bank is tuned to; -1: none

    void processNarrow (const Double2* drive, Double2* sums, int length) noexcept;
    void processWide (const Double2* drive, Double2* sums, int length) noexcept;
};
