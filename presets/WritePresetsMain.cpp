// cinderhaul-presets: writes the factory presets as files hosts list, from the one table.
//
//   cinderhaul-presets VST3_FOLDER LV2_BUNDLE LV2_URI LISTING.json
//
// VST3_FOLDER receives one "<name>.vstpreset" per preset; LV2_BUNDLE (the built bundle) receives
// presets.ttl and the presets' entries in its manifest; LISTING.json lists every preset with its
// values and both files, for the tests and the package.
#include "Lv2Presets.h"
#include "PresetStates.h"
#include "VstPresetFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    juce::String text (std::string_view view) { return juce::String (view.data(), view.size()); }

    // Returns the exit code 1, so main can report a problem and leave in one statement.
    int fail (const juce::String& message)
    {
        std::cerr << "cinderhaul-presets: " << message << std::endl;
        return 1;
    }

    // Writes UTF-8 without a byte order mark and with "\n" line ends on every platform, so the
    // same content gives the same bytes.
    bool replaceWith (const juce::File& file, const juce::String& content)
    {
        return file.replaceWithText (content, false, false, "\n");
    }
}

// Checks both targets first, then writes the .vstpreset files while collecting the blocks, then
// the LV2 files, and the listing last. A failure on the way leaves the files written up to then in
// place.
int main (int argc, char** argv)
{
    if (argc != 5)
        return fail ("usage: cinderhaul-presets VST3_FOLDER LV2_BUNDLE LV2_URI LISTING.json");

    // Lives until main returns, because savedBlockOf builds plug-in processors, which expect
    // JUCE's message system to be running.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // getChildFile takes an absolute path as it stands, so the arguments may be absolute or
    // relative to the working directory.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto vst3Folder = cwd.getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto lv2Bundle = cwd.getChildFile (juce::String::fromUTF8 (argv[2]));
    const auto pluginUri = juce::String::fromUTF8 (argv[3]);
    const auto listingFile = cwd.getChildFile (juce::String::fromUTF8 (argv[4]));

    if (! vst3Folder.createDirectory())
        return fail ("cannot make " + vst3Folder.getFullPathName());
    const auto manifestFile = lv2Bundle.getChildFile ("manifest.ttl");
    // Tested before the old presets are deleted, so a wrong bundle path leaves the VST3 folder's
    // files as they were.
    if (! manifestFile.existsAsFile())
        return fail ("no LV2 bundle at " + lv2Bundle.getFullPathName());

    // A renamed preset leaves no file behind under its old name.
    for (const auto& stale : vst3Folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        stale.deleteFile();

    const auto classId = PresetStates::pedalComponentClassId();
    juce::Array<juce::MemoryBlock> savedBlocks;
    juce::Array<juce::var> listing;

    for (const auto& preset : factoryPresets())
    {
        const auto block = PresetStates::savedBlockOf (preset);
        // Added in the order of factoryPresets(), which presetsTurtle needs to match blocks to
        // presets.
        savedBlocks.add (block);

        // The preset's name becomes the file name, so two presets of one name would overwrite each
        // other.
        const auto presetFile = vst3Folder.getChildFile (text (preset.name) + ".vstpreset");
        const auto fileBytes = VstPresetFile::write (classId, block);
        if (! presetFile.replaceWithData (fileBytes.getData(), fileBytes.getSize()))
            return fail ("cannot write " + presetFile.getFullPathName());

        // Held by a bare pointer until a juce::var takes shared ownership below. The early return
        // for a failed write comes before this line, so it cannot leak the object.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", text (preset.name));
        entry->setProperty ("description", text (preset.description));
        entry->setProperty ("mode", text (modeName (preset.mode)));
        auto* values = new juce::DynamicObject();
        // These are the same real values that savedBlockOf converts to 0 to 1, so a test can
        // compare them directly with what a block holds.
        for (const auto& [parameterId, value] : parameterValuesOf (preset))
            values->setProperty (juce::Identifier (text (parameterId)), value);
        entry->setProperty ("values", juce::var (values));
        entry->setProperty ("vst3File", presetFile.getFullPathName());
        entry->setProperty ("lv2Uri", Lv2Presets::presetUri (pluginUri, preset));
        listing.add (juce::var (entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("componentClassId", classId);
    root->setProperty ("presets", listing);

    // The manifest is touched after presets.ttl has been written, because its entries point there;
    // if the first write fails, the second is not tried. The old manifest is read before it is
    // replaced.
    if (! replaceWith (lv2Bundle.getChildFile ("presets.ttl"), Lv2Presets::presetsTurtle (pluginUri, savedBlocks))
        || ! replaceWith (manifestFile, Lv2Presets::manifestWithPresets (manifestFile.loadFileAsString(), pluginUri)))
        return fail ("cannot write the presets into " + lv2Bundle.getFullPathName());
    if (! replaceWith (listingFile, juce::JSON::toString (juce::var (root))))
        return fail ("cannot write " + listingFile.getFullPathName());
    return 0;
}
