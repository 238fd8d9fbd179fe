#include "CaldrithCinderhaulDSP.h"

#include "dsp/BiquadDesigners.h"
#include "dsp/ResonatorTunings.h"
#include "dsp/SmallExponentials.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    constexpr int oversamplingFactor = 4;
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
    constexpr int hostSamplesPerRefresh = 8;
    constexpr int bridgeMode = 0, shipMode = 2;
    constexpr double modeFadeSeconds = 0.004;
    constexpr double outputLimit = 8.0;

    // Glide times of the controls, in seconds of host time.
    constexpr double boilerGlide = 0.04, pressureGlide = 0.04, fireboxGlide = 0.06, draftGlide = 0.04, volumeGlide = 0.03;

    // Fixed corners of the input conditioning and the output stage.
    constexpr double inputDcCorner = 12.0, inputLowPassCorner = 18000.0;
    constexpr double outputDcCorner = 15.0, outputLowPassCorner = 15000.0, outputLowPassQ = 0.6;
    constexpr double cleanBlendPerDraft = 0.7;

    // Every circuit ends in a diode pair driven through this resistor.
    constexpr double diodeSeriesResistance = 1000.0;
    // The tables cover every input the circuits can drive their diodes with: Bridge's soft clip
    // stays within its ceiling (at most 9 V times the supply's 0.3 x 1.03 + 0.7), Rail's second
    // stage within 4.5 V.
    const SeriesDiodeRoots bridgeRoots { bridgeDiodes, diodeSeriesResistance, 10.0, bridgeSafeDistances };
    const SeriesDiodeRoots railRoots { railDiodes, diodeSeriesResistance, 5.0, railSafeDistances };
    const FeedbackDiodeRoots shipRoots;

    // Rail's first stage is biased, so its half-waves clip differently; an offset keeps 0 at 0.
    constexpr double railBias = 0.12, railStageScale = 0.7, railPostCeiling = 4.5;

    // Ship: the input current flows through 4.7 kOhm into the feedback network, bridged by 51 pF.
    constexpr double shipInputResistance = 4700.0, shipFeedbackCapacitance = 5.1e-11;

    // The chuff: two decaying pulses per cycle, the second 0.37 of a cycle after the first.
    constexpr double chuffPulseDecaySeconds = 0.018, secondPulseOffset = 0.37, secondPulseLevel = 0.6;
    constexpr double chuffRateAtRest = 26.8 / 9.14;

    // The level followers' coefficients are per oversampled sample.
    constexpr double fastFollowerCoeff = 0.002, slowFollowerCoeff = 0.00001;
    constexpr double swayLimit = 1.5, swaySpread = 0.3;
    constexpr double supplyFloor = 0.02, ventOpensAbove = 1.02, ventClosesBelow = 0.98, ventTarget = 0.9;

    /** One Halley step towards the cube root of x from root: it cubes the relative error. */
    double halleyCubeRootStep (double root, double x) noexcept
    {
        const double cube = root * root * root;
        return root * (cube + 2.0 * x) / (2.0 * cube + x);
    }

    /** The cube root of x > 0 within 4 ulps, inline: a library call in the per-sample loop makes
        the compiler save registers around it even where it is not taken. A first guess from the
        bits (within 3.2 %), then three Halley steps. */
    double cubeRootOf (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        bits = bits / 3 + 0x2a9f7893782da1ceULL;
        double root;
        std::memcpy (&root, &bits, sizeof root);
        for (int step = 0; step < 3; ++step)
            root = halleyCubeRootStep (root, x);
        return root;
    }
}

