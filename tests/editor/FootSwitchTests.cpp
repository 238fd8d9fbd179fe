/*
 * Clicks the foot switch of a skin built on a real processor and checks what becomes of the
 * "active" parameter, then renders the face and measures the darkened lamp pixel by pixel. The
 * drawing tests compare a lit rendering with an unlit one to find all that the shade touches, and
 * search for exact colours to find where each ring begins and ends. A definition has to be altered
 * before the pedal is made from it.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using editortest::SkinOnProcessor;

namespace
{
    constexpr juce::uint32 shadeArgb = 0xff130c08;
    constexpr juce::uint32 lensArgb = 0xff3a1c0a;
    constexpr juce::uint32 lensOutlineArgb = 0xff241106;

    // Where the lamp lands at 640 wide, and its sizes there.
    const juce::Point<float> lampCentre { 319.14f, 413.85f };
    // The sizes hang together: a lens of 17 skin pixels, with 1115 across the face, gives 17 * 640
    // / 1115 = 9.76, and the outline is 12 % of that, 1.17.
    constexpr float shadeRadius = 20.66f;
    constexpr float lensRadius = 9.76f;
    constexpr float lensOutlineThickness = 1.17f;

    // Distances are taken from the middle of a pixel, not its corner, so pixel (319, 413) counts
    // as (319.5, 413.5), half a pixel from the lamp's centre.
    juce::Point<float> centreOfPixel (int x, int y)
    {
        return { static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f };
    }

    /** The pixels of `rendering` that differ from `reference`, with what they are. */
    struct Difference
    {
        std::vector<juce::Point<int>> pixels;

        // Needs at least one pixel, as an empty list would divide by zero; the lamp test asserts
        // that before calling.
        juce::Point<float> centroid() const
        {
            juce::Point<float> sum;
            for (const auto& p : pixels)
                sum += centreOfPixel (p.x, p.y);
            return sum / static_cast<float> (pixels.size());
        }

        float furthestFrom (juce::Point<float> centre) const
        {
            float furthest = 0.0f;
            for (const auto& p : pixels)
                furthest = std::max (furthest, centreOfPixel (p.x, p.y).getDistanceFrom (centre));
            return furthest;
        }
    };

    // Any change of colour counts, however faint, so the shade's soft rim is included. Only the
    // size of `rendering` is walked, so the two images should be equally large.
    Difference differenceBetween (const juce::Image& rendering, const juce::Image& reference)
    {
        Difference difference;
        for (int y = 0; y < rendering.getHeight(); ++y)
            for (int x = 0; x < rendering.getWidth(); ++x)
                if (rendering.getPixelAt (x, y) != reference.getPixelAt (x, y))
                    difference.pixels.push_back ({ x, y });
        return difference;
    }

    // Starts inside out, so the first match sets both ends. With no match `nearest` stays huge and
    // `furthest` stays 0, which the lens test reads as "not drawn".
    struct DistanceSpan
    {
        float nearest = std::numeric_limits<float>::max();
        float furthest = 0.0f;
    };

    /** Distances from `centre` of the pixels painted exactly in `argb`. */
    DistanceSpan distancesOfColour (const juce::Image& rendering, juce::uint32 argb, juce::Point<float> centre)
    {
        // Pixels blended at an edge don't match, so a measured radius can differ a little from the
        // true one; the tests allow 0.75 of a pixel for this.
        DistanceSpan span;
        for (int y = 0; y < rendering.getHeight(); ++y)
            for (int x = 0; x < rendering.getWidth(); ++x)
                if (rendering.getPixelAt (x, y).getARGB() == argb)
                {
                    const auto distance = centreOfPixel (x, y).getDistanceFrom (centre);
                    span.nearest = std::min (span.nearest, distance);
                    span.furthest = std::max (span.furthest, distance);
                }
        return span;
    }

    FootSwitchArea& footSwitchOf (SkinOnProcessor& pedal) { return *pedal.controls<FootSwitchArea>().front(); }
}

