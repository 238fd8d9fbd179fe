/*
 * Computes the pedal's sound one oversampled sample at a time. prepare clears the state and fixes
 * the rates, setParameter stores raw values, and process turns those into targets before the
 * oversampler hands pieces to processSubBlock. There the glides advance once per host sample,
 * while the mode fade, supply, chuff and sway advance on the oversampled clock before the audio
 * runs through the active circuit. The peak found in one sample loads the supply and feeds the
 * level followers for the next, so the order of steps in that loop is part of the result.
 */
#include "ReferenceEngine.h"

#include "dsp/frame/OversampledFrame.h"
#include "dsp/voicing/BiquadDesigners.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace voicing;

namespace
{
    // Rail's first stage is offset by its tanh at no input, so that silence stays silent.
    const double railBiasOffset = std::tanh (railBias / railStageScale);
}

namespace
{
    // Counts doublings until the factor is reached: 8 gives 3 stages and 32 gives 5.
    size_t halvingStagesFor (int factor)
    {
        size_t stages = 0;
        while ((1 << stages) < factor)
            ++stages;
        return stages;
    }
}

// A factor that is not on offer falls back to the voiced one. The later initialisers read the
// member factor, not the argument, so it must stay declared ahead of them in the class. The
// oversampler is built for two channels and without whole-sample latency, which is why
// getLatencySamples rounds.
ReferenceEngine::ReferenceEngine (int oversamplingFactor)
    : factor (offersOversamplingFactor (oversamplingFactor) ? oversamplingFactor : voicedOversamplingFactor),
      fastFollowerCoefficient (followerCoefficient (fastFollowerCoeff, factor)),
      slowFollowerCoefficient (followerCoefficient (slowFollowerCoeff, factor)),
      oversampling (2, halvingStagesFor (factor), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
}

//==============================================================================
void ReferenceEngine::prepare (double newSampleRate, int hostBlockSize)
{
    // Like the shipped engine: at a rate it cannot run at it stays unprepared and leaves the audio.
    isPrepared = false;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (! (newSampleRate >= lowestSupportedRate && newSampleRate <= highestSupportedRate))
        return;

    sampleRate = newSampleRate;
    maxBlockSize = std::clamp (hostBlockSize, minimumBlockSize, maximumBlockSize);
    oversampledRate = factor * sampleRate;

    oversampling.initProcessing (static_cast<size_t> (maxBlockSize));
    oversampling.reset();

    for (auto* filter : { &inputDcBlock, &outputDcBlock, &inputLowPass, &bridgeLowCut, &railLowCut, &railDcBlock,
                          &shipLowCut, &shipRcFilter, &shipTone })
        filter->clear();
    for (auto* filter : { &outputLowPass, &bridgeMidPeak, &bridgeLowShelf, &bridgeLowPass, &bridgeTone, &railLowPass,
                          &railTone, &railPresence, &shipHighPass })
        filter->clear();

    // These four filters do not depend on the knobs, so they are set once per prepare; the
    // circuits' filters get their coefficients in refreshCoefficients.
    inputDcBlock.setCorner (inputDcCorner, oversampledRate);
    outputDcBlock.setCorner (outputDcCorner, oversampledRate);
    inputLowPass.setCorner (inputLowPassCorner, oversampledRate);
    outputLowPass.setCoefficients (designLowPass (oversampledRate, outputLowPassCorner, outputLowPassQ));

    bridgeDiodeState = {};
    railDiodeState = {};
    shipDiodeState = {};
    supplyLevel = 1.0;
    ventOpen = false;
    swayVelocity = swayPosition = 0.0;
    for (auto& resonator : resonators)
        resonator.clear();
    // Matches no mode, so the first processed sample builds the resonator bank for the new rate.
    resonatorMode = -1;
    chuffPhase = chuffEnvelope = fastLevel = slowLevel = peakLevel = 0.0;

    // The gain goes from 1 to 0 in modeFadeSeconds and needs as long to come back, so a full
    // change of mode takes twice that time.
    modeGainStep = 1.0 / (modeFadeSeconds * oversampledRate);

    // The glides use the host rate, not the oversampled one, because controlTick draws one value
    // per host sample.
    boilerSmoother.reset (sampleRate, glideSeconds[parameter::boiler]);
    pressureSmoother.reset (sampleRate, glideSeconds[parameter::pressure]);
    fireboxSmoother.reset (sampleRate, glideSeconds[parameter::firebox]);
    draftSmoother.reset (sampleRate, glideSeconds[parameter::draft]);
    volumeSmoother.reset (sampleRate, glideSeconds[parameter::volume]);

    // Makes the next startBlock take the parameters as they stand then, so values set between
    // prepare and the first block do not glide in.
    needsSnap = true;
    coefficientCountdown = 0;

    targetMode = activeMode = modeFromParameter (params[parameter::mode]);
    modeGain = 1.0;
    isPrepared = true;
}