CaldrithCinderhaulDSP::CaldrithCinderhaulDSP()
    : useWideLanes (processorHasWideLanes()),
      oversampling (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
{
    takeRailBiasOffset();
}

int CaldrithCinderhaulDSP::modeFromParameter (float value) noexcept
{
    return std::clamp (juce::roundToInt (value), 0, 2);
}

CaldrithCinderhaulDSP::VoicingConstants CaldrithCinderhaulDSP::voicingOf (int mode) noexcept
{
    switch (mode)
    {
        case 1:  return { 2.4, 0.8, 0.25 };
        case 2:  return { 2.0, 0.7, 0.18 };
        default: return { 4.5, 1.5, 0.2 };
    }
}

//==============================================================================
void CaldrithCinderhaulDSP::prepare (double newSampleRate, int hostBlockSize)
{
    isPrepared = false;
    if (! (newSampleRate >= lowestSupportedRate && newSampleRate <= highestSupportedRate))
        return;   // NaN fails both comparisons

    sampleRate = newSampleRate;
    maxBlockSize = std::clamp (hostBlockSize, minimumBlockSize, maximumBlockSize);
    oversampledRate = oversamplingFactor * sampleRate;
    oversampledPeriod = 1.0 / oversampledRate;

    oversampling.initProcessing (static_cast<size_t> (maxBlockSize));
    oversampling.reset();

    for (auto* filter : { &inputDcBlock, &outputDcBlock, &inputLowPass, &bridgeLowCut, &railLowCut, &railDcBlock,
                          &shipLowCut, &shipRcFilter, &shipTone })
        filter->clear();
    for (auto* filter : { &outputLowPass, &bridgeMidPeak, &bridgeLowShelf, &bridgeLowPass, &bridgeTone, &railLowPass,
                          &railTone, &railPresence, &shipHighPass })
        filter->clear();

    inputDcBlock.setCorner (inputDcCorner, oversampledRate);
    outputDcBlock.setCorner (outputDcCorner, oversampledRate);
    inputLowPass.setCorner (inputLowPassCorner, oversampledRate);
    outputLowPass.setCoefficients (designLowPass (oversampledRate, outputLowPassCorner, outputLowPassQ));

    bridgeDiodeState = {};
    railDiodeState = {};
    shipDiodeState = {};
    supplyLevel = 1.0;
    cubeRootOfSupply = supplyAtCubeRoot = 1.0;
    ventOpen = false;
    swayVelocity = swayPosition = 0.0;
    swayPushCarried = false;
    resonatorBank.clear();
    resonatorMode = -1;
    chuffPhase = chuffEnvelope = fastLevel = slowLevel = peakLevel = 0.0;
    chuffPulsesCarried = false;

    modeGainStep = 1.0 / (modeFadeSeconds * oversampledRate);
    supplyRecoveryRate = 1.0 / supplyRecoveryTime;
    ventRate = 1.0 / ventTime;
    swayFrequency = twoPi / swayPeriod;
    swayDampingPerStep = (-2.0 * swayDamping) * swayFrequency * oversampledPeriod;
    swayStiffnessPerStep = swayFrequency * swayFrequency * oversampledPeriod;

    boilerSmoother.reset (sampleRate, boilerGlide);
    pressureSmoother.reset (sampleRate, pressureGlide);
    fireboxSmoother.reset (sampleRate, fireboxGlide);
    draftSmoother.reset (sampleRate, draftGlide);
    volumeSmoother.reset (sampleRate, volumeGlide);

    needsSnap = true;
    coefficientCountdown = 0;
    coefficientsStale = true;   // the rate may have changed

    targetMode = activeMode = modeFromParameter (params[5]);
    modeGain = 1.0;
    isPrepared = true;
}

int CaldrithCinderhaulDSP::getLatencySamples()
{
    return juce::roundToInt (oversampling.getLatencyInSamples());
}

void CaldrithCinderhaulDSP::setParameter (int index, float value)
{
    if (static_cast<unsigned> (index) < static_cast<unsigned> (numParameters))
        params[static_cast<size_t> (index)] = value;
}

//==============================================================================
void CaldrithCinderhaulDSP::startBlock() noexcept
{
    targetMode = modeFromParameter (params[5]);

    juce::SmoothedValue<float>* const smoothers[] = { &boilerSmoother, &pressureSmoother, &fireboxSmoother,
                                                      &draftSmoother, &volumeSmoother };
    if (needsSnap)
    {
        for (size_t i = 0; i < 5; ++i)
            smoothers[i]->setCurrentAndTargetValue (params[i]);

        boiler = params[0];
        pressure = params[1];
        firebox = params[2];
        draft = params[3];
        volume = params[4];
        activeMode = targetMode;
        modeGain = 1.0;
        refreshCoefficients();
        needsSnap = false;
        controlsGliding = false;
        return;
    }

    controlsGliding = false;
    for (size_t i = 0; i < 5; ++i)
    {
        smoothers[i]->setTargetValue (params[i]);
        controlsGliding = controlsGliding || smoothers[i]->isSmoothing();
    }
}

void CaldrithCinderhaulDSP::advanceControls() noexcept
{
    --coefficientCountdown;
    if (! controlsGliding)
        return;   // every control already stands at its target
    boiler = boilerSmoother.getNextValue();
    pressure = pressureSmoother.getNextValue();
    firebox = fireboxSmoother.getNextValue();
    draft = draftSmoother.getNextValue();
    volume = volumeSmoother.getNextValue();
}

void CaldrithCinderhaulDSP::controlTick() noexcept
{
    advanceControls();
    if (coefficientCountdown <= 0)
    {
        refreshCoefficients();
        coefficientCountdown = hostSamplesPerRefresh;
    }
}

void CaldrithCinderhaulDSP::modeFadeStep() noexcept
{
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

bool CaldrithCinderhaulDSP::onlyTheClipCeilingMoves() const noexcept
{
    return std::array<float, 5> { boiler, pressure, firebox, draft, volume } == controlsAtLastRefresh && ! coefficientsStale;
}

void CaldrithCinderhaulDSP::refreshClipCeiling() noexcept
{
    // The clip ceiling drops with the firebox and with the supply as it stands now.
    bridgeClipLevel = (9.0 - 6.0 * fireboxAmount * fireboxAmount) * (0.3 * supplyLevel + 0.7);
    bridgeClipInverse = 1.0 / bridgeClipLevel;
}

void CaldrithCinderhaulDSP::refreshCoefficients() noexcept
{
    const double fs = oversampledRate;
    const double b = boiler, p = pressure, f = firebox, d = draft, v = volume;

    // The clip ceiling follows the supply, which moves all the time; everything else only
    // follows the controls, so it is recomputed only when one of them has moved.
    if (onlyTheClipCeilingMoves())
    {
        refreshClipCeiling();
        return;
    }
    controlsAtLastRefresh = { boiler, pressure, firebox, draft, volume };
    coefficientsStale = false;

    fireboxAmount = f;
    volumeGain = 4.0 * v * v;
    blendGain = cleanBlendPerDraft * d;

    bridgeLowCut.setCorner (95.0, fs);
    bridgeLowShelf.setCoefficients (designLowShelf (fs, 220.0, -3.0 - 4.0 * b));
    bridgeMidPeak.setCoefficients (designPeaking (fs, 1000.0, 0.62, 6.0 * b + 7.5));
    bridgeLowPass.setCoefficients (designLowPass (fs, 9000.0 - 3500.0 * b, 0.58));
    bridgeTone.setCoefficients (designHighShelf (fs, 3000.0, 22.0 * (p - 0.5)));
    bridgeDrive = 75.0 * b * b * (0.4 * b + 0.6) + 0.7;
    bridgeDryMix = 1.0 - 0.62 * std::pow (b, 0.85);
    refreshClipCeiling();
    bridgeLevel = std::pow (10.0, (-1.2 - 8.0 * std::pow (b, 0.45)) / 20.0);

    railLowCut.setCorner (38.0, fs);
    railDcBlock.setCorner (70.0, fs);
    railDrive = 4.0 * b + 1.0;
    railPostDrive = 16.0 * std::pow (b, 1.35) + 1.0;
    railPostGain = railPostDrive / railPostCeiling;
    railLowPass.setCoefficients (designLowPass (fs, 11000.0, 0.55));
    railTone.setCoefficients (designLowPass (fs, 2400.0 * std::pow (5.8, p), 0.6));
    railPresence.setCoefficients (designHighShelf (fs, 2800.0, 6.0 * (p - 0.5)));
    railLevel = std::pow (10.0, -14.0 * std::pow (b, 0.18) / 20.0);

    shipLowCut.setCorner (720.0, fs);
    shipFeedbackResistance = 500000.0 * b * b * (0.5 * b + 0.5) + 51000.0;
    shipFeedbackNetwork = FeedbackDiodeRoots::describe (shipFeedbackResistance);
    shipRcFilter.setCorner (1.0 / (twoPi * shipFeedbackResistance * shipFeedbackCapacitance), fs);
    shipTone.setCorner (800.0 * std::pow (7.5, p), fs);
    shipHighPass.setCoefficients (designHighPass (fs, 40.0, 0.7));
    shipLevel = std::pow (10.0, (-5.6 - 2.3 * b) / 20.0);
}

//==============================================================================
void CaldrithCinderhaulDSP::process (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0 || ! isPrepared)
        return;

    startBlock();

    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const int length = std::min (numSamples - start, maxBlockSize);
        float* channels[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (numChannels > 1 ? 1 : 0, start) };

        // A non-finite sample from upstream would stay in every filter until the next prepare;
        // it is taken as silence instead, before the oversampler sees it.
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
                if (! std::isfinite (channels[channel][i]))
                    channels[channel][i] = 0.0f;

        juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (numChannels), 0, static_cast<size_t> (length));
        auto oversampled = oversampling.processSamplesUp (block);

        float* oversampledChannels[2] = { oversampled.getChannelPointer (0),
                                          numChannels > 1 ? oversampled.getChannelPointer (1) : nullptr };
        if (useWideLanes)
            processSubBlockWide (oversampledChannels, numChannels, length * oversamplingFactor);
        else
            processSubBlock (oversampledChannels, numChannels, length * oversamplingFactor);

        oversampling.processSamplesDown (block);
    }
}

