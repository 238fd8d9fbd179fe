#pragma once

/** Runtime dispatch to AVX2 and FMA. The shipped build targets every x86-64 processor (SSE2);
    code marked CINDERHAUL_WIDE_TARGET is compiled for AVX2 and FMA as well and must only run
    where processorHasWideLanes() says so. Where the compiler cannot target single functions
    (MSVC), the marker is empty and the check answers false, so the SSE2 code runs. */
#if (defined(__GNUC__) || defined(__clang__)) && defined(__SSE2__)
 #define CINDERHAUL_WIDE_LANES 1
 #define CINDERHAUL_WIDE_TARGET __attribute__ ((target ("avx2,fma")))
 /** Also inlines every call it makes, so the helpers it uses are compiled for AVX2 too. */
 #define CINDERHAUL_WIDE_TARGET_FLATTENED __attribute__ ((target ("avx2,fma"), flatten))
#else
 #define CINDERHAUL_WIDE_LANES 0
 #define CINDERHAUL_WIDE_TARGET
 #define CINDERHAUL_WIDE_TARGET_FLATTENED
#endif

/** True where AVX2 and FMA are there and the operating system saves the wide registers. */
bool processorHasWideLanes() noexcept;

/** Which code runs: the SSE2 code every x86-64 processor has, or the copies compiled for AVX2 and
    FMA. The engine decides once, when it is made, and hands its choice to the parts that have
    both. */
enum class LaneWidth
{
    narrow,
    wide
};

inline LaneWidth lanesOfThisProcessor() noexcept { return processorHasWideLanes() ? LaneWidth::wide : LaneWidth::narrow; }