int ReferenceEngine::getLatencySamples()
{
    return juce::roundToInt (oversampling.getLatencyInSamples());
}

void ReferenceEngine::setParameter (int index, float value)
{
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // refuses both ends.
    if (static_cast<unsigned> (index) < static_cast<unsigned> (parameter::count))
        params[static_cast<size_t> (index)] = value;
}

//==============================================================================
void ReferenceEngine::startBlock() noexcept
{
    targetMode = modeFromParameter (params[parameter::mode]);

    // The order must be that of the parameter indices, since both loops below pair smoothers[i]
    // with params[i].
    juce::SmoothedValue<float>* const smoothers[] = { &boilerSmoother, &pressureSmoother, &fireboxSmoother,
                                                      &draftSmoother, &volumeSmoother };
    if (needsSnap)
    {
        for (size_t i = 0; i < std::size (smoothers); ++i)
            smoothers[i]->setCurrentAndTargetValue (params[i]);

        boiler = params[parameter::boiler];
        pressure = params[parameter::pressure];
        firebox = params[parameter::firebox];
        draft = params[parameter::draft];
        volume = params[parameter::volume];
        activeMode = targetMode;
        modeGain = 1.0;
        // The filters need coefficients that fit the snapped values before any audio runs. The
        // countdown is still 0 after prepare, so the first controlTick refreshes once more.
        refreshCoefficients();
        needsSnap = false;
        return;
    }

    // A new target is approached from wherever the glide stands, so a knob moved in mid-glide
    // causes no jump.
    for (size_t i = 0; i < std::size (smoothers); ++i)
        smoothers[i]->setTargetValue (params[i]);
}

void ReferenceEngine::controlTick() noexcept
{
    boiler = boilerSmoother.getNextValue();
    pressure = pressureSmoother.getNextValue();
    firebox = fireboxSmoother.getNextValue();
    draft = draftSmoother.getNextValue();
    volume = volumeSmoother.getNextValue();

    // Filter design is costly, so it runs once every hostSamplesPerRefresh host samples while the
    // knob values themselves move on each one.
    if (--coefficientCountdown <= 0)
    {
        refreshCoefficients();
        coefficientCountdown = hostSamplesPerRefresh;
    }
}

void ReferenceEngine::modeFadeStep() noexcept
{
    // With a step of 0.25 the gain runs 0.75, 0.5, 0.25, 0, switches circuit at 0, then climbs
    // back through 0.25 to 1. If the old mode is asked for again on the way down, the gain turns
    // round where it is and no switch happens.
    if (activeMode != targetMode)
    {
        modeGain -= modeGainStep;
        if (modeGain <= 0.0)
        {
            // Silent now: the new circuit takes over from this sample on.
            modeGain = 0.0;
            activeMode = targetMode;
        }
    }
    else if (modeGain < 1.0)
    {
        modeGain = std::min (modeGain + modeGainStep, 1.0);
    }
}

// Refreshes the three circuits, not just the one that runs, so a mode change finds its circuit
// already set to the present knobs. fireboxAmount changes here alone, and so in steps, while
// boiler and draft are also read directly by the sample loop.
void ReferenceEngine::refreshCoefficients() noexcept
{
    const double fs = oversampledRate;
    const double b = boiler, p = pressure;

    fireboxAmount = firebox;
    const auto gains = outputGains (draft, volume);
    volumeGain = gains.volume;
    blendGain = gains.blend;

    const auto bridge = bridgeSettings (b, p, fs);
    bridgeLowCut.setCorner (bridge.lowCutCorner, fs);
    bridgeLowShelf.setCoefficients (bridge.lowShelf);
    bridgeMidPeak.setCoefficients (bridge.midPeak);
    bridgeLowPass.setCoefficients (bridge.lowPass);
    bridgeTone.setCoefficients (bridge.tone);
    bridgeDrive = bridge.drive;
    bridgeDryMix = bridge.dryMix;
    // The clip ceiling follows the supply as it stands at the refresh.
    bridgeClipLevel = bridgeClipCeiling (fireboxAmount, supplyLevel);
    bridgeLevel = bridge.level;

    const auto rail = railSettings (b, p, fs);
    railLowCut.setCorner (rail.lowCutCorner, fs);
    railDcBlock.setCorner (rail.dcBlockCorner, fs);
    railDrive = rail.drive;
    railPostDrive = rail.postDrive;
    railLowPass.setCoefficients (rail.lowPass);
    railTone.setCoefficients (rail.tone);
    railPresence.setCoefficients (rail.presence);
    railLevel = rail.level;

    const auto ship = shipSettings (b, p, fs);
    shipLowCut.setCorner (ship.lowCutCorner, fs);
    shipFeedbackResistance = ship.feedbackResistance;
    shipRcFilter.setCorner (ship.rcCorner, fs);
    shipTone.setCorner (ship.toneCorner, fs);
    shipHighPass.setCoefficients (ship.highPass);
    shipLevel = ship.level;
}