CINDERHAUL_WIDE_TARGET_FLATTENED void CaldrithCinderhaulDSP::processSubBlockWide (float* const* channels, int numChannels,
                                                                                  int numOversampled) noexcept
{
    // The same steps, with every helper inlined and compiled for AVX2 and FMA: three-operand
    // instructions, one-instruction broadcasts, and the compiler fuses multiply-adds, which round
    // once where the SSE2 path rounds twice (a last-bit difference; the tests check both paths).
    processSubBlock (channels, numChannels, numOversampled);
}

void CaldrithCinderhaulDSP::processSubBlock (float* const* channels, int numChannels, int numOversampled) noexcept
{
    // The samples go in batches over which the circuit and its coefficients stay the same: the
    // circuit and the supply go sample by sample through the batch, then the resonators and the
    // output stage, each with its states held through the batch. The batch ends where the
    // coefficients are next refreshed or the mode fade switches the circuit.
    const bool stereo = numChannels > 1;
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : channels[0];
    takeRailBiasOffset();

    for (int start = 0; start < numOversampled;)
    {
        // Once per host sample, on the first of its four oversampled samples.
        if (start % oversamplingFactor == 0)
            controlTick();
        modeFadeStep();
        if (resonatorMode != activeMode)
            rebuildResonators();

        const int count = planBatch (start, numOversampled);
        runCircuit (left + start, right + start, start, count, stereo);
        runOutputStage (left + start, right + start, count, stereo);
        start += count;
    }
}

