/*
 * Loads a VST3 module with dlopen, runs its ModuleEntry and fetches its factory; unloading takes
 * these steps back in reverse order. The constructor throws std::runtime_error when a step fails,
 * and it shares one unload with the destructor that undoes only the steps that were reached.
 */
#include "LoadedModule.h"

#include <dlfcn.h>

#include <stdexcept>

namespace
{
    using ModuleEntryFunction = bool (*) (void*);
    using ModuleExitFunction = bool (*)();
    using GetFactoryFunction = Steinberg::IPluginFactory* (*)();

    template <typename Function>
    Function exportedFunction (void* library, const char* name)
    {
        // POSIX guarantees that a function's address survives the round trip through void*.
        return reinterpret_cast<Function> (dlsym (library, name));
    }
}

LoadedModule::LoadedModule (const std::string& sharedObjectPath)
{
    // Local binding, as hosts load plug-ins: nothing of the module leaks into the global scope.
    library = dlopen (sharedObjectPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error ("dlopen failed: " + std::string (dlerror()));

    try
    {
        const auto moduleEntry = exportedFunction<ModuleEntryFunction> (library, "ModuleEntry");
        if (moduleEntry == nullptr)
            throw std::runtime_error ("the module does not export ModuleEntry");
        if (! moduleEntry (library))
            throw std::runtime_error ("ModuleEntry returned false");
        // Remembered so that unload calls ModuleExit only after a ModuleEntry that succeeded.
        entered = true;

        const auto getFactory = exportedFunction<GetFactoryFunction> (library, "GetPluginFactory");
        if (getFactory == nullptr)
            throw std::runtime_error ("the module does not export GetPluginFactory");

        factory = getFactory();
        if (factory == nullptr)
            throw std::runtime_error ("GetPluginFactory returned no factory");
    }
    catch (...)
    {
        // The destructor does not run when the constructor throws, so the library has to be closed
        // here.
        unload();
        throw;
    }
}

LoadedModule::~LoadedModule()
{
    unload();
}

void* LoadedModule::findExport (const char* name) const
{
    return dlsym (library, name);
}

void LoadedModule::unload()
{
    // The factory's code lives in the library: its release comes first, then ModuleExit, and
    // dlclose last. Each member is reset once dealt with, so a second call does nothing.
    if (factory != nullptr)
        factory->release();
    factory = nullptr;

    if (entered)
        if (const auto moduleExit = exportedFunction<ModuleExitFunction> (library, "ModuleExit"))
            moduleExit();
    entered = false;

    if (library != nullptr)
        dlclose (library);
    library = nullptr;
}
