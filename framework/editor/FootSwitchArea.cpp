#include "FootSwitchArea.h"

FootSwitchArea::FootSwitchArea() = default;
FootSwitchArea::~FootSwitchArea() = default;

void FootSwitchArea::mouseUp (const juce::MouseEvent& e)
{
    // Releasing outside is how a player changes their mind.
    if (contains (e.position) && onClick)
        onClick();
}
