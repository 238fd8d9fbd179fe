// A host that locks its plug-in object around a state load, the way Ardour 7.3 does when a preset
// is picked: any call back into the host from inside setState or setComponentState would wait for
// that lock for ever. This host counts such calls as failures instead of hanging, and checks that
// the "values changed" notice still arrives once the load has returned.

#include "BuiltModulePath.h"
#include "LoadedModule.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
    /** The component handler of a host whose plug-in lock is held while it loads a state. */
    class LockingHostHandler : public Vst::IComponentHandler
    {
    public:
        std::atomic<bool> insideStateLoad { false };
        std::atomic<int> callsInsideStateLoad { 0 };
        std::atomic<int32> restartFlagsAfterLoad { 0 };

        tresult PLUGIN_API beginEdit (Vst::ParamID) override { return noteCall (0); }
        tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return noteCall (0); }
        tresult PLUGIN_API endEdit (Vst::ParamID) override { return noteCall (0); }
        tresult PLUGIN_API restartComponent (int32 flags) override { return noteCall (flags); }

        tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
        {
            if (FUnknownPrivate::iidEqual (interfaceId, Vst::IComponentHandler_iid) || FUnknownPrivate::iidEqual (interfaceId, FUnknown_iid))
            {
                *object = this;
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }     // lives on the test's stack
        uint32 PLUGIN_API release() override { return 1; }

    private:
        tresult noteCall (int32 restartFlags)
        {
            if (insideStateLoad)
                ++callsInsideStateLoad;
            else
                restartFlagsAfterLoad |= restartFlags;
            return kResultOk;
        }
    };

    /** A host's stream over bytes it holds. */
    class MemoryStream : public IBStream
    {
    public:
        explicit MemoryStream (std::vector<char> contents) : bytes (std::move (contents)) {}

        tresult PLUGIN_API read (void* buffer, int32 count, int32* numRead) override
        {
            const auto available = static_cast<int64> (bytes.size()) - position;
            const auto taken = std::max<int64> (0, std::min<int64> (count, available));
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (taken));
            position += taken;
            if (numRead != nullptr)
                *numRead = static_cast<int32> (taken);
            return kResultOk;
        }
        tresult PLUGIN_API write (void*, int32, int32*) override { return kNotImplemented; }
        tresult PLUGIN_API seek (int64 to, int32 mode, int64* result) override
        {
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
            if (base + to < 0 || base + to > static_cast<int64> (bytes.size()))
                return kInvalidArgument;
            position = base + to;
            if (result != nullptr)
                *result = position;
            return kResultTrue;
        }
        tresult PLUGIN_API tell (int64* result) override
        {
            if (result != nullptr)
                *result = position;
            return kResultOk;
        }

        tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
        {
            if (FUnknownPrivate::iidEqual (interfaceId, IBStream_iid) || FUnknownPrivate::iidEqual (interfaceId, FUnknown_iid))
            {
                *object = this;
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        std::vector<char> bytes;
        int64 position = 0;
    };

    /** The pedal's saved block with every knob at 0.9, the mode on Ship and the pedal on. */
    std::vector<char> savedBlockOfANewSetting()
    {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <STATE>"
                                "<PARAM id=\"boiler\" value=\"0.9\"/><PARAM id=\"pressure\" value=\"0.9\"/>"
                                "<PARAM id=\"firebox\" value=\"0.9\"/><PARAM id=\"draft\" value=\"0.9\"/>"
                                "<PARAM id=\"volume\" value=\"0.9\"/><PARAM id=\"mode\" value=\"2\"/>"
                                "<PARAM id=\"active\" value=\"1\"/></STATE>";
        std::vector<char> block { 'V', 'C', '2', '!' };
        const auto length = static_cast<uint32_t> (xml.size());
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back (static_cast<char> ((length >> shift) & 0xFF));
        block.insert (block.end(), xml.begin(), xml.end());
        block.push_back (0);
        return block;
    }

    template <typename Interface>
    Interface* create (LoadedModule& module, const TUID classId, const TUID interfaceId)
    {
        void* created = nullptr;
        if (module.getFactory().createInstance (reinterpret_cast<FIDString> (classId), interfaceId, &created) != kResultOk)
            return nullptr;
        return static_cast<Interface*> (created);
    }

    template <typename Interface>
    Interface* query (FUnknown* object, const TUID interfaceId)
    {
        void* result = nullptr;
        if (object->queryInterface (interfaceId, &result) != kResultOk)
            return nullptr;
        return static_cast<Interface*> (result);
    }

    std::u16string titleOf (const Vst::ParameterInfo& info)
    {
        std::u16string title;
        for (auto character : info.title)
        {
            if (character == 0)
                break;
            title += static_cast<char16_t> (character);
        }
        return title;
    }
}

TEST (StateLoadInALockingHost, neverCallsBackInsideTheLoadAndTellsTheHostOfTheNewValuesAfterwards)
{
    LoadedModule module { builtModulePath };
    const unsigned char componentId[] = { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'Q', 'r', 'v', 'n', 'C', 'l', 'd', 'r' };

    auto* component = create<Vst::IComponent> (module, reinterpret_cast<const char*> (componentId), Vst::IComponent_iid);
    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    auto* controller = create<Vst::IEditController> (module, controllerId, Vst::IEditController_iid);
    ASSERT_NE (controller, nullptr);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    // Joined the way hosts join them, so the controller reaches the processor.
    auto* componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    auto* controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    ASSERT_NE (componentPoint, nullptr);
    ASSERT_NE (controllerPoint, nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    LockingHostHandler host;
    ASSERT_EQ (controller->setComponentHandler (&host), kResultOk);

    // The host's preset load: the component's state, then the same bytes to the controller.
    MemoryStream preset { savedBlockOfANewSetting() };
    host.insideStateLoad = true;
    const auto componentResult = component->setState (&preset);
    preset.seek (0, IBStream::kIBSeekSet, nullptr);
    const auto controllerResult = controller->setComponentState (&preset);
    host.insideStateLoad = false;

    EXPECT_EQ (componentResult, kResultTrue);
    EXPECT_EQ (controllerResult, kResultOk);
    EXPECT_EQ (host.callsInsideStateLoad.load(), 0) << "the plug-in called back into the host from inside the state load";

    // The notice comes from the plug-in's message loop once the load has returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while ((host.restartFlagsAfterLoad & Vst::kParamValuesChanged) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_NE (host.restartFlagsAfterLoad & Vst::kParamValuesChanged, 0) << "the host never heard that the values changed";

    // And what the host then reads from the controller is the loaded setting.
    int checked = 0;
    for (int32 index = 0; index < controller->getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (index, info);
        const auto title = titleOf (info);
        if (title == u"Boiler" || title == u"Volume")
        {
            EXPECT_NEAR (controller->getParamNormalized (info.id), 0.9, 1e-6) << std::string (title.begin(), title.end());
            ++checked;
        }
        else if (title == u"Mode")
        {
            EXPECT_NEAR (controller->getParamNormalized (info.id), 1.0, 1e-6);
            ++checked;
        }
    }
    EXPECT_EQ (checked, 3) << "the controller lists no Boiler, Volume or Mode";

    controller->setComponentHandler (nullptr);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}
