#pragma once

#include "CinderhaulParameters.h"
#include "dsp/voicing/BiquadDesigners.h"
#include "dsp/voicing/ResonatorTunings.h"

#include <algorithm>
#include <array>
#include <cmath>

/** How the pedal sounds, as plain data and functions: its fixed constants, what each knob does to
    each circuit's coefficients, and what each mode changes. The shipped engine and the reference
    engine both read this, so a change to the voicing is made here once; what they do not share is
    the per-sample arithmetic, which each writes its own way. */
namespace voicing
{
    // The frame. The whole path runs at one of these multiples of the host rate, the first
    // unless asked otherwise; the sound was voiced at it.
    constexpr std::array<int, 4> oversamplingFactors { 4, 8, 16, 32 };
    constexpr int voicedOversamplingFactor = oversamplingFactors[0];
    constexpr bool offersOversamplingFactor (int factor) noexcept
    {
        for (const int offered : oversamplingFactors)
            if (factor == offered)
                return true;
        return false;
    }
    constexpr int minimumBlockSize = 16;
    // Longer host blocks run in pieces of this many samples, so a host that announces an absurd
    // block size costs the oversampler no more than this.
    constexpr int maximumBlockSize = 8192;
    // Below the lowest rate the output stage's 15 kHz low-pass lies too close to the top of the
    // oversampled band (past it below 7.5 kHz, where its design turns unstable); a rate that is
    // not a positive number gives no time step at all. The highest is the highest any audio
    // interface runs at; far beyond it the glides would count more host samples than an int holds.
    // At any other rate the audio passes untouched.
    constexpr double lowestSupportedRate = 8000.0, highestSupportedRate = 768000.0;
    constexpr int hostSamplesPerRefresh = 8;   // the coefficients follow the glides this often
    constexpr double modeFadeSeconds = 0.004;  // each half of a mode change
    constexpr double outputLimit = 8.0;

    /** How long each knob takes to glide to a new setting, boiler to volume, in seconds. */
    constexpr std::array<double, parameter::knobCount> glideSeconds { 0.04, 0.04, 0.06, 0.04, 0.03 };

    // Input conditioning and output stage.
    constexpr double inputDcCorner = 12.0, inputLowPassCorner = 18000.0;
    constexpr double outputDcCorner = 15.0, outputLowPassCorner = 15000.0, outputLowPassQ = 0.6;
    constexpr double swaySpread = 0.3;   // how far Ship's sway tips the stereo balance

    // Every series diode pair is driven through this resistor.
    constexpr double diodeSeriesResistance = 1000.0;

    // Bridge: the clean signal and the diodes' voltage (times this) are summed after the clipper.
    constexpr double bridgeDiodeGain = 1.15;

    // Rail's first stage is biased, so its half-waves clip differently; the second clips at 4.5.
    constexpr double railBias = 0.12, railStageScale = 0.7, railPostCeiling = 4.5;

    // Ship: the input current flows through 4.7 kOhm into the feedback network, bridged by 51 pF.
    constexpr double shipInputResistance = 4700.0, shipFeedbackCapacitance = 5.1e-11;

    // The supply recovers towards its rest level, sags under load and vents past its overshoot.
    constexpr double supplyRest = 1.04, supplyRecoveryTime = 0.14, ventTime = 0.03;
    constexpr double supplyFloor = 0.02, ventOpensAbove = 1.02, ventClosesBelow = 0.98, ventTarget = 0.9;

    /** How far the supply's sag reaches the drive: in full from a firebox of 0.1 on, not at all
        at 0. */
    constexpr double sagDepthPerFirebox = 10.0;
    inline double sagDepth (double firebox) noexcept { return std::min (sagDepthPerFirebox * firebox, 1.0); }

    // The chuff: two decaying pulses per cycle, the second 0.37 of a cycle after the first, at a
    // rate that goes with the cube root of the supply. At rest it is the rate at which a train at
    // 26.8 m/s passes the joints of rails 9.14 m long (the rails that ring in Rail).
    constexpr double chuffPulseDecaySeconds = 0.018, secondPulseOffset = 0.37, secondPulseLevel = 0.6;
    constexpr double railLength = 9.14, trainSpeed = 26.8;
    constexpr double chuffRateAtRest = trainSpeed / railLength;

