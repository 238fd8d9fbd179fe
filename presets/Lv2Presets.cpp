/*
 * Writes the factory presets as Turtle text for LV2 hosts, in two parts that have to agree. The
 * manifest gets a short entry per preset that points to presets.ttl, and presetsTurtle produces
 * the full text, with port values and saved state, that belongs under that name. Both take each
 * preset's URI from presetUri, which is how a host connects the two.
 */
#include "Lv2Presets.h"

namespace
{
    // Both written and searched for: if this text changes, a manifest that carries the former
    // wording keeps its old section and gains a second one.
    const char* const sectionMarker = "# The factory presets; their state is in presets.ttl.";

    // A string_view need not end in a null character, so the length is passed along.
    juce::String text (std::string_view view) { return juce::String (view.data(), view.size()); }

    /** A Turtle string literal: quotes and backslashes escaped. */
    juce::String quoted (const juce::String& value)
    {
        // Backslashes go first; the other way round, those added before the quotes would be
        // doubled. Line breaks are not escaped, so the value must be a single line.
        return "\"" + value.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    /** Each control's value on its port, so that a host shows the preset's values as it applies
        the preset; the ports are named after the parameters' ids. Written with a decimal point,
        so that hosts read a float (as the port holds) and not an integer, and to the knobs'
        0.001 steps. */
    juce::String portValues (const FactoryPreset& preset)
    {
        juce::StringArray ports;
        for (const auto& [parameterId, value] : parameterValuesOf (preset))
            ports.add ("[\n\t\tlv2:symbol " + quoted (text (parameterId)) + " ;\n\t\tpset:value " + juce::String (value, 3) + "\n\t]");
        // Commas make all the ports objects of the one lv2:port property.
        return ports.joinIntoString (" , ");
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
        // "Night Freight" ends in ":preset:night-freight". Only case and spaces are adapted, so a
        // name's other characters must be legal in a URI.
        return pluginUri + ":preset:" + text (preset.name).toLowerCase().replaceCharacter (' ', '-');
    }

    juce::String presetsTurtle (const juce::String& pluginUri, const juce::Array<juce::MemoryBlock>& savedBlocks)
    {
        // Blocks are matched to presets by position alone. This checks just their number, and only
        // in debug builds.
        jassert (savedBlocks.size() == static_cast<int> (factoryPresets().size()));

        juce::String turtle (prefixes);
        int index = 0;
        for (const auto& preset : factoryPresets())
        {
            // Semicolons carry on with the same subject and the final full stop closes it, so a
            // new property belongs before the state block.
            turtle << "\n<" << presetUri (pluginUri, preset) << ">\n"
                   << "\ta pset:Preset ;\n"
                   << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                   << "\trdfs:label " << quoted (text (preset.name)) << " ;\n"
                   << "\trdfs:comment " << quoted (text (preset.description)) << " ;\n"
                   << "\tlv2:port " << portValues (preset) << " ;\n"
                   << "\tstate:state [\n"
                   << "\t\t<" << pluginUri << ":StateString> " << quoted (savedBlocks[index++].toBase64Encoding()) << "\n"
                   << "\t] .\n";
        }
        return turtle;
    }

    juce::String manifestWithPresets (const juce::String& manifest, const juce::String& pluginUri)
    {
        // Everything from the marker to the end is replaced, so running this on its own output
        // does not list the presets twice. Anything added by hand below the marker is lost.
        auto result = manifest.contains (sectionMarker) ? manifest.upToFirstOccurrenceOf (sectionMarker, false, false) : manifest;
        result = result.trimEnd() + "\n\n" + sectionMarker + "\n";
        // Checked after the old section is cut. Turtle needs prefixes declared before use, hence
        // the top, and allows lv2: to be declared again. A manifest that already declares pset:
        // must declare lv2: and rdfs: itself.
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
