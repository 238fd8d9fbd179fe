#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The clickable patch over a foot switch in the picture. Press and let go on it with any button
    and `onClick` fires; slide off before letting go and nothing happens. It draws nothing and
    remembers nothing: the switch's state lives in its parameter. */
class FootSwitchArea : public juce::Component
{
public:
    FootSwitchArea();
    ~FootSwitchArea() override;

    void mouseUp (const juce::MouseEvent& e) override;

    /** What a click does; the owner decides, since this patch knows no parameter. Left empty, a
        click does nothing. */
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootSwitchArea)
};
