// cinderhaul_lv2_file_host: runs a file of raw audio through one LV2 plug-in, for the LV2 tests.
//
//   cinderhaul_lv2_file_host URI SAMPLE_RATE IN.f32 OUT.f32 [parameter=value ...] [preset=URI] [print-state]
//
// It finds the plug-in the way LV2 hosts do (lilv, on LV2_PATH) and offers what JUCE's LV2 wrapper
// insists on and Debian's command-line hosts do not: URID mapping, the block-length options and a
// bounded block length. The files hold interleaved 32-bit floats, one channel per audio port.
// Each parameter=value is sent as a patch:Set message (property <URI:parameter>) before the first
// block, the way a host moves a control. preset=URI applies an LV2 preset through lilv, as a host
// does when one is picked from its list, after the first block; print-state asks the plug-in for
// its state after the last block and prints each property as "state <URI> <text>". It prints the
// latency the plug-in reports.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
    constexpr uint32_t blockLength = 512;
    constexpr size_t atomBufferBytes = 65536;   // well above the minimum size the wrapper asks for

    /** URIDs handed out in order of first use; the host's side of urid:map. */
    struct UridTable
    {
        std::vector<std::string> uris;

        LV2_URID map (const char* uri)
        {
            const auto found = std::find (uris.begin(), uris.end(), uri);
            if (found != uris.end())
                return static_cast<LV2_URID> (std::distance (uris.begin(), found) + 1);
            uris.emplace_back (uri);
            return static_cast<LV2_URID> (uris.size());
        }

        static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri)
        {
            return static_cast<UridTable*> (handle)->map (uri);
        }
    };

    /** An atom buffer, aligned for the 64-bit atom headers. */
    struct AtomBuffer
    {
        std::vector<uint64_t> storage = std::vector<uint64_t> (atomBufferBytes / sizeof (uint64_t));
        LV2_Atom* atom() { return reinterpret_cast<LV2_Atom*> (storage.data()); }
    };

    std::vector<float> readFloats (const char* path)
    {
        std::ifstream in (path, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::vector<float> samples (bytes.size() / sizeof (float));
        std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
        return samples;
    }

    /** The host's side of the state interface's save: prints each text property it is given. */
    struct PrintedState
    {
        UridTable* urids;
        LV2_URID stringType;

        static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
        {
            const auto& self = *static_cast<PrintedState*> (handle);
            if (type == self.stringType && key >= 1 && key <= self.urids->uris.size())
                std::cout << "state " << self.urids->uris[key - 1] << " "
                          << std::string (static_cast<const char*> (value), ::strnlen (static_cast<const char*> (value), size)) << "\n";
            return LV2_STATE_SUCCESS;
        }
    };

    int fail (const std::string& message)
    {
        std::cerr << "cinderhaul_lv2_file_host: " << message << std::endl;
        return 1;
    }
}

