#pragma once

/** Counts what the calling thread does that an audio thread must never do: take a heap block or
    give one back, or take a lock. Arm one around the audio call and read the counts after it.

    Heap traffic is seen at the C allocator, where operator new, juce::HeapBlock and the standard
    containers all end up (through the allocator hooks when a sanitizer owns the allocator). Locks
    are seen at the POSIX functions this test binary puts in front of the C library's: mutexes
    (std::mutex, juce::CriticalSection), read-write locks and POSIX spin locks. A lock made of
    atomics alone, such as juce::SpinLock, does not pass through them and is not seen.

    Only the arming thread is counted; other threads keep running freely. Costs one thread-local
    test per allocation and per lock in the whole binary. */
class AudioThreadWatch
{
public:
    AudioThreadWatch() noexcept;
    ~AudioThreadWatch();

    int allocations() const noexcept;
    int frees() const noexcept;
    int locks() const noexcept;

    AudioThreadWatch (const AudioThreadWatch&) = delete;
    AudioThreadWatch& operator= (const AudioThreadWatch&) = delete;
};
