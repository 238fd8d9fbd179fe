#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** An invisible rectangle over a multi-position toggle and its labels, cut into `numPositions`
    horizontal bands: a click picks the band it lands in, top band first, and hands it to the
    owner through `onPick`. Releasing outside cancels; the button, the horizontal position and
    any movement while held do not matter. Paints nothing. */
class ModeSwitchArea : public juce::Component
{
public:
    ModeSwitchArea();
    ~ModeSwitchArea() override;

    void mouseUp (const juce::MouseEvent& e) override;

    /** Called with the picked position, 0 for the top band; empty until the owner sets it. */
    std::function<void (int)> onPick;

    /** The number of bands, which is the number of positions of the toggle. */
    int numPositions = 3;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitchArea)
};
