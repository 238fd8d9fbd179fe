#include "ModeSwitchArea.h"

ModeSwitchArea::ModeSwitchArea() = default;
ModeSwitchArea::~ModeSwitchArea() = default;

void ModeSwitchArea::mouseUp (const juce::MouseEvent& e)
{
    if (! contains (e.position) || ! onPick)
        return;

    auto position = static_cast<int> (e.position.y / static_cast<float> (getHeight()) * static_cast<float> (numPositions));

    // Single-precision rounding can carry a release at the very bottom edge one band past the end.
    if (position < 0)
        position = 0;
    if (position > numPositions - 1)
        position = numPositions - 1;

    onPick (position);
}
