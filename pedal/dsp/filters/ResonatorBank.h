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

    Cost: the entries are independent. With wide lanes (AVX2 and FMA), two entries share a 256-bit
    register and every entry runs in one pass through the block, its states held in registers, so
    each sample's steps of the different entries overlap; with narrow ones the block runs entry by
    entry, one entry in two lanes. The fused form rounds once where the plain form rounds twice:
    the two paths agree to within a few ulps of the sum, far below anything audible. */
class ResonatorBank
{
public:
    static constexpr int maxEntries = voicing::maxResonances;

    /** Tunes the bank to a layout's entries and silences it: whatever rang before stops here. */
    void build (const voicing::ResonatorLayout& layout) noexcept;
    /** Silences every entry. */
    void clear() noexcept;

    /** Runs every entry on `length` samples of `drive` (a channel per lane) and writes each
        sample's weighted sum to `sums`. */
    void process (const Double2* drive, Double2* sums, int length, LaneWidth lanes) noexcept
    {
        if (lanes == LaneWidth::wide)
            processWide (drive, sums, length);
        else
            processNarrow (drive, sums, length);
    }

    int count() const noexcept { return entryCount; }
    /** The sum of the squares of the entries' states: how much is still ringing. */
    double ringingEnergy() const noexcept;

private:
    struct WidePath;   // the wide path's helpers (ResonatorBank.cpp)

    void processNarrow (const Double2* drive, Double2* sums, int length) noexcept;
    void processWide (const Double2* drive, Double2* sums, int length) noexcept;

    int entryCount = 0;
    // Entries past the count are zero, so they add nothing where the wide path runs them in pairs.
    alignas (32) std::array<double, 2 * maxEntries> gain {}, a1 {}, a2 {}, s1 {}, s2 {};   // gain = w b0; s1, s2 over b0
};
