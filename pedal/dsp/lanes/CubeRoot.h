#pragma once

#include <cstdint>
#include <cstring>

/** One Halley step towards the cube root of x from root: it cubes the relative error. */
inline double halleyCubeRootStep (double root, double x) noexcept
{
    const double cube = root * root * root;
    return root * (cube + 2.0 * x) / (2.0 * cube + x);
}

/** The cube root of x > 0 within 4 ulps, inline: a library call in the per-sample loop makes the
    compiler save registers around it even where it is not taken. A first guess from the bits
    (within 3.2 %), then three Halley steps. */
inline double cubeRootOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    bits = bits / 3 + 0x2a9f7893782da1ceULL;
    double root;
    std::memcpy (&root, &bits, sizeof root);
    for (int step = 0; step < 3; ++step)
        root = halleyCubeRootStep (root, x);
    return root;
}
