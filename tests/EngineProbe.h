#pragma once

#include "CaldrithCinderhaulDSP.h"

#include "dsp/BiquadDesigners.h"

#include <vector>

/** Lets the tests look inside the engine and drive its private steps. */
struct EngineProbe
{
    CaldrithCinderhaulDSP& engine;

    int maxBlockSize() const { return engine.maxBlockSize; }
    double oversampledRate() const { return engine.oversampledRate; }
    double modeGainStep() const { return engine.modeGainStep; }
    double modeGain() const { return engine.modeGain; }
    int activeMode() const { return engine.activeMode; }
    int targetMode() const { return engine.targetMode; }
    float volume() const { return engine.volume; }
    float boiler() const { return engine.boiler; }
    double volumeGain() const { return engine.volumeGain; }
    double blendGain() const { return engine.blendGain; }

    // Circuit coefficients and states.
    double bridgeDrive() const { return engine.bridgeDrive; }
    double bridgeDryMix() const { return engine.bridgeDryMix; }
    double bridgeLevel() const { return engine.bridgeLevel; }
    double bridgeClipLevel() const { return engine.bridgeClipLevel; }
    const Biquad& bridgeLowPass() const { return engine.bridgeLowPass; }
    const Biquad& bridgeTone() const { return engine.bridgeTone; }
    const Biquad& bridgeLowShelf() const { return engine.bridgeLowShelf; }
    const Biquad& bridgeMidPeak() const { return engine.bridgeMidPeak; }
    double railDrive() const { return engine.railDrive; }
    double railPostDrive() const { return engine.railPostDrive; }
    double railLevel() const { return engine.railLevel; }
    const Biquad& railTone() const { return engine.railTone; }
    const Biquad& railPresence() const { return engine.railPresence; }
    double shipFeedbackResistance() const { return engine.shipFeedbackResistance; }
    double shipLevel() const { return engine.shipLevel; }
    const OnePole& shipRcFilter() const { return engine.shipRcFilter; }
    const OnePole& shipTone() const { return engine.shipTone; }
    std::array<double, 2> shipDiodeState() const { return engine.shipDiodeState.voltage; }

    double railBiasedStage (double driven) const { return engine.railBiasedStage (Double2 (driven)).first(); }
    /** One sample of Ship's circuit, the same input on both channels. */
    double shipCircuit (double conditioned)
    {
        const Double2 both (conditioned);
        return engine.shipAfterDiodes (both, engine.shipDiodeVoltage (engine.shipInputCurrent (engine.shipInputFilters (both)))).first();
    }

    /** Everything Bridge remembers between samples, to see that it stays frozen. */
    std::vector<double> bridgeState() const
    {
        std::vector<double> state { engine.bridgeDiodeState.voltage[0], engine.bridgeDiodeState.voltage[1], engine.bridgeLowCut.state[0],
                                    engine.bridgeLowCut.state[1] };
        for (const auto* f : { &engine.bridgeMidPeak, &engine.bridgeLowShelf, &engine.bridgeLowPass, &engine.bridgeTone })
            state.insert (state.end(), { f->s1[0], f->s1[1], f->s2[0], f->s2[1] });
        return state;
    }

    // Supply, chuff, sway, followers and the resonator bank.
    double& supplyLevel() { return engine.supplyLevel; }
    bool ventOpen() const { return engine.ventOpen; }
    double& peakLevel() { return engine.peakLevel; }
    double& fastLevel() { return engine.fastLevel; }
    double& slowLevel() { return engine.slowLevel; }
    double& fireboxAmount() { return engine.fireboxAmount; }
    double chuffPhase() const { return engine.chuffPhase; }
    double chuffRate() const { return engine.chuffRate; }
    double chuffEnvelope() const { return engine.chuffEnvelope; }
    double& swayPosition() { return engine.swayPosition; }
    double& swayVelocity() { return engine.swayVelocity; }
    int& activeModeRef() { return engine.activeMode; }
    float& draftRef() { return engine.draft; }
    float& boilerRef() { return engine.boiler; }

    double supplyStep (int mode) { return engine.supplyStep (engine.movementConstantsOf (CaldrithCinderhaulDSP::voicingOf (mode))); }
    double chuffStep() { return engine.chuffStep(); }
    double swayStep() { return engine.swayStep(); }
    double resonanceMix (int mode) const { return engine.resonanceMix (engine.movementConstantsOf (CaldrithCinderhaulDSP::voicingOf (mode))); }

    int resonatorCount() const { return engine.resonatorCount; }
    bool usesWideLanes() const { return engine.useWideLanes && engine.resonatorBank.useWideLanes; }
    /** Runs the engine as on a processor without AVX2 and FMA. */
    void useNarrowLanes()
    {
        engine.useWideLanes = false;
        engine.resonatorBank.useWideLanes = false;
    }
    int resonatorMode() const { return engine.resonatorMode; }
    std::vector<double> resonatorFrequencies() const
    {
        return { engine.resonatorFreq.begin(), engine.resonatorFreq.begin() + engine.resonatorCount };
    }
    double resonatorEnergy() const
    {
        double energy = 0.0;
        for (const auto* states : { &engine.resonatorBank.s1, &engine.resonatorBank.s2 })
            for (const double v : *states)
                energy += v * v;
        return energy;
    }

    /** Ramp lengths in host samples of the five glides, boiler to volume, found by gliding
        copies of the smoothers to a new target. */
    std::vector<int> rampLengths() const
    {
        std::vector<int> lengths;
        for (auto smoother : { engine.boilerSmoother, engine.pressureSmoother, engine.fireboxSmoother,
                               engine.draftSmoother, engine.volumeSmoother })
        {
            smoother.setTargetValue (smoother.getTargetValue() + 0.25f);
            int steps = 0;
            while (smoother.isSmoothing())
            {
                smoother.getNextValue();
                ++steps;
            }
            lengths.push_back (steps);
        }
        return lengths;
    }

    bool anyGlideRunning() const
    {
        return engine.boilerSmoother.isSmoothing() || engine.pressureSmoother.isSmoothing()
               || engine.fireboxSmoother.isSmoothing() || engine.draftSmoother.isSmoothing()
               || engine.volumeSmoother.isSmoothing();
    }

    /** Runs the per-sample frame directly on oversampled data, as process does between the up-
        and down-sampling; the block-start work must have run (one process call does it). */
    void runOversampled (std::vector<float>& left, std::vector<float>& right, int numChannels)
    {
        float* channels[2] = { left.data(), right.data() };
        engine.processSubBlock (channels, numChannels, static_cast<int> (left.size()));
    }

    CaldrithCinderhaulDSP& operator*() { return engine; }
    CaldrithCinderhaulDSP* operator->() { return &engine; }
};
