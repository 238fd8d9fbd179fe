#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::SkinOnProcessor;

namespace
{
    /** The visible region of the skin stretched over the whole component, drawn the plain way,
        on a screen with `pixelsPerPoint` pixels to a point. */
    juce::Image croppedSkin (const PedalDefinition& definition, int width, int height, int pixelsPerPoint = 1)
    {
        juce::Image image (juce::Image::ARGB, width * pixelsPerPoint, height * pixelsPerPoint, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (pixelsPerPoint)));
        g.fillAll (juce::Colours::black);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (juce::ImageCache::getFromMemory (definition.skinImageData, definition.skinImageSize), 0, 0, width,
                     height, definition.cropX, definition.cropY, definition.cropWidth, definition.cropHeight);
        return image;
    }

    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    }

    /** Counts its paints and what the toggle read at each, to see what drives them. */
    struct WatchedSkin : PedalSkinComponent
    {
        WatchedSkin (const PedalDefinition& pedal, juce::AudioProcessorValueTreeState& parameters)
            : PedalSkinComponent (pedal, parameters, {}), mode (*parameters.getRawParameterValue ("mode"))
        {
        }

        void paint (juce::Graphics& g) override
        {
            PedalSkinComponent::paint (g);
            modesPainted.push_back (mode.load());
        }

        std::atomic<float>& mode;
        std::vector<float> modesPainted;
    };
}

TEST (PedalSkinComponent, ShowsTheVisibleRegionOfTheSkinStretchedOverTheWholeFaceAtAnySize)
{
    // No toggle here, so nothing is drawn over the picture while the pedal is on.
    auto definition = makeCaldrithCinderhaulDefinition();
    definition.modeSwitches.clear();
    SkinOnProcessor pedal (definition);

    for (const auto& size : { juce::Point<int> (640, 669), juce::Point<int> (429, 448), juce::Point<int> (1280, 1337),
                              juce::Point<int> (500, 523), juce::Point<int> (640, 669) })
    {
        SCOPED_TRACE (size.toString());
        pedal.skin.setSize (size.x, size.y);
        EXPECT_EQ (differingPixels (editortest::renderOwnPaint (pedal.skin), croppedSkin (definition, size.x, size.y)), 0);
    }

    // On a high-density screen the face keeps every physical pixel's worth of detail.
    constexpr int pixelsPerPoint = 2;
    juce::Image dense (juce::Image::ARGB, 640 * pixelsPerPoint, 669 * pixelsPerPoint, true);
    {
        juce::Graphics g (dense);
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (pixelsPerPoint)));
        pedal.skin.paint (g);
    }
    EXPECT_EQ (differingPixels (dense, croppedSkin (definition, 640, 669, pixelsPerPoint)), 0);

    // No toggle, no click area for one.
    EXPECT_EQ (pedal.skin.getNumChildComponents(), 6);
    EXPECT_TRUE (pedal.controls<ModeSwitchArea>().empty());
}

TEST (PedalSkinComponent, ASkinThatDoesNotDecodeLeavesABlackFaceWhoseKnobsStillTurn)
{
    static const char notAPicture[] = "not a PNG file";
    auto definition = makeCaldrithCinderhaulDefinition();
    definition.skinImageData = notAPicture;
    definition.skinImageSize = static_cast<int32_t> (sizeof (notAPicture));
    SkinOnProcessor pedal (definition);

    const auto face = editortest::renderWithChildren (pedal.skin);
    EXPECT_EQ (face.getPixelAt (10, 10), juce::Colour (juce::Colours::black));
    EXPECT_EQ (face.getPixelAt (92, 105), juce::Colour (juce::Colours::black));

    auto& knob = *pedal.controls<KnobSprite>()[0];
    editortest::MouseGesture drag (knob, { 32.0f, 32.0f });
    drag.dragTo ({ 32.0f, 10.0f });
    drag.releaseAt ({ 32.0f, 10.0f });
    EXPECT_NEAR (pedal.parameter ("boiler").getValue(), 0.6f, 1.0e-6f);
}

TEST (PedalSkinComponent, APrefixThatMatchesNoParameterLeavesEveryControlInert)
{
    const auto definition = editortest::definitionWithMeasurableSkin();
    SkinOnProcessor pedal (definition, "second.");
    std::vector<std::unique_ptr<editortest::ParameterEventLog>> logs;
    for (auto* parameter : pedal.processor.getParameters())
        logs.push_back (std::make_unique<editortest::ParameterEventLog> (*parameter));

    pedal.parameter ("active").setValueNotifyingHost (0.0f);
    pedal.parameter ("mode").setValueNotifyingHost (1.0f);
    for (auto& log : logs)
        log->events.clear();

    for (auto* knob : pedal.controls<KnobSprite>())
    {
        editortest::MouseGesture drag (*knob, { 32.0f, 32.0f });
        drag.dragTo ({ 32.0f, 0.0f });
        drag.releaseAt ({ 32.0f, 0.0f });
        EXPECT_GT (knob->getValue(), knob->getMinimum());
    }
    editortest::click (*pedal.controls<FootSwitchArea>().front(), { 39.0f, 39.0f });
    editortest::click (*pedal.controls<ModeSwitchArea>().front(), { 32.0f, 2.0f });

    for (const auto& log : logs)
        EXPECT_TRUE (log->events.empty()) << log->parameter.getName (20);

    // Neither the darkened lamp nor a lever: the bare picture.
    EXPECT_EQ (differingPixels (editortest::renderOwnPaint (pedal.skin), croppedSkin (definition, 640, 669)), 0);
}

TEST (PedalSkinComponent, TheLeverAndLampFollowHostAutomationWithNoMouseActivity)
{
    PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
    WatchedSkin skin (makeCaldrithCinderhaulDefinition(), processor.valueTreeState);
    skin.setSize (640, 669);
    // A real window on the display, painted by JUCE when something asks for a repaint.
    skin.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    skin.setVisible (true);
    editortest::runMessageLoopFor (300);

    EXPECT_EQ (skin.getTimerInterval(), 50);

    // Idle, the face keeps repainting itself at its timer's pace.
    skin.modesPainted.clear();
    editortest::runMessageLoopFor (1000);
    EXPECT_GE (skin.modesPainted.size(), 8u);

    // The host moves the toggle; nothing tells the skin, yet the next paints show it.
    processor.valueTreeState.getParameter ("mode")->setValueNotifyingHost (1.0f);
    skin.modesPainted.clear();
    const auto changedAt = juce::Time::getMillisecondCounterHiRes();
    double shownAfterMs = -1.0;
    while (shownAfterMs < 0.0 && juce::Time::getMillisecondCounterHiRes() - changedAt < 2000.0)
    {
        editortest::runMessageLoopFor (1);
        if (! skin.modesPainted.empty() && skin.modesPainted.back() == 2.0f)
            shownAfterMs = juce::Time::getMillisecondCounterHiRes() - changedAt;
    }
    EXPECT_GE (shownAfterMs, 0.0);
    RecordProperty ("lever_shown_after_ms", juce::String (shownAfterMs, 1).toStdString());

    skin.removeFromDesktop();
}
