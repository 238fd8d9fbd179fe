// cinderhaul_lv2_file_host: runs a file of raw audio through one LV2 plug-in, for the LV2 tests.
//
//   cinderhaul_lv2_file_host URI SAMPLE_RATE IN.f32 OUT.f32 [symbol=value ...] [preset=URI] [print-state]
//                            [print-controls] [restore-state=FILE] [block-length-option=int32|int64|none]
//
// It finds the plug-in the way LV2 hosts do (lilv, on LV2_PATH) and offers what JUCE's LV2 wrapper
// insists on and Debian's command-line hosts do not: URID mapping, the block-length options and a
// bounded block length. The files hold interleaved 32-bit floats, one channel per audio port.
// Each symbol=value sets that input control port before the first block, the way a host moves a
// control. preset=URI applies an LV2 preset through lilv, as a host does when one is picked from
// its list, after the first block: its port values go to the ports and its state to the plug-in.
// print-state asks the plug-in for its state after the last block and prints each property as
// "state <URI> <text>"; print-controls prints each input control port as the host holds it after
// the last block, "control <symbol> <value>". restore-state=FILE hands the plug-in a saved state before
// it is activated, as a host does when it opens a session: FILE holds lines in print-state's form,
// each property a text. block-length-option picks how the maximum block
// length is passed: a 4-byte atom:Int (the default), an 8-byte one (as Audacity does), or not at
// all, and then runs of 10000 frames. It prints the latency the plug-in reports.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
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

    /** The host's side of the state interface's restore: the text properties of a file of
        "state <URI> <text>" lines, as print-state writes them. */
    struct SavedState
    {
        UridTable* urids;
        LV2_URID stringType;
        std::vector<std::pair<LV2_URID, std::string>> properties;

        bool read (const std::string& path)
        {
            std::ifstream in (path);
            std::string word, key, text;
            while (in >> word >> key >> text)
                if (word == "state")
                    properties.emplace_back (urids->map (key.c_str()), text);
            return ! properties.empty();
        }

        static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
        {
            const auto& self = *static_cast<SavedState*> (handle);
            for (const auto& [propertyKey, text] : self.properties)
                if (propertyKey == key)
                {
                    *size = text.size() + 1;   // with its closing zero, as it was stored
                    *type = self.stringType;
                    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                    return text.c_str();
                }
            return nullptr;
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

    std::string blockLengthWidth = "int32";
    for (int argument = 5; argument < argc; ++argument)
        if (std::string (argv[argument]).rfind ("block-length-option=", 0) == 0)
            blockLengthWidth = std::string (argv[argument]).substr (20);

    // A host that names no maximum may run any length: it runs longer than the plug-in's own
    // fallback block, so the plug-in must cut its runs up.
    const uint32_t runLength = blockLengthWidth == "none" ? 10000 : blockLength;
    const int32_t blockLengthOption = static_cast<int32_t> (blockLength);
    const int64_t wideBlockLengthOption = static_cast<int64_t> (blockLength);
    const float sampleRateOption = static_cast<float> (sampleRate);
    const auto intType = urids.map (LV2_ATOM__Int);
    const auto maxBlockLengthKey = blockLengthWidth == "none" ? urids.map ("urn:cinderhaul-test:unused") : urids.map (LV2_BUF_SIZE__maxBlockLength);
    const auto maxBlockLengthOption = blockLengthWidth == "int64"
        ? LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, maxBlockLengthKey, sizeof (int64_t), intType, &wideBlockLengthOption }
        : LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, maxBlockLengthKey, sizeof (int32_t), intType, &blockLengthOption };
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLengthOption },
        maxBlockLengthOption,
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
            buffers.emplace_back (runLength, 0.0f);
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

    // Every input sequence is empty: the controls travel on their ports.
    auto fillInputSequence = [&] (AtomBuffer& buffer)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.storage.data()), atomBufferBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        lv2_atom_forge_pop (&forge, &sequence);
    };

    auto controlPortNamed = [&] (const std::string& symbol) -> float*
    {
        auto symbolNode = std::unique_ptr<LilvNode, decltype (&lilv_node_free)> (lilv_new_string (world.get(), symbol.c_str()), lilv_node_free);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());
        if (port == nullptr || ! lilv_port_is_a (plugin, port, controlClass.get()) || ! lilv_port_is_a (plugin, port, inputClass.get()))
            return nullptr;
        return &controls[lilv_port_get_index (plugin, port)];
    };

    std::string presetUri, stateFile;
    bool printState = false, printControls = false;
    for (int argument = 5; argument < argc; ++argument)
    {
        const std::string option = argv[argument];
        if (option.rfind ("preset=", 0) == 0)
            presetUri = option.substr (7);
        else if (option == "print-state")
            printState = true;
        else if (option.rfind ("restore-state=", 0) == 0)
            stateFile = option.substr (14);
        else if (option == "print-controls")
            printControls = true;
        else if (option.rfind ("block-length-option=", 0) != 0)
        {
            const auto equals = option.find ('=');
            float* control = equals == std::string::npos ? nullptr : controlPortNamed (option.substr (0, equals));
            if (control == nullptr)
            {
                lilv_instance_free (instance);
                return fail ("no input control port for " + option);
            }
            *control = std::stof (option.substr (equals + 1));
        }
    }

    if (! presetUri.empty() && frames <= runLength)
    {
        lilv_instance_free (instance);
        return fail ("a preset is applied after the first block, so give more than one block of audio");
    }

    // Picked from a host's list: lilv finds the preset, sets the ports it names and hands its state
    // to the plug-in.
    struct PortSetter
    {
        decltype (controlPortNamed)* find;
        LV2_URID floatType, doubleType, intType, longType;

        static void set (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
        {
            const auto& self = *static_cast<PortSetter*> (userData);
            float* control = (*self.find) (symbol);
            if (control == nullptr)
                return;
            // A preset's values come in whatever type its file wrote them in, as in any host.
            if (type == self.floatType && size == sizeof (float))
                std::memcpy (control, value, sizeof (float));
            else if (type == self.doubleType && size == sizeof (double))
                *control = static_cast<float> (*static_cast<const double*> (value));
            else if (type == self.intType && size == sizeof (int32_t))
                *control = static_cast<float> (*static_cast<const int32_t*> (value));
            else if (type == self.longType && size == sizeof (int64_t))
                *control = static_cast<float> (*static_cast<const int64_t*> (value));
        }
    } portSetter { &controlPortNamed, urids.map (LV2_ATOM__Float), urids.map (LV2_ATOM__Double),
                   urids.map (LV2_ATOM__Int), urids.map (LV2_ATOM__Long) };

    auto applyPreset = [&]() -> bool
    {
        auto presetNode = node (presetUri.c_str());
        lilv_world_load_resource (world.get(), presetNode.get());
        LilvState* state = lilv_state_new_from_world (world.get(), &uridMap, presetNode.get());
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, PortSetter::set, &portSetter, 0, features);
        lilv_state_free (state);
        return true;
    };

    if (! stateFile.empty())
    {
        const auto* stateInterface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        SavedState saved { &urids, urids.map (LV2_ATOM__String), {} };
        if (stateInterface == nullptr || ! saved.read (stateFile)
            || stateInterface->restore (lilv_instance_get_handle (instance), SavedState::retrieve, &saved, 0, features) != LV2_STATE_SUCCESS)
        {
            lilv_instance_free (instance);
            return fail ("the plug-in did not take the state in " + stateFile);
        }
    }

    lilv_instance_activate (instance);
    for (size_t start = 0; start < frames; start += runLength)
    {
        if (start == runLength && ! presetUri.empty() && ! applyPreset())
        {
            lilv_instance_free (instance);
            return fail ("lilv finds no state for the preset " + presetUri);
        }

        const auto length = static_cast<uint32_t> (std::min<size_t> (runLength, frames - start));
        for (size_t channel = 0; channel < channels; ++channel)
            for (uint32_t n = 0; n < length; ++n)
                audioIn[channel][n] = input[(start + n) * channels + channel];
        for (auto& [buffer, isInput] : atomPorts)
        {
            if (isInput)
                fillInputSequence (*buffer);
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
    if (printControls)
    {
        for (uint32_t index = 0; index < portCount; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
            if (lilv_port_is_a (plugin, port, controlClass.get()) && lilv_port_is_a (plugin, port, inputClass.get()))
                std::cout << "control " << lilv_node_as_string (lilv_port_get_symbol (plugin, port)) << " " << controls[index] << "\n";
        }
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
