#include "Lv2Presets.h"

namespace
{
    const char* const sectionMarker = "# The factory presets; their state is in presets.ttl.";

    juce::String text (std::string_view view) { return juce::String (view.data(), view.size()); }

    /** A Turtle string literal: quotes and backslashes escaped. */
    juce::String quoted (const juce::String& value)
    {
        return "\"" + value.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    const char* const prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
}

namespace Lv2Presets
{
    juce::String presetUri (const juce::String& pluginUri, const FactoryPreset& preset)
    {
        return pluginUri + ":preset:" + text (preset.name).toLowerCase().replaceCharacter (' ', '-');
    }

    juce::String presetsTurtle (const juce::String& pluginUri, const juce::Array<juce::MemoryBlock>& savedBlocks)
    {
        jassert (savedBlocks.size() == static_cast<int> (factoryPresets().size()));

        juce::String turtle (prefixes);
        int index = 0;
        for (const auto& preset : factoryPresets())
        {
            turtle << "\n<" << presetUri (pluginUri, preset) << ">\n"
                   << "\ta pset:Preset ;\n"
                   << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                   << "\trdfs:label " << quoted (text (preset.name)) << " ;\n"
                   << "\trdfs:comment " << quoted (text (preset.description)) << " ;\n"
                   << "\tstate:state [\n"
                   << "\t\t<" << pluginUri << ":StateString> " << quoted (savedBlocks[index++].toBase64Encoding()) << "\n"
                   << "\t] .\n";
        }
        return turtle;
    }

    juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri)
    {
        auto result = manifest.contains (sectionMarker) ? manifest.upToFirstOccurrenceOf (sectionMarker, false, false) : manifest;
        result = result.trimEnd() + "\n\n" + sectionMarker + "\n";
        if (! result.contains ("@prefix pset:"))
            result = juce::String (prefixes) + "\n" + result;

        for (const auto& preset : factoryPresets())
            result << "\n<" << presetUri (pluginUri, preset) << ">\n"
                   << "\ta pset:Preset ;\n"
                   << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                   << "\trdfs:label " << quoted (text (preset.name)) << " ;\n"
                   << "\trdfs:seeAlso <presets.ttl> .\n";
        return result;
    }
}