//==============================================================================
void ReferenceEngine::process (juce::AudioBuffer<float>& buffer)
{
    // An empty buffer leaves before startBlock, so it does not use up the pending snap.
    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0 || ! isPrepared)
        return;

    startBlock();
    runOversampled (buffer, 0, buffer.getNumSamples(), oversampling, maxBlockSize, factor,
                    [this] (float* const* channels, int numChannels, int length) { processSubBlock (channels, numChannels, length); });
}

// The index j starts at 0 in each call, so a call must begin on the first oversampled sample of a
// host sample, or the control ticks would fall out of place. Supply, chuff and sway are stepped
// outside the channel loop, so both channels share them and their speed does not depend on the
// channel count.
void ReferenceEngine::processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept
{
    for (int j = 0; j < numOversampled; ++j)
    {
        // Once per host sample, on the first of its oversampled samples.
        if (j % factor == 0)
            controlTick();

        // Comes first because it may change activeMode, which picks the voicing, the resonators
        // and the circuit for this same sample.
        modeFadeStep();

        const auto& mode = voicingOf (activeMode);
        // Must run before chuffStep, which takes its rate from the supply level set here.
        const double driveGain = supplyStep (mode);

        // True on the first sample after prepare and on the sample where the fade switches modes.
        if (resonatorMode != static_cast<int> (activeMode))
            rebuildResonators();

        const double excitationDepth = chuffStep();
        const bool shipRuns = activeMode == Mode::ship;
        const double sway = shipRuns ? swayStep() : 0.0;

        const double mix = resonanceMix (static_cast<double> (boiler), mode);
        const double shipFactor = shipRuns ? swayRingSwell (sway) : 1.0;
        // The two gains move in opposite directions and add up to 2. If swaySpread were 0.5, a
        // sway of 0.1 would give 0.95 on the first channel and 1.05 on the second.
        const double spread[2] = { 1.0 - swaySpread * sway, swaySpread * sway + 1.0 };
        const bool applySpread = shipRuns && numChannels == 2;

        double peak = 0.0;
        for (int k = 0; k < numChannels; ++k)
        {
            const double conditioned = conditionInput (static_cast<double> (channels[k][j]), k);

            double circuitOutput = 0.0;
            switch (activeMode)
            {
                case Mode::bridge: circuitOutput = bridgeCircuit (conditioned, k); break;
                case Mode::rail:   circuitOutput = railCircuit (conditioned, k); break;
                case Mode::ship:
                default:           circuitOutput = shipCircuit (conditioned, k); break;
            }

            const double driven = circuitOutput * driveGain;
            // The louder channel counts, measured before the resonances, the clean blend and the
            // volume, so the output volume does not change how far the supply sags.
            peak = std::max (peak, std::abs (driven));

            // The resonators hear the circuit after the supply gain, with the chuff's gating
            // applied to their input, so ringing already under way decays naturally when the gate
            // closes.
            const double ring = (shipFactor * mix) * runResonators (driven * excitationDepth, k);

            // Output stage: resonances under the circuit, top end smoothed, clean blend, DC
            // removed, volume and mode fade, Ship's stereo sway, and the clamp.
            const double smoothed = outputLowPass.process (ring + driven, k);
            double out = conditioned * blendGain + smoothed;
            out = outputDcBlock.lowCut (out, k);
            out = (out * volumeGain) * modeGain;
            if (applySpread)
                out *= spread[k];
            out = std::clamp (out, -outputLimit, outputLimit);

            channels[k][j] = static_cast<float> (out);
        }

        // Each follower moves a fixed share of the way to the peak: with a coefficient of 0.25 and
        // a steady peak of 1 it goes 0, 0.25, 0.4375. swayStep uses the gap between the fast and
        // the slow one.
        peakLevel = peak;
        fastLevel = (peakLevel - fastLevel) * fastFollowerCoefficient + fastLevel;
        slowLevel = (peakLevel - slowLevel) * slowFollowerCoefficient + slowLevel;
    }
}

