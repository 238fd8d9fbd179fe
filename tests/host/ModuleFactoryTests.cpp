// What any VST3 host reads from the module before it creates anything: the entry points, the
// factory information and the three classes, straight through the SDK's interfaces.

#include "BuiltModulePath.h"
#include "LoadedModule.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

using namespace Steinberg;

namespace
{
    constexpr const char* productName = "Caldrith Cinderhaul";
    constexpr const char* vendorName = "Quorvane Audio";
    constexpr const char* versionString = "0.3.0";
    constexpr const char* sdkVersionString = "VST 3.7.12";
    constexpr const char* effectSubCategories = "Fx|Distortion";

    // Strings are Unicode and nothing else is claimed: the classes are stable, so hosts may cache them.
    constexpr int32 unicodeOnlyFlags = 16;
    static_assert (unicodeOnlyFlags == PFactoryInfo::kUnicode);

    constexpr int32 manyInstances = 0x7FFFFFFF;
    static_assert (manyInstances == PClassInfo::kManyInstances);

    using ClassId = std::array<unsigned char, sizeof (TUID)>;

    struct ExpectedClass
    {
        const char* category;
        const char* subCategories;
        ClassId id;
    };

    // Each id is four 32-bit words: ABCDEF01, a word naming the class, then "Qrvn" and "Cldr".
    // On Linux the SDK is not COM-compatible (fplatform.h sets COM_COMPATIBLE to 0), so the
    // sixteen bytes are the words written most significant byte first. A Windows build lays the
    // same words out COM-style, first word reversed and the halves of the second byte-swapped
    // (01 EF CD AB 82 91 EB FA ...); seeing that here would mean the Linux build got it wrong.
    const ExpectedClass expectedClasses[] = {
        { "Audio Module Class", effectSubCategories,
          { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'Q', 'r', 'v', 'n', 'C', 'l', 'd', 'r' } },
        { "Component Controller Class", effectSubCategories,
          { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'Q', 'r', 'v', 'n', 'C', 'l', 'd', 'r' } },
        { "Plugin Compatibility Class", "",
          { 0xAB, 0xCD, 0xEF, 0x01, 0xC0, 0xDE, 0xF0, 0x0D, 'Q', 'r', 'v', 'n', 'C', 'l', 'd', 'r' } },
    };
    constexpr int32 componentIndex = 0;
    constexpr int32 controllerIndex = 1;

    template <size_t size>
    std::string text (const char8 (&field)[size])
    {
        return { field, strnlen (field, size) };
    }

    template <size_t size>
    std::u16string text (const char16 (&field)[size])
    {
        std::u16string result;
        for (size_t i = 0; i < size && field[i] != 0; ++i)
            result += field[i];
        return result;
    }

    std::u16string utf16 (const char* ascii)
    {
        return { ascii, ascii + std::strlen (ascii) };
    }

    ClassId bytesOf (const TUID id)
    {
        ClassId bytes {};
        std::memcpy (bytes.data(), id, bytes.size());
        return bytes;
    }

    class ModuleFactory : public testing::Test
    {
    protected:
        LoadedModule module { builtModulePath };
    };
}