int main (int argc, char** argv)
{
    if (argc < 5)
        return fail ("usage: cinderhaul_lv2_file_host URI SAMPLE_RATE IN.f32 OUT.f32 [parameter=value ...]");

    const std::string pluginUri = argv[1];
    const double sampleRate = std::stod (argv[2]);

    std::unique_ptr<LilvWorld, decltype (&lilv_world_free)> world (lilv_world_new(), lilv_world_free);
    lilv_world_load_all (world.get());
    std::unique_ptr<LilvNode, decltype (&lilv_node_free)> uriNode (lilv_new_uri (world.get(), pluginUri.c_str()), lilv_node_free);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uriNode.get());
    if (plugin == nullptr)
        return fail ("no plug-in " + pluginUri + " on LV2_PATH");

    UridTable urids;
    LV2_URID_Map uridMap { &urids, UridTable::mapCallback };

    const int32_t blockLengthOption = static_cast<int32_t> (blockLength);
    const float sampleRateOption = static_cast<float> (sampleRate);
    const auto intType = urids.map (LV2_ATOM__Int);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
          urids.map (LV2_ATOM__Float), &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* const features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
    if (instance == nullptr)
        return fail ("the plug-in refused to instantiate");

    auto node = [&] (const char* uri) { return std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_uri (world.get(), uri), lilv_node_free); };
    const auto audioClass = node (LV2_CORE__AudioPort), controlClass = node (LV2_CORE__ControlPort),
               atomClass = node (LV2_ATOM__AtomPort), inputClass = node (LV2_CORE__InputPort);

    const uint32_t portCount = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (portCount, 0.0f), controls (portCount, 0.0f);
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<std::pair<AtomBuffer*, bool>> atomPorts;   // buffer, is input
    std::vector<std::unique_ptr<AtomBuffer>> atomStorage;
    uint32_t latencyPort = portCount;

    audioIn.reserve (portCount);
    audioOut.reserve (portCount);
    for (uint32_t index = 0; index < portCount; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass.get());
        if (lilv_port_is_a (plugin, port, audioClass.get()))
        {
            auto& buffers = isInput ? audioIn : audioOut;
            buffers.emplace_back (blockLength, 0.0f);
            lilv_instance_connect_port (instance, index, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass.get()))
        {
            controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
            if (! isInput)
                latencyPort = index;
            lilv_instance_connect_port (instance, index, &controls[index]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass.get()))
        {
            atomStorage.push_back (std::make_unique<AtomBuffer>());
            atomPorts.emplace_back (atomStorage.back().get(), isInput);
            lilv_instance_connect_port (instance, index, atomStorage.back()->atom());
        }
    }
    if (audioIn.empty() || audioIn.size() != audioOut.size())
    {
        lilv_instance_free (instance);
        return fail ("expected as many audio outputs as inputs, and at least one");
    }

    const auto channels = audioIn.size();
    const auto input = readFloats (argv[3]);
    const auto frames = input.size() / channels;
    std::vector<float> output (frames * channels, 0.0f);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &uridMap);
    const auto chunkType = urids.map (LV2_ATOM__Chunk);

    // The parameter changes go out in the first block's control sequence; later blocks carry none.
    auto fillInputSequence = [&] (AtomBuffer& buffer, bool withParameters)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.storage.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (int argument = 5; withParameters && argument < argc; ++argument)
        {
            const std::string assignment = argv[argument];
            const auto equals = assignment.find ('=');
            if (assignment.rfind ("preset=", 0) == 0 || assignment == "print-state")
                continue;
            const auto property = pluginUri + ":" + assignment.substr (0, equals);
            LV2_Atom_Forge_Frame message;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &message, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (property.c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, std::stof (assignment.substr (equals + 1)));
            lv2_atom_forge_pop (&forge, &message);
        }
        lv2_atom_forge_pop (&forge, &sequence);
    };

    std::string presetUri;
    bool printState = false;
    for (int argument = 5; argument < argc; ++argument)
    {
        const std::string option = argv[argument];
        if (option.rfind ("preset=", 0) == 0)
            presetUri = option.substr (7);
        printState = printState || option == "print-state";
    }

    if (! presetUri.empty() && frames <= blockLength)
    {
        lilv_instance_free (instance);
        return fail ("a preset is applied after the first block, so give more than one block of audio");
    }

    // Picked from a host's list: lilv finds the preset's state and hands it to the plug-in.
    auto applyPreset = [&]() -> bool
    {
        auto presetNode = node (presetUri.c_str());
        lilv_world_load_resource (world.get(), presetNode.get());
        LilvState* state = lilv_state_new_from_world (world.get(), &uridMap, presetNode.get());
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features);
        lilv_state_free (state);
        return true;
    };

    lilv_instance_activate (instance);
    for (size_t start = 0; start < frames; start += blockLength)
    {
        if (start == blockLength && ! presetUri.empty() && ! applyPreset())
        {
            lilv_instance_free (instance);
            return fail ("lilv finds no state for the preset " + presetUri);
        }

        const auto length = static_cast<uint32_t> (std::min<size_t> (blockLength, frames - start));
        for (size_t channel = 0; channel < channels; ++channel)
            for (uint32_t n = 0; n < length; ++n)
                audioIn[channel][n] = input[(start + n) * channels + channel];
        for (auto& [buffer, isInput] : atomPorts)
        {
            if (isInput)
                fillInputSequence (*buffer, start == 0);
            else
                *buffer->atom() = LV2_Atom { static_cast<uint32_t> (atomBufferBytes - sizeof (LV2_Atom)), chunkType };
        }
        lilv_instance_run (instance, length);
        for (size_t channel = 0; channel < channels; ++channel)
            for (uint32_t n = 0; n < length; ++n)
                output[(start + n) * channels + channel] = audioOut[channel][n];
    }
    if (printState)
    {
        const auto* stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (stateInterface == nullptr)
        {
            lilv_instance_free (instance);
            return fail ("the plug-in has no state interface");
        }
        PrintedState printed { &urids, urids.map (LV2_ATOM__String) };
        stateInterface->save (lilv_instance_get_handle (instance), PrintedState::store, &printed, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    std::ofstream out (argv[4], std::ios::binary);
    out.write (reinterpret_cast<const char*> (output.data()), static_cast<std::streamsize> (output.size() * sizeof (float)));
    if (! out)
        return fail (std::string ("cannot write ") + argv[4]);

    std::cout << "channels " << channels << " frames " << frames << " latency "
              << (latencyPort < portCount ? controls[latencyPort] : 0.0f) << std::endl;
    return 0;
}