int CaldrithCinderhaulDSP::planBatch (int start, int numOversampled) noexcept
{
    if (activeMode == targetMode && modeGain >= 1.0)
    {
        // No fade under way (the usual case): the batch runs at full gain up to the next refresh,
        // which falls on the host sample where the countdown runs out. Where the controls stand
        // still and the last refresh has taken them in, a refresh only moves Bridge's clip
        // ceiling; outside Bridge the circuit does not read it, so the batch runs on and the
        // refreshes fall inside it.
        const int nextHostSample = (start / oversamplingFactor + 1) * oversamplingFactor;
        const int refresh = nextHostSample + oversamplingFactor * std::max (coefficientCountdown - 1, 0);
        const bool refreshesInside = activeMode != bridgeMode && ! controlsGliding && onlyTheClipCeilingMoves();
        const int end = std::min (refreshesInside ? numOversampled : std::min (refresh, numOversampled), start + maxBatchLength);
        std::fill (batch.modeGain.begin(), batch.modeGain.begin() + (end - start), modeGain);
        return end - start;
    }

    batch.modeGain[0] = modeGain;
    int countdown = coefficientCountdown;
    int j = start + 1;
    for (; j < numOversampled && j - start < maxBatchLength; ++j)
    {
        if (j % oversamplingFactor == 0 && --countdown <= 0)
            break;   // the coefficients are refreshed here
        if (activeMode != targetMode && modeGain - modeGainStep <= 0.0)
            break;   // the fade reaches silence here and the circuit switches
        modeFadeStep();
        batch.modeGain[static_cast<size_t> (j - start)] = modeGain;
    }
    return j - start;
}

template <Double2 (CaldrithCinderhaulDSP::*firstHalf) (Double2) noexcept,
          Double2 (CaldrithCinderhaulDSP::*secondHalf) (Double2) noexcept,
          Double2 (CaldrithCinderhaulDSP::*diodes) (Double2) noexcept,
          Double2 (CaldrithCinderhaulDSP::*afterDiodes) (Double2, Double2) noexcept>