//==============================================================================
double ReferenceEngine::conditionInput (double x, int channel) noexcept
{
    const double highPassed = inputDcBlock.lowCut (x, channel);
    return inputLowPass.lowPass (highPassed, channel);
}

// Filters, drives, clips softly, then clips through the diodes and adds some of the unclipped
// input. Dividing by the ceiling and multiplying it back leaves small signals almost unchanged and
// bounds large ones: at a ceiling of 9, an input of 9 comes out as about 6.85.
double ReferenceEngine::bridgeCircuit (double conditioned, int k) noexcept
{
    const double lowCut = bridgeLowCut.lowCut (conditioned, k);
    const double shelved = bridgeLowShelf.process (lowCut, k);
    const double peaked = bridgeMidPeak.process (shelved, k);
    const double driven = bridgeLowPass.process (peaked * bridgeDrive, k);
    const double softClipped = std::tanh (driven / bridgeClipLevel) * bridgeClipLevel;
    const double diode = reference::solveSeriesDiodes (bridgeDiodeState, k, softClipped, diodeSeriesResistance, bridgeDiodes);
    const double blended = conditioned * bridgeDryMix + diode * bridgeDiodeGain;
    return bridgeTone.process (blended, k) * bridgeLevel;
}

// Two clipping stages in a row, then the diodes and the tone filters. The lopsided first stage
// creates DC under signal, and railDcBlock takes it out before the second stage, whose even
// clipping would otherwise be pushed off centre.
double ReferenceEngine::railCircuit (double conditioned, int k) noexcept
{
    const double lowCut = railLowCut.lowCut (conditioned, k);
    const double biased = railBiasedStage (lowCut * railDrive);
    const double recentred = railDcBlock.lowCut (biased, k);
    const double second = std::tanh ((recentred * railPostDrive) / railPostCeiling) * railPostCeiling;
    const double diode = reference::solveSeriesDiodes (railDiodeState, k, second, diodeSeriesResistance, railDiodes);
    const double smoothed = railLowPass.process (diode, k);
    const double toned = railTone.process (smoothed, k);
    return railPresence.process (toned, k) * railLevel;
}

double ReferenceEngine::railBiasedStage (double driven) noexcept
{
    // The bias makes the two halves of a wave clip differently. With a bias of 0.5 and a scale of
    // 1, an input of 1 gives about 0.44 while -1 gives about -0.92.
    return (std::tanh ((driven + railBias) / railStageScale) - railBiasOffset) * railStageScale;
}

double ReferenceEngine::shipCircuit (double conditioned, int k) noexcept
{
    const double lowCut = shipLowCut.lowCut (conditioned, k);
    const double bridged = shipRcFilter.lowPass (lowCut, k);
    // The filtered voltage over the input resistance gives the current that the feedback network
    // must carry; the solver returns the voltage which that current causes across the diodes and
    // shipFeedbackResistance.
    const double current = bridged / shipInputResistance;
    const double feedback = reference::solveFeedbackDiodes (shipDiodeState, k, current, shipFeedbackResistance);
    // The stage puts out its input plus the voltage across the feedback network.
    const double toned = shipTone.lowPass (feedback + conditioned, k);
    return shipHighPass.process (toned, k) * shipLevel;
}

//==============================================================================
double ReferenceEngine::supplyStep (const ModeVoicing& mode) noexcept
{
    // Advances the supply by one explicit time step: recovery towards rest, minus the load, minus
    // the vent's pull while it is open. The load grows with the previous sample's peak and with
    // the supply itself, so it eases as the supply runs down.
    const double dt = 1.0 / oversampledRate;
    const double s = supplyLevel;
    const double f = fireboxAmount;

    const double load = ((f * mode.supplyLoadFactor) / supplyRecoveryTime) * peakLevel * s;
    double rate = (supplyRest - s) / supplyRecoveryTime - load;
    if (ventOpen)
        rate -= (s - ventTarget) / ventTime;

    // The floor also protects chuffStep, which divides by a rate derived from this level, so
    // supplyFloor has to stay above zero.
    supplyLevel = std::max (rate * dt + s, supplyFloor);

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

    // At a supply of 1 the sag has no effect. At a supply of 0.8 and a sag depth of 0.5 the factor
    // is 1 - 0.2 * 0.5 = 0.9, before the firebox gain.
    return ((supplyLevel - 1.0) * sagDepth (f) + 1.0) * fireboxDriveGain (f, mode);
}