TEST (ModuleEntryPoints, areExportedUnderTheNamesLinuxHostsLookUp)
{
    LoadedModule module (builtModulePath);

    for (const auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (module.findExport (name), nullptr) << name;
}

// Two modules built from this framework (another pedal, or two versions of this one) live in one
// host process. If their own classes were exported, the dynamic linker would bind both modules to
// whichever loaded first, vtables included.
TEST (ModuleExports, holdNothingOfThePedalsOwnCode)
{
    LoadedModule module (builtModulePath);

    const char* const ownSymbols[] = {
        "_ZTV20PedalPluginProcessor",               // vtable for PedalPluginProcessor
        "_ZTV21CaldrithCinderhaulDSP",              // vtable for CaldrithCinderhaulDSP
        "_Z32makeCaldrithCinderhaulDefinitionv",    // makeCaldrithCinderhaulDefinition()
    };

    for (const auto* name : ownSymbols)
        EXPECT_EQ (module.findExport (name), nullptr) << name << " is exported";
}

TEST_F (ModuleFactory, namesTheVendorWithNoWebsiteOrEmailAndClaimsUnicode)
{
    PFactoryInfo info {};
    ASSERT_EQ (module.getFactory().getFactoryInfo (&info), kResultOk);

    EXPECT_EQ (text (info.vendor), vendorName);
    EXPECT_EQ (text (info.url), "");
    EXPECT_EQ (text (info.email), "");
    EXPECT_EQ (info.flags, unicodeOnlyFlags);
}

TEST_F (ModuleFactory, describesComponentControllerAndCompatibilityClassesInThatOrder)
{
    auto* factory2 = module.queryFactory<IPluginFactory2> (IPluginFactory2_iid);
    ASSERT_NE (factory2, nullptr);

    ASSERT_EQ (module.getFactory().countClasses(), static_cast<int32> (std::size (expectedClasses)));

    for (int32 index = 0; index < module.getFactory().countClasses(); ++index)
    {
        const auto& expected = expectedClasses[index];
        SCOPED_TRACE (expected.category);

        PClassInfo info {};
        ASSERT_EQ (module.getFactory().getClassInfo (index, &info), kResultOk);
        EXPECT_EQ (bytesOf (info.cid), expected.id);
        EXPECT_EQ (info.cardinality, manyInstances);
        EXPECT_EQ (text (info.category), expected.category);
        EXPECT_EQ (text (info.name), productName);

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (bytesOf (info2.cid), expected.id);
        EXPECT_EQ (info2.cardinality, manyInstances);
        EXPECT_EQ (text (info2.category), expected.category);
        EXPECT_EQ (text (info2.name), productName);
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_EQ (text (info2.subCategories), expected.subCategories);
        EXPECT_EQ (text (info2.vendor), vendorName);
        EXPECT_EQ (text (info2.version), versionString);
        EXPECT_EQ (text (info2.sdkVersion), sdkVersionString);
    }

    factory2->release();
}

TEST_F (ModuleFactory, givesTheSameDescriptionsInUnicode)
{
    auto* factory3 = module.queryFactory<IPluginFactory3> (IPluginFactory3_iid);
    ASSERT_NE (factory3, nullptr);

    for (int32 index = 0; index < factory3->countClasses(); ++index)
    {
        const auto& expected = expectedClasses[index];
        SCOPED_TRACE (expected.category);

        PClassInfoW info {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &info), kResultOk);
        EXPECT_EQ (bytesOf (info.cid), expected.id);
        EXPECT_EQ (info.cardinality, manyInstances);
        EXPECT_EQ (text (info.category), expected.category);
        EXPECT_EQ (text (info.name), utf16 (productName));
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (text (info.subCategories), expected.subCategories);
        EXPECT_EQ (text (info.vendor), utf16 (vendorName));
        EXPECT_EQ (text (info.version), utf16 (versionString));
        EXPECT_EQ (text (info.sdkVersion), utf16 (sdkVersionString));
    }

    factory3->release();
}

// The ids are what hosts ask the factory for; the component's id must make a component, and that
// component must send the host on to the controller class listed beside it.
TEST_F (ModuleFactory, makesTheComponentFromItsIdAndItNamesTheListedController)
{
    const auto& componentId = expectedClasses[componentIndex].id;
    void* created = nullptr;
    ASSERT_EQ (module.getFactory().createInstance (reinterpret_cast<FIDString> (componentId.data()),
                                                   Vst::IComponent_iid, &created),
               kResultOk);
    ASSERT_NE (created, nullptr);
    auto* component = static_cast<Vst::IComponent*> (created);

    TUID controllerId {};
    EXPECT_EQ (component->getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (bytesOf (controllerId), expectedClasses[controllerIndex].id);

    component->release();
}