void CaldrithCinderhaulDSP::runCircuitOf (const float* left, const float* right, int start, int count, bool stereo) noexcept
{
    // Sample by sample, in four stages that work on different samples: while one sample leaves
    // the circuit and moves the supply (each of whose steps waits on the one before), the next
    // gets its diode voltage, the one after finishes the signal that drives the diodes, and the
    // one after that runs its first filters. No stage waits on another in the same iteration, so
    // the processor overlaps them; a sample is far longer than what it looks ahead, so work
    // overlaps only where it sits side by side in the instruction stream (the diode voltages come
    // from tables, so a solve seldom waits on the one before). Once all four stages are at work,
    // the loop runs them without checking which are due.
    const auto movement = movementConstantsOf (voicingOf (activeMode));
    const auto length = static_cast<size_t> (count);
    auto& diodeSignal = batch.diodeSignal;   // each sample's diode drive, then its diode voltage
    const auto stages = [&] (size_t i, bool onlyWhereDue) {
        if (! onlyWhereDue || i < length)
        {
            batch.conditioned[i] = conditionInput (Double2 (static_cast<double> (left[i]), static_cast<double> (right[i])));
            diodeSignal[i] = (this->*firstHalf) (batch.conditioned[i]);
        }
        if (! onlyWhereDue || i - 1 < length)   // wraps around to a huge value before the first sample
            diodeSignal[i - 1] = (this->*secondHalf) (diodeSignal[i - 1]);
        if (! onlyWhereDue || i - 2 < length)
            diodeSignal[i - 2] = (this->*diodes) (diodeSignal[i - 2]);
        if (! onlyWhereDue || i - 3 < length)
            moveWithCircuit (i - 3, start, (this->*afterDiodes) (batch.conditioned[i - 3], diodeSignal[i - 3]), stereo, movement);
    };
    // Filling the stages, all four at work, and emptying them.
    size_t i = 0;
    for (; i < 3; ++i)
        stages (i, true);
    for (; i < length; ++i)
        stages (i, false);
    for (; i < length + 3; ++i)
        stages (i, true);
}

CaldrithCinderhaulDSP::MovementConstants CaldrithCinderhaulDSP::movementConstantsOf (const VoicingConstants& voicing) const noexcept
{
    const double f = fireboxAmount;
    return { (f * voicing.supplyLoadFactor) * supplyRecoveryRate, std::min (10.0 * f, 1.0), voicing.fireboxBoost * f + 1.0,
             voicing.resonanceAmount };
}

void CaldrithCinderhaulDSP::moveWithCircuit (size_t i, int start, Double2 circuitOutput, bool stereo,
                                             const MovementConstants& movement) noexcept
{
    const bool shipRuns = activeMode == shipMode;
    // A batch runs past a refresh only where it moves nothing but the clip ceiling.
    if (i > 0 && (start + static_cast<int> (i)) % oversamplingFactor == 0)
        controlTick();

    // The supply sags with the level the circuit put out one sample earlier.
    const double driveGain = supplyStep (movement);
    const double excitationDepth = chuffStep();
    const double sway = shipRuns ? swayStep() : 0.0;
    const double mix = resonanceMix (movement);
    const double shipFactor = shipRuns ? std::abs (sway) * 0.5 + 1.0 : 1.0;

    const auto driven = circuitOutput * driveGain;
    const auto drivenLevel = abs (driven);
    peakLevel = stereo ? std::max (drivenLevel.first(), drivenLevel.second()) : drivenLevel.first();

    batch.driven[i] = driven;
    batch.excitation[i] = driven * excitationDepth;
    batch.ringGain[i] = shipFactor * mix;
    batch.sway[i] = sway;

    fastLevel = (peakLevel - fastLevel) * fastFollowerCoeff + fastLevel;
    slowLevel = (peakLevel - slowLevel) * slowFollowerCoeff + slowLevel;
}

