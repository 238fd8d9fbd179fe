#pragma once

#include "EngineProbe.h"

/** The engine's parameter indices, as the processor hands them over. */
using Parameter = parameter::Index;
using namespace parameter;

/** An engine prepared with the given controls and run for one host sample, so the controls have
    snapped and the resonator bank is built. */
struct SnappedEngine
{
    SnappedEngine (std::initializer_list<std::pair<Parameter, float>> settings, double rate = 48000.0)
    {
        for (const auto& [index, value] : settings)
            engine.setParameter (index, value);
        engine.prepare (rate, 512);
        juce::AudioBuffer<float> one (2, 1);
        one.clear();
        engine.process (one);
    }

    CaldrithCinderhaulDSP engine;
    EngineProbe probe { engine };
};