TEST (FootSwitch, ACompletedClickAnywhereInTheSquareWithAnyButtonFlipsActive)
{
    // Positions are relative to the switch. Its right edge is exclusive: 77 still counts as
    // inside, 78 no longer does.
    struct Case { const char* what; juce::Point<float> press, release; juce::ModifierKeys buttons; bool flips; };
    const auto left = juce::ModifierKeys::leftButtonModifier;
    const Case cases[] {
        { "left click in the middle", { 39.0f, 39.0f }, { 39.0f, 39.0f }, left, true },
        { "right click", { 39.0f, 39.0f }, { 39.0f, 39.0f }, juce::ModifierKeys::rightButtonModifier, true },
        { "click in a corner, off the round switch", { 1.0f, 1.0f }, { 1.0f, 1.0f }, left, true },
        { "click in the far corner", { 77.0f, 77.0f }, { 77.0f, 77.0f }, left, true },
        { "press, wander, release inside", { 39.0f, 39.0f }, { 70.0f, 5.0f }, left, true },
        { "press inside, release outside", { 39.0f, 39.0f }, { 120.0f, 39.0f }, left, false },
        { "press inside, release just past the edge", { 39.0f, 39.0f }, { 78.0f, 39.0f }, left, false },
        { "press inside, release above", { 39.0f, 39.0f }, { 39.0f, -1.0f }, left, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SkinOnProcessor pedal;
        auto& active = pedal.parameter ("active");
        editortest::ParameterEventLog log (active);
        ASSERT_EQ (active.getValue(), 1.0f);

        editortest::MouseGesture gesture (footSwitchOf (pedal), c.press, c.buttons);
        gesture.dragTo (c.release);
        gesture.releaseAt (c.release);

        EXPECT_EQ (active.getValue(), c.flips ? 0.0f : 1.0f);
        // A stomp is one plain change, with no gesture around it.
        using Event = editortest::ParameterEventLog::Event;
        const auto expectedEvents = c.flips ? std::vector<Event> { { Event::Kind::value, 0.0f } } : std::vector<Event>();
        EXPECT_EQ (log.events, expectedEvents);
    }
}

TEST (FootSwitch, AClickMustStartAndEndOnTheSwitchAsTheWindowDeliversIt)
{
    // Mouse events handed to the window itself, so JUCE decides which control gets them.
    struct Case { const char* what; juce::Point<float> press, release; bool flips; };
    const juce::Point<float> onSwitch { 319.0f, 471.0f }, offSwitch { 200.0f, 300.0f };
    const Case cases[] {
        { "press and release on the switch", onSwitch, onSwitch.translated (30.0f, 30.0f), true },
        { "press elsewhere, release on the switch", offSwitch, onSwitch, false },
        { "press on the switch, release elsewhere", onSwitch, offSwitch, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SkinOnProcessor pedal;
        auto* window = pedal.skin.getPeer();
        ASSERT_NE (window, nullptr);

        const auto send = [window] (juce::Point<float> at, juce::ModifierKeys buttons)
        {
            window->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::Time::currentTimeMillis());
        };
        // The pointer arrives with no button down, presses, moves with the button held and lets
        // go. JUCE works out press and release from the change in the buttons, so the order
        // matters.
        send (c.press, {});
        send (c.press, juce::ModifierKeys::leftButtonModifier);
        send (c.release, juce::ModifierKeys::leftButtonModifier);
        send (c.release, {});

        // JUCE keeps sending a drag to the control that was pressed, so a press elsewhere never
        // reaches the switch even when the release lands on it.
        EXPECT_EQ (pedal.parameter ("active").getValue(), c.flips ? 0.0f : 1.0f);
    }
}

TEST (FootSwitch, EachClickFlipsBackAndForth)
{
    SkinOnProcessor pedal;
    auto& active = pedal.parameter ("active");

    for (const auto expected : { 0.0f, 1.0f, 0.0f })
    {
        editortest::click (footSwitchOf (pedal), { 39.0f, 39.0f });
        EXPECT_EQ (active.getValue(), expected);
        EXPECT_EQ (pedal.processor.valueTreeState.getRawParameterValue ("active")->load(), expected);
    }
}

TEST (FootSwitch, TheLampIsDarkenedOnlyWhileThePedalIsOff)
{
    SkinOnProcessor pedal (editortest::definitionWithMeasurableSkin());
    auto& active = pedal.parameter ("active");

    const auto lit = editortest::renderOwnPaint (pedal.skin);
    active.setValueNotifyingHost (0.0f);
    const auto unlit = editortest::renderOwnPaint (pedal.skin);
    active.setValueNotifyingHost (1.0f);
    const auto litAgain = editortest::renderOwnPaint (pedal.skin);

    EXPECT_TRUE (differenceBetween (litAgain, lit).pixels.empty());

    const auto shade = differenceBetween (unlit, lit);
    ASSERT_FALSE (shade.pixels.empty());
    const auto centre = shade.centroid();
    EXPECT_NEAR (centre.x, lampCentre.x, 0.1f);
    EXPECT_NEAR (centre.y, lampCentre.y, 0.1f);
    // The shade fades out towards its rim, so its last visible pixels sit just inside it.
    EXPECT_NEAR (shade.furthestFrom (lampCentre), shadeRadius, 1.0f);
    // The check above would let the shade reach 21.66; this one tightens the outer side to 21.41.
    EXPECT_LE (shade.furthestFrom (lampCentre), shadeRadius + 0.75f);

    // Lens, outline, then opaque shade out to 65 % of the radius, from the middle outwards.
    const auto lens = distancesOfColour (unlit, lensArgb, lampCentre);
    EXPECT_LT (lens.nearest, 0.75f);
    // The outline straddles the lens's rim, half inside and half outside, so plain lens colour
    // ends at 9.76 - 0.585 = 9.175 and plain shade starts at 10.345.
    EXPECT_NEAR (lens.furthest, lensRadius - lensOutlineThickness * 0.5f, 0.75f);

    const auto opaqueShade = distancesOfColour (unlit, shadeArgb, lampCentre);
    EXPECT_NEAR (opaqueShade.nearest, lensRadius + lensOutlineThickness * 0.5f, 0.75f);
    // 0.65 * 20.66 = 13.43; beyond that the shade lets the face through and no longer has its
    // exact colour.
    EXPECT_NEAR (opaqueShade.furthest, 0.65f * shadeRadius, 0.75f);

    // Straight below the centre, the pixel row at the lens's rim lies almost wholly on the outline.
    const auto onOutline = unlit.getPixelAt (319, 423);
    // The pixel's middle is 9.66 from the lamp's centre and the outline covers 9.175 to 10.345. A
    // sliver at the pixel's top falls outside that, hence the tolerance of 2.
    const auto outline = juce::Colour (lensOutlineArgb);
    EXPECT_NEAR (onOutline.getRed(), outline.getRed(), 2);
    EXPECT_NEAR (onOutline.getGreen(), outline.getGreen(), 2);
    EXPECT_NEAR (onOutline.getBlue(), outline.getBlue(), 2);
}

TEST (FootSwitch, TheLensDefaultsToAShareOfTheShadeAndCanBeLeftOut)
{
    struct Case { const char* what; juce::uint32 lensColour; int lensRadius; float expectedLensRadius; };
    const Case cases[] {
        { "lens radius 0 means 58 % of the shade", 0xff3a1c0a, 0, 0.58f * shadeRadius },
        { "its own radius", 0xff3a1c0a, 17, lensRadius },
        { "a transparent lens colour draws the shade alone", 0x003a1c0a, 17, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto definition = editortest::definitionWithMeasurableSkin();
        definition.footSwitches.front().lensColour = c.lensColour;
        definition.footSwitches.front().lensRadius = c.lensRadius;
        SkinOnProcessor pedal (definition);
        pedal.parameter ("active").setValueNotifyingHost (0.0f);

        const auto unlit = editortest::renderOwnPaint (pedal.skin);
        // Forcing the alpha on looks for the lens as it would appear if the transparent colour
        // were wrongly drawn opaque. The other two colours are opaque already.
        const auto lensPixels = distancesOfColour (unlit, c.lensColour | 0xff000000, lampCentre);
        if (c.expectedLensRadius > 0.0f)
        {
            // For the default radius, 0.58 * 20.66 = 11.98, the outline is 1.44 thick and plain
            // lens colour should end at 11.26.
            const auto thickness = std::max (c.expectedLensRadius * 0.12f, 1.0f);
            EXPECT_NEAR (lensPixels.furthest, c.expectedLensRadius - thickness * 0.5f, 0.75f);
        }
        else
        {
            // No pixel's middle lies exactly on the lamp's centre, so 0 can only mean that nothing
            // matched.
            EXPECT_EQ (lensPixels.furthest, 0.0f);
            EXPECT_EQ (unlit.getPixelAt (319, 413).getARGB(), shadeArgb);
        }
    }
}

TEST (FootSwitch, ASwitchWithoutAParameterLeavesTheLampLitAndIgnoresClicks)
{
    auto definition = editortest::definitionWithMeasurableSkin();
    // No parameter goes by this id, so the switch has nothing to flip and the lamp nothing to
    // follow.
    definition.footSwitches.front().parameterId = "bypass";
    SkinOnProcessor pedal (definition);
    auto& active = pedal.parameter ("active");
    editortest::ParameterEventLog log (active);

    const auto before = editortest::renderOwnPaint (pedal.skin);
    editortest::click (footSwitchOf (pedal), { 39.0f, 39.0f });
    EXPECT_TRUE (log.events.empty());

    // This would darken a lamp tied to "active", so an unchanged picture shows that this one
    // isn't. The log was checked beforehand because this change is the test's own.
    active.setValueNotifyingHost (0.0f);
    EXPECT_TRUE (differenceBetween (editortest::renderOwnPaint (pedal.skin), before).pixels.empty());
}
