#pragma once

#include "CinderhaulParameters.h"
#include "PedalPluginProcessor.h"

#include <vector>

/** This pedal's parameter ids in the engine's index order, for tests that look at all of them (the
    table itself is checked once, on a fresh plug-in). */
inline const auto pedalParameterIds = [] {
    std::array<const char*, parameter::count> ids {};
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = parameter::table[i].id;
    return ids;
}();

/** Every parameter's real value, in index order. */
inline std::vector<float> realValuesOf (PedalPluginProcessor& processor)
{
    std::vector<float> values;
    for (const auto* id : pedalParameterIds)
        values.push_back (processor.valueTreeState.getRawParameterValue (id)->load());
    return values;
}
