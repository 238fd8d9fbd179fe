#pragma once

#include "CaldrithCinderhaulDSP.h"

#include "dsp/voicing/BiquadDesigners.h"

#include <vector>

/** What the tests see of an engine's insides: its parts, each read through its own surface, and
    the few things that belong to the engine itself (the rates it was prepared with, its lane
    choice, the per-sample frame without the oversampler). */
struct EngineProbe
{
    CaldrithCinderhaulDSP& engine;

    int maxBlockSize() const { return engine.maxBlockSize; }
    double oversampledRate() const { return engine.oversampledRate; }

    const ControlGlides& controls() const { return engine.controlPlan.glides(); }
    const ModeFade& fade() const { return engine.controlPlan.fade(); }
    const OutputStage& output() const { return engine.output; }
    // Each circuit as it runs: one that is not running takes the last refresh's knobs first.
    const BridgeCircuit& bridge() { return upToDate (Mode::bridge), engine.bridge; }
    const RailCircuit& rail() { return upToDate (Mode::rail), engine.rail; }
    ShipCircuit& ship() { return upToDate (Mode::ship), engine.ship; }
    void upToDate (Mode mode)
    {
        if (engine.isBehind (mode))
            engine.bringUpToDate (mode);
    }
    const Supply& supply() const { return engine.supply; }
    const Chuff& chuff() const { return engine.chuff; }
    const Sway& sway() const { return engine.sway; }
    const ResonatorBank& resonators() const { return engine.resonators; }
    bool resonatorsAreTunedTo (Mode mode) const { return engine.resonatorTuning == mode; }
    double resonatorEnergy() const { return engine.resonators.ringingEnergy(); }

    bool usesWideLanes() const { return engine.lanes == LaneWidth::wide; }
    /** Runs the engine as on a processor without AVX2 and FMA. */
    void useNarrowLanes() { engine.lanes = LaneWidth::narrow; }

    /** Runs the per-sample frame directly on oversampled data, as process does between the up-
        and down-sampling; the block-start work must have run (one process call does it). */
    void runOversampled (std::vector<float>& left, std::vector<float>& right, int numChannels)
    {
        float* channels[2] = { left.data(), right.data() };
        engine.processSubBlock (channels, numChannels, static_cast<int> (left.size()));
    }
};
