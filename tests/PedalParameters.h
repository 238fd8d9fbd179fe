#pragma once

#include "PedalPluginProcessor.h"

#include <vector>

/** This pedal's parameter ids in the engine's index order, for tests that look at all of them. */
inline const char* const pedalParameterIds[] = { "boiler", "pressure", "firebox", "draft", "volume", "mode", "active" };

/** Every parameter's real value, in index order. */
inline std::vector<float> realValuesOf (PedalPluginProcessor& processor)
{
    std::vector<float> values;
    for (const auto* id : pedalParameterIds)
        values.push_back (processor.valueTreeState.getRawParameterValue (id)->load());
    return values;
}
