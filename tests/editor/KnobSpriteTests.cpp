/*
 * Turns knobs through their parameters or the mouse and reads the angle of the marker on the
 * rendered knob. Value and angle are tied by degrees = (value - 0.5) * 300, and a drag over the
 * full range takes 220 pixels. Rendering the skin alone gives the picture beneath, and rendering
 * it with its children puts the knobs on top, so the two can be compared.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::SkinOnProcessor;

namespace
{
    constexpr float angleToleranceDegrees = 1.5f;

    juce::Rectangle<int> boundsOfKnob (SkinOnProcessor& pedal, int index)
    {
        // The tests pair index 0 with boiler, 1 with pressure, 3 with draft and 4 with volume.
        return pedal.controls<KnobSprite>()[static_cast<size_t> (index)]->getBounds();
    }

    juce::Point<float> middleOf (const juce::Component& knob)
    {
        return knob.getLocalBounds().toFloat().getCentre();
    }
}

TEST (KnobSprite, AtTheMiddleOfTheRangeTheKnobLooksAsPaintedInTheSkin)
{
    SkinOnProcessor pedal (editortest::definitionWithMeasurableSkin());
    pedal.parameter ("boiler").setValueNotifyingHost (0.5f);

    const auto face = editortest::renderOwnPaint (pedal.skin);
    const auto withKnobs = editortest::renderWithChildren (pedal.skin);
    const auto area = boundsOfKnob (pedal, 0);

    const auto painted = editortest::readMarker (face, area);
    const auto turned = editortest::readMarker (withKnobs, area);
    ASSERT_TRUE (painted.found && turned.found);
    EXPECT_NEAR (turned.angleDegrees, 0.0f, angleToleranceDegrees);
    EXPECT_NEAR (turned.angleDegrees, painted.angleDegrees, angleToleranceDegrees);
    // The knob's corner and side are rounded apart, so it may sit up to a pixel off the picture.
    EXPECT_NEAR (turned.distance, painted.distance, 1.0f);
}

TEST (KnobSprite, TurnsTheSkinsPictureUpTo150DegreesEitherWayOfItsMiddle)
{
    struct Case { float normalisedValue; float expectedDegrees; };
    const Case cases[] { { 0.0f, -150.0f }, { 0.25f, -75.0f }, { 0.5f, 0.0f }, { 0.75f, 75.0f }, { 1.0f, 150.0f } };

    for (const int width : { 640, 1280 })
    {
        SkinOnProcessor pedal (editortest::definitionWithMeasurableSkin(), {}, width);
        // The marker moves outwards with the size of the face: 1115 skin pixels span its width, so
        // the factor is 0.574 at 640 and 1.148 at 1280.
        const auto expectedDistance = editortest::markerDistanceSkinPixels * static_cast<float> (width) / 1115.0f;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (width) + " wide at " + juce::String (c.normalisedValue));
            pedal.parameter ("volume").setValueNotifyingHost (c.normalisedValue);

            const auto reading = editortest::readMarker (editortest::renderWithChildren (pedal.skin), boundsOfKnob (pedal, 4));
            ASSERT_TRUE (reading.found);
            EXPECT_NEAR (reading.angleDegrees, c.expectedDegrees, angleToleranceDegrees);
            EXPECT_NEAR (reading.distance, expectedDistance, 0.05f * expectedDistance);
        }
    }
}

TEST (KnobSprite, ShowsTheSpritesOwnPixelsUntouchedAtFullSizeInTheMiddleOfItsRange)
{
    constexpr int side = 112;
    juce::Image sprite (juce::Image::ARGB, side, side, true);
    // The seed is fixed, so each run has the same noise. With neighbouring pixels unrelated, even
    // a slight shift or resampling would change many of them.
    juce::Random random (7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            sprite.setPixelAt (x, y, juce::Colour (0xff000000u | static_cast<juce::uint32> (random.nextInt (0x1000000))));

    // Sprite and bounds are both 112 pixels wide and 0.5 is the middle of the range, so nothing
    // has to be scaled or turned.
    KnobSprite knob (sprite, 300.0f, 0.0f);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    knob.setBounds (0, 0, side, side);
    const auto rendering = editortest::renderOwnPaint (knob);

    int insideDiffering = 0, outsideDrawn = 0;
    const juce::Point<float> centre (side * 0.5f, side * 0.5f);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto distance = juce::Point<float> (static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f).getDistanceFrom (centre);
            // The circle's radius is 56. Pixels nearer than 55 must match and those beyond 57 must
            // be empty; the ring between is skipped, as its pixels may be partly covered.
            if (distance < side * 0.5f - 1.0f)
                insideDiffering += rendering.getPixelAt (x, y) != sprite.getPixelAt (x, y) ? 1 : 0;
            else if (distance > side * 0.5f + 1.0f)
                outsideDrawn += rendering.getPixelAt (x, y).getAlpha() != 0 ? 1 : 0;
        }
    EXPECT_EQ (insideDiffering, 0);
    // The square's corners never show: the face beneath stays visible there.
    EXPECT_EQ (outsideDrawn, 0);
}

TEST (KnobSprite, ADragOf110PixelsUpFromTheMiddleReachesTheTopAndNoFurther)
{
    for (const int width : { 429, 640, 1280 })
    {
        SCOPED_TRACE (juce::String (width) + " wide");
        SkinOnProcessor pedal (makeCaldrithCinderhaulDefinition(), {}, width);
        auto& knob = *pedal.controls<KnobSprite>()[1];
        auto& pressure = pedal.parameter ("pressure");
        pressure.setValueNotifyingHost (0.5f);

        const auto start = middleOf (knob);
        editortest::MouseGesture drag (knob, start);
        // The whole range takes 220 pixels at each width, so 55 up adds 55 / 220 = 0.25 to the 0.5
        // at the start. Up is negative y.
        drag.dragTo (start.translated (0.0f, -55.0f));
        EXPECT_NEAR (pressure.getValue(), 0.75f, 1.0e-6f);
        drag.dragTo (start.translated (40.0f, -55.0f));   // sideways movement does nothing
        EXPECT_NEAR (pressure.getValue(), 0.75f, 1.0e-6f);
        drag.dragTo (start.translated (0.0f, -110.0f));
        EXPECT_FLOAT_EQ (pressure.getValue(), 1.0f);
        // 300 pixels would add 1.36, which is cut off at the top of the range.
        drag.dragTo (start.translated (0.0f, -300.0f));
        EXPECT_FLOAT_EQ (pressure.getValue(), 1.0f);
        // 110 below the press takes away 0.5 and lands on 0.
        drag.dragTo (start.translated (0.0f, 110.0f));
        EXPECT_FLOAT_EQ (pressure.getValue(), 0.0f);
        drag.releaseAt (start.translated (0.0f, 110.0f));
        EXPECT_FLOAT_EQ (pressure.getValue(), 0.0f);
    }
}

TEST (KnobSprite, ShowsItsValueInABubbleOnTheDesktopWhileDragged)
{
    SkinOnProcessor pedal;
    auto& knob = *pedal.controls<KnobSprite>()[4];
    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();

    const auto start = middleOf (knob);
    editortest::MouseGesture drag (knob, start);
    drag.dragTo (start.translated (0.0f, -30.0f));
    ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 1);
    // Windows are indexed from 0, so the newcomer sits at the old count. The assertion above has
    // to come first, as there might be nothing at that index.
    auto* bubble = desktop.getComponent (windowsBefore);
    EXPECT_TRUE (bubble->isVisible());
    // Not inside the editor, where a small host window could cut it off.
    EXPECT_EQ (bubble->getParentComponent(), nullptr);

    drag.releaseAt (start.translated (0.0f, -30.0f));
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore);
}

TEST (KnobSprite, ADragIsOneGestureForTheHost)
{
    SkinOnProcessor pedal;
    auto& knob = *pedal.controls<KnobSprite>()[0];
    editortest::ParameterEventLog log (pedal.parameter ("boiler"));
    using Kind = editortest::ParameterEventLog::Event::Kind;

    const auto start = middleOf (knob);
    editortest::MouseGesture drag (knob, start);
    // 22 / 220 = 0.1, which takes the boiler from its starting 0.5 to 0.6.
    drag.dragTo (start.translated (0.0f, -22.0f));
    drag.releaseAt (start.translated (0.0f, -22.0f));

    // Begin, at least one value, and end; a drag may send several values in between.
    ASSERT_GE (log.events.size(), 3u);
    EXPECT_EQ (log.events.front().kind, Kind::gestureBegin);
    EXPECT_EQ (log.events.back().kind, Kind::gestureEnd);
    EXPECT_NEAR (pedal.parameter ("boiler").getValue(), 0.6f, 1.0e-6f);
}

TEST (KnobSprite, ADoubleClickReturnsTheKnobToItsParametersDefault)
{
    SkinOnProcessor pedal (editortest::definitionWithMeasurableSkin());
    auto& knob = *pedal.controls<KnobSprite>()[3];
    auto& draft = pedal.parameter ("draft");
    draft.setValueNotifyingHost (0.9f);

    editortest::doubleClick (knob, { 5.0f, 50.0f });

    EXPECT_FLOAT_EQ (draft.getValue(), 0.3f);
    const auto reading = editortest::readMarker (editortest::renderWithChildren (pedal.skin), boundsOfKnob (pedal, 3));
    // (0.3 - 0.5) * 300 = -60 degrees, so the picture has to follow the reset as well.
    EXPECT_NEAR (reading.angleDegrees, (0.3f - 0.5f) * 300.0f, angleToleranceDegrees);
}

TEST (KnobSprite, AKnobWithoutAParameterStillTurnsButChangesNothing)
{
    auto definition = editortest::definitionWithMeasurableSkin();
    definition.knobs[2].parameterId = "flue";
    SkinOnProcessor pedal (definition);

    // Each log lives behind a pointer so that it keeps its address while the vector grows. The
    // vector is declared after the pedal and is thus destroyed before the parameters the logs
    // refer to.
    std::vector<std::unique_ptr<editortest::ParameterEventLog>> logs;
    for (auto* parameter : pedal.processor.getParameters())
        logs.push_back (std::make_unique<editortest::ParameterEventLog> (*parameter));

    auto& knob = *pedal.controls<KnobSprite>()[2];
    // With no parameter behind it, the knob rests at the bottom of its own range.
    const auto atRest = editortest::readMarker (editortest::renderWithChildren (pedal.skin), boundsOfKnob (pedal, 2));
    EXPECT_NEAR (atRest.angleDegrees, -150.0f, angleToleranceDegrees);

    const auto start = middleOf (knob);
    editortest::MouseGesture drag (knob, start);
    drag.dragTo (start.translated (0.0f, -110.0f));
    drag.releaseAt (start.translated (0.0f, -110.0f));
    // Half of the 220 pixel range from the bottom gives 0.5. It is checked as a proportion, so the
    // test doesn't depend on the limits of the knob's own range.
    EXPECT_NEAR (knob.valueToProportionOfLength (knob.getValue()), 0.5, 1.0e-9);

    const auto turned = editortest::readMarker (editortest::renderWithChildren (pedal.skin), boundsOfKnob (pedal, 2));
    EXPECT_NEAR (turned.angleDegrees, 0.0f, angleToleranceDegrees);

    // All parameters are watched, not just one, so that a drag landing on the wrong one would
    // show.
    for (const auto& log : logs)
        EXPECT_TRUE (log->events.empty()) << log->parameter.getName (20);
}
