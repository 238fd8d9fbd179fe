#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The clickable patch over a toggle and its printed labels, sliced into one strip per position
    from top to bottom. A click reports the strip it started in through `onPick`; letting go off
    the patch cancels it. Which button, where across, and any wobble in between change nothing.
    It draws nothing. */
class ModeSwitchArea : public juce::Component
{
public:
    ModeSwitchArea();
    ~ModeSwitchArea() override;

    void mouseUp (const juce::MouseEvent& e) override;

    /** What picking a position (0 for the top band) does; the owner decides, since this patch
        knows no parameter. Left empty, a click does nothing. */
    std::function<void (int)> onPick;

    /** One band per lever position. */
    int numPositions = 3;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSwitchArea)
};
