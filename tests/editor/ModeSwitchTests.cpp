/*
 * Clicks the toggle at chosen heights to see which position the "mode" parameter takes, and
 * renders the skin to see which lever frame is drawn. The toggle is split into as many equal bands
 * as it has frames. modeIndex reads the result as a plain index, while the event log holds values
 * scaled to 0 to 1, so index 2 shows up there as 1.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::SkinOnProcessor;
using Event = editortest::ParameterEventLog::Event;

namespace
{
    ModeSwitchArea& toggleOf (SkinOnProcessor& pedal) { return *pedal.controls<ModeSwitchArea>().front(); }

    float modeIndex (SkinOnProcessor& pedal)
    {
        return pedal.processor.valueTreeState.getRawParameterValue ("mode")->load();
    }

    // The middle of the lever's frame at 640 wide: drawn at (531, 567), 36 x 46 pixels.
    constexpr int frameMiddleX = 549;
    constexpr int frameMiddleY = 590;

    // Tells the frames apart by their colours at one pixel in the middle, away from blended edges.
    // Gives -1 when none of them is there.
    int drawnFrame (SkinOnProcessor& pedal)
    {
        const auto colour = editortest::renderOwnPaint (pedal.skin).getPixelAt (frameMiddleX, frameMiddleY);
        for (int frame = 0; frame < 3; ++frame)
            if (colour == editortest::frameColours[frame])
                return frame;
        return -1;
    }
}

TEST (ModeSwitch, TheTopMiddleAndBottomThirdsPickBridgeRailAndShip)
{
    SkinOnProcessor pedal;
    auto& area = toggleOf (pedal);
    // The positions below only fit these sizes: 40 / 3 gives bands 13.33 high, so 13 is still in
    // the first and 14 in the second, 26 in the second and 27 in the third.
    ASSERT_EQ (area.getHeight(), 40);
    ASSERT_EQ (area.numPositions, 3);

    struct Case { juce::Point<float> at; juce::ModifierKeys buttons; float expectedIndex; };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const Case cases[] {
        { { 32.0f, 20.0f }, left, 1.0f },     { { 32.0f, 0.0f }, left, 0.0f },
        { { 0.0f, 13.0f }, left, 0.0f },      { { 63.0f, 14.0f }, left, 1.0f },
        { { 32.0f, 26.0f }, left, 1.0f },     { { 32.0f, 27.0f }, left, 2.0f },
        { { 32.0f, 39.0f }, left, 2.0f },     { { 32.0f, 39.999f }, left, 2.0f },
        { { 10.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        editortest::click (area, c.at, c.buttons);
        EXPECT_EQ (modeIndex (pedal), c.expectedIndex);
        EXPECT_EQ (pedal.parameter ("mode").getCurrentValueAsText(),
                   juce::StringArray ({ "Bridge", "Rail", "Ship" })[static_cast<int> (c.expectedIndex)]);
    }
}

TEST (ModeSwitch, EveryClickIsAWholeGestureEvenOnTheCurrentPosition)
{
    SkinOnProcessor pedal;
    auto& area = toggleOf (pedal);
    editortest::ParameterEventLog log (pedal.parameter ("mode"));

    editortest::click (area, { 32.0f, 35.0f });
    editortest::click (area, { 32.0f, 35.0f });
    editortest::click (area, { 32.0f, 2.0f });

    // A click at 35 falls in the third band and sends index 2 as 1. The begin and end entries are
    // logged with 0 whatever the position.
    const std::vector<Event> expected {
        { Event::Kind::gestureBegin, 0.0f }, { Event::Kind::value, 1.0f }, { Event::Kind::gestureEnd, 0.0f },
        { Event::Kind::gestureBegin, 0.0f }, { Event::Kind::value, 1.0f }, { Event::Kind::gestureEnd, 0.0f },
        { Event::Kind::gestureBegin, 0.0f }, { Event::Kind::value, 0.0f }, { Event::Kind::gestureEnd, 0.0f },
    };
    EXPECT_EQ (log.events, expected);
}

TEST (ModeSwitch, ReleasingOutsideTheAreaPicksNothing)
{
    SkinOnProcessor pedal;
    editortest::ParameterEventLog log (pedal.parameter ("mode"));

    editortest::MouseGesture gesture (toggleOf (pedal), { 32.0f, 35.0f });
    // 45 is 5 pixels below the 40 pixel area. The empty log shows that the press alone doesn't
    // open a gesture.
    gesture.dragTo ({ 32.0f, 45.0f });
    gesture.releaseAt ({ 32.0f, 45.0f });

    EXPECT_TRUE (log.events.empty());
    EXPECT_EQ (modeIndex (pedal), 0.0f);
}

TEST (ModeSwitch, TheDrawnLeverFollowsTheParameter)
{
    SkinOnProcessor pedal (editortest::definitionWithMeasurableSkin());
    auto& mode = pedal.parameter ("mode");

    for (const int index : { 0, 2, 1, 0 })
    {
        // The index has to be put on the host's scale first, for example 1 becomes 0.5.
        mode.setValueNotifyingHost (mode.convertTo0to1 (static_cast<float> (index)));
        EXPECT_EQ (drawnFrame (pedal), index);
    }
}

TEST (ModeSwitch, AValuePastTheLastFrameDrawsTheLastFrame)
{
    auto definition = editortest::definitionWithMeasurableSkin();
    // The parameter still has three positions, so its index 2 has no frame of its own and the
    // lever stays at frame 1.
    definition.modeSwitches.front().frameCount = 2;
    SkinOnProcessor pedal (definition);

    auto& mode = pedal.parameter ("mode");
    mode.setValueNotifyingHost (1.0f);
    ASSERT_EQ (modeIndex (pedal), 2.0f);
    EXPECT_EQ (drawnFrame (pedal), 1);
    // Two frames make two bands.
    editortest::click (toggleOf (pedal), { 32.0f, 15.0f });
    // 15 * 2 / 40 = 0.75 is band 0, and 25 gives 1.25, band 1.
    EXPECT_EQ (modeIndex (pedal), 0.0f);
    editortest::click (toggleOf (pedal), { 32.0f, 25.0f });
    EXPECT_EQ (modeIndex (pedal), 1.0f);
}

TEST (ModeSwitch, AToggleWithoutAParameterDrawsNoLeverAndIgnoresClicks)
{
    auto definition = editortest::definitionWithMeasurableSkin();
    definition.modeSwitches.front().parameterId = "gear";
    SkinOnProcessor pedal (definition);
    editortest::ParameterEventLog log (pedal.parameter ("mode"));

    editortest::click (toggleOf (pedal), { 32.0f, 35.0f });

    EXPECT_TRUE (log.events.empty());
    // With a lever drawn this would be 0, the frame for the mode's starting position.
    EXPECT_EQ (drawnFrame (pedal), -1);
}
