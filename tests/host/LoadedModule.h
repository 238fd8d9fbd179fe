#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

/** A VST3 module loaded the way a Linux host loads it: dlopen of the shared object, ModuleEntry
    with the library handle, then GetPluginFactory. The destructor releases the factory, calls
    ModuleExit and closes the library, in that order.

    Construction throws std::runtime_error, naming what is missing, when the library does not
    open, an entry point is not exported or ModuleEntry refuses. */
class LoadedModule
{
public:
    explicit LoadedModule (const std::string& sharedObjectPath);
    ~LoadedModule();

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    /** The address the module exports under this name, or nullptr. */
    void* findExport (const char* name) const;

    Steinberg::IPluginFactory& getFactory() const { return *factory; }

    /** The factory's newer interface, or nullptr when it does not offer it. The caller releases
        what it gets. */
    template <typename FactoryInterface>
    FactoryInterface* queryFactory (const Steinberg::TUID interfaceId) const
    {
        void* result = nullptr;
        if (factory->queryInterface (interfaceId, &result) != Steinberg::kResultOk)
            return nullptr;
        return static_cast<FactoryInterface*> (result);
    }

private:
    void* library = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;

    void unload();
};
