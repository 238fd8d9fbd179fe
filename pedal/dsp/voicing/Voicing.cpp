#include "dsp/voicing/Voicing.h"

#include "dsp/voicing/BiquadDesigners.h"
#include "dsp/voicing/ResonatorTunings.h"

#include <cmath>

namespace voicing
{
    OutputGains outputGains (double draft, double volume) noexcept
    {
        // Unity volume at the knob's middle, four times at the top.
        return { 0.7 * draft, 4.0 * volume * volume };
    }

    BridgeSettings bridgeSettings (double b, double p, double fs) noexcept
    {
        // Mid-heavy: a cut low shelf and a big 1 kHz peak before a drive that grows fast with the
        // boiler, a darker low-pass and less clean signal the harder it is driven.
        BridgeSettings settings;
        settings.lowCutCorner = 95.0;
        settings.lowShelf = designLowShelf (fs, 220.0, -3.0 - 4.0 * b);
        settings.midPeak = designPeaking (fs, 1000.0, 0.62, 6.0 * b + 7.5);
        settings.lowPass = designLowPass (fs, 9000.0 - 3500.0 * b, 0.58);
        settings.tone = designHighShelf (fs, 3000.0, 22.0 * (p - 0.5));
        settings.drive = 75.0 * b * b * (0.4 * b + 0.6) + 0.7;
        settings.dryMix = 1.0 - 0.62 * std::pow (b, 0.85);
        settings.level = std::pow (10.0, (-1.2 - 8.0 * std::pow (b, 0.45)) / 20.0);
        return settings;
    }

    double bridgeClipCeiling (double firebox, double supplyLevel) noexcept
    {
        return (9.0 - 6.0 * firebox * firebox) * (0.3 * supplyLevel + 0.7);
    }

    RailSettings railSettings (double b, double p, double fs) noexcept
    {
        RailSettings settings;
        settings.lowCutCorner = 38.0;
        settings.dcBlockCorner = 70.0;
        settings.drive = 4.0 * b + 1.0;
        settings.postDrive = 16.0 * std::pow (b, 1.35) + 1.0;
        settings.lowPass = designLowPass (fs, 11000.0, 0.55);
        settings.tone = designLowPass (fs, 2400.0 * std::pow (5.8, p), 0.6);
        settings.presence = designHighShelf (fs, 2800.0, 6.0 * (p - 0.5));
        settings.level = std::pow (10.0, -14.0 * std::pow (b, 0.18) / 20.0);
        return settings;
    }

    ShipSettings shipSettings (double b, double p, double fs) noexcept
    {
        // The boiler sets the feedback resistor, so the stage's gain, and with it the corner of the
        // capacitor across it.
        ShipSettings settings;
        settings.lowCutCorner = 720.0;
        settings.feedbackResistance = 500000.0 * b * b * (0.5 * b + 0.5) + 51000.0;
        settings.rcCorner = 1.0 / (twoPi * settings.feedbackResistance * shipFeedbackCapacitance);
        settings.toneCorner = 800.0 * std::pow (7.5, p);
        settings.highPass = designHighPass (fs, 40.0, 0.7);
        settings.level = std::pow (10.0, (-5.6 - 2.3 * b) / 20.0);
        return settings;
    }

    double followerCoefficient (double voicedCoefficient, int factor) noexcept
    {
        if (factor == voicedOversamplingFactor)
            return voicedCoefficient;
        // (1 - c) per sample at the voiced factor is (1 - c)^(voiced / factor) per sample here.
        const double samplesPerVoicedSample = static_cast<double> (voicedOversamplingFactor) / static_cast<double> (factor);
        return -std::expm1 (std::log1p (-voicedCoefficient) * samplesPerVoicedSample);
    }

    ResonatorLayout resonatorLayout (Mode mode, double oversampledRate) noexcept
    {
        // Resonances near the top of the oversampled band would ring where the oversampler's
        // filters remove them anyway, so they are left out.
        constexpr double bandwidth = 0.01;   // Q 50
        const double ceiling = 0.4 * oversampledRate;
        const auto table = makeResonanceTable (mode);

        ResonatorLayout layout;
        for (int i = 0; i < table.count; ++i)
        {
            const auto& candidate = table.candidates[static_cast<size_t> (i)];
            if (ceiling > candidate.frequency && layout.count < ResonatorLayout::maxEntries)
                layout.entries[static_cast<size_t> (layout.count++)] = { candidate.frequency, candidate.weight, 0.0, 0.0, 0.0 };
        }

        const double q = 1.0 / (2.0 * bandwidth);
        for (int l = 0; l < layout.count; ++l)
        {
            auto& entry = layout.entries[static_cast<size_t> (l)];
            const double w = entry.frequency * twoPi / oversampledRate;
            const double alpha = std::sin (w) / (q + q);
            entry.b0 = alpha / (1.0 + alpha);
            entry.a1 = (std::cos (w) * -2.0) / (1.0 + alpha);
            entry.a2 = (1.0 - alpha) / (1.0 + alpha);
        }
        return layout;
    }
}
