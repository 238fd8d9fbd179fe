#pragma once

#include "CinderhaulParameters.h"

#include <array>
#include <cstddef>

/** What a part's coefficients can follow. Each part that has coefficients declares the sources it
    follows (`follows`); the control plan ends a batch at a refresh wherever that refresh changes a
    source some running part follows, and a part that is not running takes what changed when it
    next runs. A coefficient that starts to follow a new source adds it here, to the snapshot and
    to the refresh (ControlPlan), and nowhere in the engine's scheduling. */
enum class ControlSource : unsigned
{
    knobs = 1u << 0,    // the glides, as they stand at a refresh
    supply = 1u << 1,   // the supply's level, which moves on every sample
};

/** A set of control sources. */
class ControlSources
{
public:
    constexpr ControlSources() noexcept = default;
    constexpr ControlSources (ControlSource source) noexcept : bits (static_cast<unsigned> (source)) {}

    constexpr bool any() const noexcept { return bits != 0; }
    constexpr bool contains (ControlSource source) const noexcept { return (bits & static_cast<unsigned> (source)) != 0; }

    friend constexpr ControlSources operator| (ControlSources a, ControlSources b) noexcept { return fromBits (a.bits | b.bits); }
    friend constexpr ControlSources operator& (ControlSources a, ControlSources b) noexcept { return fromBits (a.bits & b.bits); }
    friend constexpr bool operator== (ControlSources a, ControlSources b) noexcept { return a.bits == b.bits; }
    friend constexpr bool operator!= (ControlSources a, ControlSources b) noexcept { return a.bits != b.bits; }

private:
    static constexpr ControlSources fromBits (unsigned newBits) noexcept
    {
        ControlSources sources;
        sources.bits = newBits;
        return sources;
    }

    unsigned bits = 0;
};

constexpr ControlSources operator| (ControlSource a, ControlSource b) noexcept { return ControlSources (a) | ControlSources (b); }

/** Every source as it stood at the last refresh: what a part's coefficients are worked out from. */
struct ControlSnapshot
{
    std::array<float, parameter::knobCount> knobs {};
    double supplyLevel = 1.0;

    double operator[] (parameter::Index knob) const noexcept { return static_cast<double> (knobs[static_cast<size_t> (knob)]); }
};