void CaldrithCinderhaulDSP::runCircuit (const float* left, const float* right, int start, int count, bool stereo) noexcept
{
    switch (activeMode)
    {
        case 0:
            runCircuitOf<&CaldrithCinderhaulDSP::bridgeFilters, &CaldrithCinderhaulDSP::bridgeSoftClip,
                         &CaldrithCinderhaulDSP::bridgeDiodeVoltage, &CaldrithCinderhaulDSP::bridgeAfterDiodes> (left, right, start,
                                                                                                              count, stereo);
            break;
        case 1:
            runCircuitOf<&CaldrithCinderhaulDSP::railFirstStage, &CaldrithCinderhaulDSP::railSecondStage,
                         &CaldrithCinderhaulDSP::railDiodeVoltage, &CaldrithCinderhaulDSP::railAfterDiodes> (left, right, start,
                                                                                                          count, stereo);
            break;
        default:
            runCircuitOf<&CaldrithCinderhaulDSP::shipInputFilters, &CaldrithCinderhaulDSP::shipInputCurrent,
                         &CaldrithCinderhaulDSP::shipDiodeVoltage, &CaldrithCinderhaulDSP::shipAfterDiodes> (left, right, start,
                                                                                                          count, stereo);
            break;
    }
}

void CaldrithCinderhaulDSP::runOutputStage (float* left, float* right, int count, bool stereo) noexcept
{
    // Resonances under the circuit, top end smoothed, clean blend, DC removed, volume and mode
    // fade, Ship's stereo sway, and the clamp.
    const bool swaySpreads = activeMode == shipMode && stereo;
    resonatorBank.process (batch.excitation.data(), batch.ring.data(), count);
    // The filters run on copies through the batch: the stores to the output could alias the
    // members, which would keep each state going through memory from one sample to the next.
    auto lowPass = outputLowPass;
    auto dcBlock = outputDcBlock;
    for (size_t i = 0; i < static_cast<size_t> (count); ++i)
    {
        const auto ring = batch.ringGain[i] * batch.ring[i];
        const auto smoothed = lowPass.process (ring + batch.driven[i]);
        auto out = batch.conditioned[i] * blendGain + smoothed;
        out = dcBlock.lowCut (out);
        out = (out * volumeGain) * batch.modeGain[i];
        if (swaySpreads)
            out = out * Double2 (1.0 - swaySpread * batch.sway[i], swaySpread * batch.sway[i] + 1.0);
        out = clamp (out, -outputLimit, outputLimit);

        left[i] = static_cast<float> (out.first());
        if (stereo)
            right[i] = static_cast<float> (out.second());
    }
    outputLowPass = lowPass;
    outputDcBlock = dcBlock;
}

//==============================================================================
Double2 CaldrithCinderhaulDSP::conditionInput (Double2 x) noexcept
{
    return inputLowPass.lowPass (inputDcBlock.lowCut (x));
}

Double2 CaldrithCinderhaulDSP::bridgeFilters (Double2 conditioned) noexcept
{
    const auto lowCut = bridgeLowCut.lowCut (conditioned);
    const auto shelved = bridgeLowShelf.process (lowCut);
    const auto peaked = bridgeMidPeak.process (shelved);
    return bridgeLowPass.process (peaked * bridgeDrive);
}

Double2 CaldrithCinderhaulDSP::bridgeSoftClip (Double2 driven) noexcept
{
    return tanh (driven * bridgeClipInverse) * bridgeClipLevel;
}

Double2 CaldrithCinderhaulDSP::bridgeDiodeVoltage (Double2 softClipped) noexcept
{
    return bridgeRoots.solve (bridgeDiodeState, softClipped);
}

Double2 CaldrithCinderhaulDSP::bridgeAfterDiodes (Double2 conditioned, Double2 diode) noexcept
{
    const auto blended = conditioned * bridgeDryMix + diode * 1.15;
    return bridgeTone.process (blended) * bridgeLevel;
}

Double2 CaldrithCinderhaulDSP::railFirstStage (Double2 conditioned) noexcept
{
    const auto lowCut = railLowCut.lowCut (conditioned);
    const auto biased = railBiasedStage (lowCut * railDrive);
    return railDcBlock.lowCut (biased);
}

Double2 CaldrithCinderhaulDSP::railSecondStage (Double2 recentred) noexcept
{
    return tanh (recentred * railPostGain) * railPostCeiling;
}

Double2 CaldrithCinderhaulDSP::railDiodeVoltage (Double2 second) noexcept
{
    return railRoots.solve (railDiodeState, second);
}

Double2 CaldrithCinderhaulDSP::railAfterDiodes (Double2, Double2 diode) noexcept
{
    const auto smoothed = railLowPass.process (diode);
    const auto toned = railTone.process (smoothed);
    return railPresence.process (toned) * railLevel;
}

