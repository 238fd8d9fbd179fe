#include "AudioThreadWatch.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define CINDERHAUL_SANITIZER_OWNS_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define CINDERHAUL_SANITIZER_OWNS_ALLOCATOR 1
 #endif
#endif

namespace
{
    // Plain, constant-initialised thread locals: reading them never allocates or locks.
    thread_local bool watching = false;
    thread_local int allocationCount = 0;
    thread_local int freeCount = 0;
    thread_local int lockCount = 0;

    void noteAllocation() noexcept { if (watching) ++allocationCount; }
    void noteFree() noexcept       { if (watching) ++freeCount; }
    void noteLock() noexcept       { if (watching) ++lockCount; }

    /** The C library's own definition of a function this binary stands in front of, looked up on
        first use. Constant-initialised, so no guard (and no lock) is taken to reach it. */
    template <typename Function>
    class NextDefinition
    {
    public:
        constexpr explicit NextDefinition (const char* symbolName) : name (symbolName) {}

        Function* get() noexcept
        {
            auto* function = resolved.load (std::memory_order_acquire);
            if (function == nullptr)
            {
                function = reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
                resolved.store (function, std::memory_order_release);
            }
            return function;
        }

    private:
        const char* name;
        std::atomic<Function*> resolved { nullptr };
    };
}

AudioThreadWatch::AudioThreadWatch() noexcept
{
    allocationCount = freeCount = lockCount = 0;
    watching = true;
}

AudioThreadWatch::~AudioThreadWatch() { watching = false; }

int AudioThreadWatch::allocations() const noexcept { return allocationCount; }
int AudioThreadWatch::frees() const noexcept { return freeCount; }
int AudioThreadWatch::locks() const noexcept { return lockCount; }

//==============================================================================
#if CINDERHAUL_SANITIZER_OWNS_ALLOCATOR
// The sanitizer's allocator replaces the C library's; it reports every block through these hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
namespace
{
    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (
        [] (const volatile void*, std::size_t) { noteAllocation(); },
        [] (const volatile void*) { noteFree(); });
}
#else
// Every allocation in the binary, operator new included, reaches the C library through these.
// They stay visible outside the executable even when the build hides symbols by default, so the
// C++ runtime's operator new finds them too.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    [[gnu::visibility ("default")]] void* malloc (std::size_t size) { noteAllocation(); return __libc_malloc (size); }
    [[gnu::visibility ("default")]] void* calloc (std::size_t count, std::size_t size) { noteAllocation(); return __libc_calloc (count, size); }
    [[gnu::visibility ("default")]] void* realloc (void* block, std::size_t size) { noteAllocation(); return __libc_realloc (block, size); }
    [[gnu::visibility ("default")]] void* memalign (std::size_t alignment, std::size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    [[gnu::visibility ("default")]] void* aligned_alloc (std::size_t alignment, std::size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }

    [[gnu::visibility ("default")]] int posix_memalign (void** block, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *block = __libc_memalign (alignment, size);
        return *block != nullptr ? 0 : 12;   // ENOMEM
    }

    [[gnu::visibility ("default")]] void free (void* block)
    {
        if (block != nullptr)
            noteFree();
        __libc_free (block);
    }
}
#endif

//==============================================================================
// Every way to take or wait for a POSIX lock passes here first, then on to the C library (or to the
// sanitizer that stands in front of it).
extern "C"
{
    [[gnu::visibility ("default")]] int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        static NextDefinition<int (pthread_mutex_t*)> next { "pthread_mutex_lock" };
        noteLock();
        return next.get() (mutex);
    }

    [[gnu::visibility ("default")]] int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        static NextDefinition<int (pthread_mutex_t*)> next { "pthread_mutex_trylock" };
        noteLock();
        return next.get() (mutex);
    }

    [[gnu::visibility ("default")]] int pthread_mutex_timedlock (pthread_mutex_t* mutex, const timespec* deadline) noexcept
    {
        static NextDefinition<int (pthread_mutex_t*, const timespec*)> next { "pthread_mutex_timedlock" };
        noteLock();
        return next.get() (mutex, deadline);
    }

    [[gnu::visibility ("default")]] int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
    {
        static NextDefinition<int (pthread_rwlock_t*)> next { "pthread_rwlock_rdlock" };
        noteLock();
        return next.get() (lock);
    }

    [[gnu::visibility ("default")]] int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
    {
        static NextDefinition<int (pthread_rwlock_t*)> next { "pthread_rwlock_wrlock" };
        noteLock();
        return next.get() (lock);
    }

    [[gnu::visibility ("default")]] int pthread_spin_lock (pthread_spinlock_t* lock) noexcept
    {
        static NextDefinition<int (pthread_spinlock_t*)> next { "pthread_spin_lock" };
        noteLock();
        return next.get() (lock);
    }

    [[gnu::visibility ("default")]] int sem_wait (sem_t* semaphore)
    {
        static NextDefinition<int (sem_t*)> next { "sem_wait" };
        noteLock();
        return next.get() (semaphore);
    }
}