double ReferenceEngine::chuffStep() noexcept
{
    const double fs = oversampledRate;
    // The cube root softens the link between supply and speed: half the supply still gives about
    // 79 % of the resting rate.
    chuffRate = std::cbrt (std::max (supplyLevel, 0.0)) * chuffRateAtRest;

    chuffPhase = chuffRate * (1.0 / fs) + chuffPhase;
    // The phase counts cycles and stays below 1. One subtraction is enough because a single step
    // is a tiny part of a cycle.
    if (chuffPhase >= 1.0)
        chuffPhase -= 1.0;

    const double decaySamples = chuffPulseDecaySeconds * fs;
    // Phase over rate is the time since the first pulse: 0.3 of a cycle at 3 cycles per second is
    // 0.1 s, which is then counted in samples like the decay.
    const double first = std::exp (((-chuffPhase) / chuffRate * fs) / decaySamples);
    // Before the second pulse of this cycle, its tail still comes from the last one. With an
    // offset of 0.5, a phase of 0.2 means 0.7 of a cycle has passed since it.
    const double sinceSecond = chuffPhase >= secondPulseOffset ? chuffPhase - secondPulseOffset
                                                               : chuffPhase + (1.0 - secondPulseOffset);
    const double second = secondPulseLevel * std::exp (((-sinceSecond) / chuffRate * fs) / decaySamples);
    // The stronger pulse wins instead of the two being summed, so overlapping tails do not build
    // up.
    chuffEnvelope = std::max (second, first);

    // Tested after the phase and envelope have moved on, so the chuff keeps its rhythm in the
    // other modes and is already running when Rail takes over.
    if (activeMode != Mode::rail)
        return 1.0;

    // In Rail the chuff gates the resonances; the draft sets how deep.
    const double depth = chuffGateDepth (static_cast<double> (draft));
    // A depth of 0 leaves the resonators' input alone and a depth of 1 follows the envelope fully;
    // a depth of 0.6 with the envelope at 0.5 gives 0.3 + 0.4 = 0.7.
    return chuffEnvelope * depth + (1.0 - depth);
}

// A damped spring drawn towards push. Under a steady level both followers agree, push falls to 0
// and the sway comes to rest in the middle. It is stepped in Ship alone, so position and velocity
// stand still in other modes and carry on from there when Ship returns.
double ReferenceEngine::swayStep() noexcept
{
    const double dt = 1.0 / oversampledRate;
    const double omega = twoPi / swayPeriod;
    const double push = std::tanh ((fastLevel - slowLevel) * swayPushGain);

    swayVelocity = ((-2.0 * swayDamping) * omega * swayVelocity - omega * omega * swayPosition + omega * omega * push) * dt
                   + swayVelocity;
    // Uses the velocity just computed, not the old one; this order keeps the oscillation from
    // gaining energy through the stepping. The clamp holds the position and leaves the velocity as
    // it is.
    swayPosition = std::clamp (swayVelocity * dt + swayPosition, -swayLimit, swayLimit);
    return swayPosition;
}

//==============================================================================
void ReferenceEngine::rebuildResonators() noexcept
{
    const auto layout = resonatorLayout (activeMode, oversampledRate);
    // Must not exceed maxResonators, the fixed size of the arrays filled below. Entries past the
    // count keep old coefficients, which runResonators does not reach.
    resonatorCount = layout.count;
    for (int l = 0; l < resonatorCount; ++l)
    {
        const auto& entry = layout.entries[static_cast<size_t> (l)];
        auto& resonator = resonators[static_cast<size_t> (l)];
        resonator.b0 = entry.b0;
        resonator.a1 = entry.a1;
        resonator.a2 = entry.a2;
        resonatorWeight[static_cast<size_t> (l)] = entry.weight;
    }

    // The previous mode's ringing stops here, while the fade holds the output at zero.
    for (auto& resonator : resonators)
        resonator.clear();

    resonatorMode = static_cast<int> (activeMode);
}

// The resonators run side by side on the same input, with separate state per channel, and their
// weighted outputs are summed; an empty bank gives 0.
double ReferenceEngine::runResonators (double drive, int channel) noexcept
{
    double sum = 0.0;
    for (int l = 0; l < resonatorCount; ++l)
        sum += resonators[static_cast<size_t> (l)].process (drive, channel) * resonatorWeight[static_cast<size_t> (l)];
    return sum;
}