Double2 CaldrithCinderhaulDSP::railBiasedStage (Double2 driven) const noexcept
{
    return (railBiasedTanh (driven) - railBiasOffset) * railStageScale;
}

Double2 CaldrithCinderhaulDSP::railBiasedTanh (Double2 driven) noexcept
{
    return tanh ((driven + railBias) * (1.0 / railStageScale));
}

void CaldrithCinderhaulDSP::takeRailBiasOffset() noexcept
{
    // The offset is the stage's own tanh at zero input, from the same code as the stage (the AVX2
    // copy of the loop fuses multiply-adds, so its tanh can differ in the last bit), so that
    // silence stays exactly silent. The zero comes from a member: a constant would let the
    // compiler work the tanh out while building, without fusing.
    railBiasOffset = railBiasedTanh (Double2 (railZeroInput)).first();
}

Double2 CaldrithCinderhaulDSP::shipInputFilters (Double2 conditioned) noexcept
{
    const auto lowCut = shipLowCut.lowCut (conditioned);
    return shipRcFilter.lowPass (lowCut);
}

Double2 CaldrithCinderhaulDSP::shipInputCurrent (Double2 bridged) noexcept
{
    return bridged * (1.0 / shipInputResistance);
}

Double2 CaldrithCinderhaulDSP::shipDiodeVoltage (Double2 current) noexcept
{
    return shipRoots.solve (shipDiodeState, current, shipFeedbackNetwork);
}

Double2 CaldrithCinderhaulDSP::shipAfterDiodes (Double2 conditioned, Double2 feedback) noexcept
{
    // The stage puts out its input plus the voltage across the feedback network.
    const auto toned = shipTone.lowPass (feedback + conditioned);
    return shipHighPass.process (toned) * shipLevel;
}

//==============================================================================
double CaldrithCinderhaulDSP::supplyStep (const MovementConstants& movement) noexcept
{
    const double dt = oversampledPeriod;
    const double s = supplyLevel;

    const double load = movement.loadPerLevel * peakLevel * s;
    double rate = (supplyRest - s) * supplyRecoveryRate - load;
    if (ventOpen)
        rate -= (s - ventTarget) * ventRate;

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

    return ((supplyLevel - 1.0) * movement.sagDepth + 1.0) * movement.fireboxGain;
}

double CaldrithCinderhaulDSP::chuffStep() noexcept
{
    chuffRate = supplyCubeRoot() * chuffRateAtRest;

    chuffPhase = chuffRate * oversampledPeriod + chuffPhase;
    if (chuffPhase >= 1.0)
        chuffPhase -= 1.0;

    // Only Rail listens to the pulses, so the other modes skip shaping them.
    if (activeMode != 1)
    {
        chuffPulsesCarried = false;
        return 1.0;
    }

    // Each pulse decays over chuffPulseDecaySeconds: its exponent is the time since it, in
    // seconds (the phase since it over the rate), over that.
    const double sinceSecond = chuffPhase >= secondPulseOffset ? chuffPhase - secondPulseOffset
                                                               : chuffPhase + (1.0 - secondPulseOffset);
    const auto exponents = Double2 (-chuffPhase, -sinceSecond) * (1.0 / (chuffRate * chuffPulseDecaySeconds));

    // Between the jumps at the cycle's start and at the second pulse the exponents fall by about
    // the sample period over the decay time per sample (1/3456 at 48 kHz), so the pulses follow
    // them by a small factor.
    const auto moved = exponents - chuffPulseExponents;
    if (chuffPulsesCarried && ! anyLane (atLeast (abs (moved), verySmallExponent)))
        chuffPulses = chuffPulses * expOfVerySmall (moved);
    else
        chuffPulses = inlineExp (exponents);
    chuffPulseExponents = exponents;
    chuffPulsesCarried = true;
    chuffEnvelope = std::max (secondPulseLevel * chuffPulses.second(), chuffPulses.first());

    // In Rail the chuff gates the resonances; the draft sets how deep.
    const double depth = static_cast<double> (draft) * 0.8 + 0.2;
    return chuffEnvelope * depth + (1.0 - depth);
}