    /** How deep the chuff gates Rail's resonances: the draft takes the gate from a fifth of the
        ring (draft 0) to all of it (draft 1). */
    constexpr double chuffGateAtNoDraft = 0.2, chuffGatePerDraft = 0.8;
    inline double chuffGateDepth (double draft) noexcept { return draft * chuffGatePerDraft + chuffGateAtNoDraft; }

    // The sway and the level followers that push it (their coefficients are per oversampled
    // sample at the voiced factor; see followerCoefficient).
    constexpr double swayDamping = 0.06, swayPeriod = 2.5, swayLimit = 1.5;
    constexpr double fastFollowerCoeff = 0.002, slowFollowerCoeff = 0.00001;

    /** A level follower's coefficient per oversampled sample at a factor, for the time constant
        in seconds that `voicedCoefficient` gives at the voiced factor: the follower keeps the same
        pace in real time whatever the factor. At the voiced factor it is `voicedCoefficient`
        exactly. */
    double followerCoefficient (double voicedCoefficient, int factor) noexcept;
    /** The sway is pushed towards the tanh of this many times the followers' gap. */
    constexpr double swayPushGain = 4.0;

    /** Ship's resonances swell as the sway swings either way: by half its size. */
    constexpr double swayRingSwellPerSway = 0.5;
    inline double swayRingSwell (double sway) noexcept { return std::abs (sway) * swayRingSwellPerSway + 1.0; }

    /** What a mode changes besides its circuit. */
    struct ModeVoicing
    {
        double supplyLoadFactor;   // how hard the circuit's output loads the supply
        double fireboxBoost;       // how much the firebox adds to the drive
        double resonanceAmount;    // how loud the resonances ring under it
    };

    constexpr std::array<ModeVoicing, modeCount> modeVoicings { {
        { 4.5, 1.5, 0.2 },    // Bridge
        { 2.4, 0.8, 0.25 },   // Rail
        { 2.0, 0.7, 0.18 },   // Ship
    } };

    constexpr const ModeVoicing& voicingOf (Mode mode) noexcept { return modeVoicings[static_cast<size_t> (mode)]; }

    /** The firebox's own push on the drive: up to the mode's boost on top of unity. */
    inline double fireboxDriveGain (double firebox, const ModeVoicing& mode) noexcept { return mode.fireboxBoost * firebox + 1.0; }

    /** The output stage's two gains. */
    struct OutputGains
    {
        double blend;    // the conditioned input mixed back in
        double volume;
    };
    OutputGains outputGains (double draft, double volume) noexcept;

    /** Bridge's coefficients for a boiler and a pressure setting, at the oversampled rate. */
    struct BridgeSettings
    {
        double lowCutCorner;
        BiquadCoefficients lowShelf, midPeak, lowPass, tone;
        double drive, dryMix, level;
    };
    BridgeSettings bridgeSettings (double boiler, double pressure, double rate) noexcept;

    /** Bridge's soft-clip ceiling: lower with the firebox up and with the supply sagging. */
    double bridgeClipCeiling (double firebox, double supplyLevel) noexcept;

    struct RailSettings
    {
        double lowCutCorner, dcBlockCorner;
        double drive, postDrive;
        BiquadCoefficients lowPass, tone, presence;
        double level;
    };
    RailSettings railSettings (double boiler, double pressure, double rate) noexcept;

    struct ShipSettings
    {
        double lowCutCorner;
        double feedbackResistance;   // ohms
        double rcCorner, toneCorner;
        BiquadCoefficients highPass;
        double level;
    };
    ShipSettings shipSettings (double boiler, double pressure, double rate) noexcept;

    /** How strongly the resonances ring: more with the boiler, from half the mode's amount. */
    inline double resonanceMix (double boiler, const ModeVoicing& mode) noexcept { return (boiler * 0.5 + 0.5) * mode.resonanceAmount; }

    /** The resonator bank of a mode at an oversampled rate: the mode's resonances that lie below
        0.4 of the rate, each a band-pass of Q 50. */
    struct ResonatorLayout
    {
        static constexpr int maxEntries = maxResonances;
        struct Entry
        {
            double frequency, weight;
            double b0, a1, a2;   // y = b0 x + s1; s1 = s2 - a1 y; s2 = -b0 x - a2 y
        };
        std::array<Entry, maxEntries> entries {};
        int count = 0;
    };
    ResonatorLayout resonatorLayout (Mode mode, double oversampledRate) noexcept;
}
