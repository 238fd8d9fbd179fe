#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** An invisible square over a foot switch painted in the skin. Any press and release inside it,
    with any button, is a click; releasing outside cancels. What a click does is up to the owner,
    through `onClick`. Paints nothing and holds no state: whether the switch is on is its
    parameter's value alone. */
class FootSwitchArea : public juce::Component
{
public:
    FootSwitchArea();
    ~FootSwitchArea() override;

    void mouseUp (const juce::MouseEvent& e) override;

    /** Called on a completed click; empty until the owner sets it. */
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootSwitchArea)
};