double CaldrithCinderhaulDSP::supplyCubeRoot() noexcept
{
    // The supply usually moves by a tiny fraction per sample; then one Halley step from the
    // previous root lands on the new one (its error goes with the cube of the start's, under 4e-14
    // of the root here), for much less than a full cube root and with one division on the
    // sample-to-sample chain. A jump (a sudden heavy load) takes the full one.
    constexpr double smallMove = 1e-4;
    const double level = std::max (supplyLevel, 0.0);
    cubeRootOfSupply = std::abs (level - supplyAtCubeRoot) > smallMove * supplyAtCubeRoot
                           ? cubeRootOf (level)
                           : halleyCubeRootStep (cubeRootOfSupply, level);
    supplyAtCubeRoot = level;
    return cubeRootOfSupply;
}

double CaldrithCinderhaulDSP::swayStep() noexcept
{
    const double dt = oversampledPeriod;
    const double push = swayPush ((fastLevel - slowLevel) * 4.0);

    // v + (-2 damping w v - w^2 p + w^2 push) dt, with the constant factors taken together.
    swayVelocity = swayDampingPerStep * swayVelocity + (swayStiffnessPerStep * (push - swayPosition) + swayVelocity);
    swayPosition = std::clamp (swayVelocity * dt + swayPosition, -swayLimit, swayLimit);
    return swayPosition;
}

double CaldrithCinderhaulDSP::swayPush (double x) noexcept
{
    // The followers mostly move x by a few thousandths per sample, so tanh x is carried from
    // sample to sample by its Taylor series in the move d: with T = tanh x and s = 1 - T^2,
    // tanh (x + d) = T + s d (1 - T d + (T^2 - 1/3) d^2 + T (2/3 - T^2) d^3 + (2/15 - T^2 + T^4) d^4),
    // which for the moves it takes (up to 1/256; a larger one takes a fresh tanh) lands within
    // 4e-16 (two ulps of 1) of tanh (x + d): what it leaves out is about 0.05 d^6. No exp and no
    // division; the error in absolute terms (what the sway feeds on) grows by at most that per
    // step, and now and then a fresh tanh bounds it.
    constexpr double largestCarriedMove = 1.0 / 256.0;
    constexpr int stepsBetweenFreshValues = 4096;
    const double d = x - swayPushArgument;
    if (swayPushCarried && std::abs (d) <= largestCarriedMove && ++swayStepsSinceFreshValue < stepsBetweenFreshValues)
    {
        const double t = swayPushTanh, tt = t * t;
        const double series = d * (d * (d * (d * ((tt - 1.0) * tt + 2.0 / 15.0) + t * (2.0 / 3.0 - tt)) + (tt - 1.0 / 3.0)) - t) + 1.0;
        swayPushTanh = ((1.0 - tt) * d) * series + t;
    }
    else
    {
        swayPushTanh = tanh (Double2 (x)).first();
        swayStepsSinceFreshValue = 0;
    }
    swayPushArgument = x;
    swayPushCarried = true;
    return swayPushTanh;
}

//==============================================================================
void CaldrithCinderhaulDSP::rebuildResonators() noexcept
{
    const auto table = makeResonanceTable (activeMode);
    const double ceiling = 0.4 * oversampledRate;

    resonatorCount = 0;
    for (int i = 0; i < table.count; ++i)
    {
        const auto& candidate = table.candidates[static_cast<size_t> (i)];
        if (ceiling > candidate.frequency && resonatorCount < maxResonators)
        {
            resonatorFreq[static_cast<size_t> (resonatorCount)] = candidate.frequency;
            resonatorWeight[static_cast<size_t> (resonatorCount)] = candidate.weight;
            ++resonatorCount;
        }
    }

    const double q = 1.0 / (2.0 * resonatorBandwidth);
    resonatorBank.setCount (resonatorCount);
    for (int l = 0; l < resonatorCount; ++l)
    {
        const double w = resonatorFreq[static_cast<size_t> (l)] * twoPi / oversampledRate;
        const double alpha = std::sin (w) / (q + q);
        resonatorBank.setEntry (l, alpha / (1.0 + alpha), (std::cos (w) * -2.0) / (1.0 + alpha), (1.0 - alpha) / (1.0 + alpha),
                                resonatorWeight[static_cast<size_t> (l)]);
    }

    // The previous mode's ringing stops here, while the fade holds the output at zero.
    resonatorBank.clear();

    resonatorMode = activeMode;
}

double CaldrithCinderhaulDSP::resonanceMix (const MovementConstants& movement) const noexcept
{
    // The harder the boiler is driven, the more the structure rings.
    return (static_cast<double> (boiler) * 0.5 + 0.5) * movement.resonanceAmount;
}
