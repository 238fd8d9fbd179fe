/*
 * Opens the plug-in's editor on a processor of its own and checks what a user or host would meet:
 * its size limits, where the controls sit, what it draws, its oversampling menu and the width it
 * remembers. Sizes arrive by two routes, through the constrainer, which keeps the pedal's shape,
 * or outright through setSize, where the face is centred between black bars. State that has to
 * outlive a window is tested by closing the editor and making another from the same processor, or
 * by passing a saved block to a fresh one.
 */
#include "EditorTestSupport.h"

#include "editor/PedalPluginEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <tuple>

namespace
{
    constexpr double pedalAspectRatio = 1115.0 / 1165.0;

    // The editor is declared after the processor so that it is destroyed first; it refers to the
    // processor for as long as it lives.
    struct OpenEditor
    {
        PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
        std::unique_ptr<juce::AudioProcessorEditor> editor { processor.createEditor() };

        PedalSkinComponent& skin() const
        {
            // Relies on the skin being the editor's first child. The corner grip is a child
            // component too, so the order in which they are added matters.
            return *dynamic_cast<PedalSkinComponent*> (editor->getChildComponent (0));
        }
    };

    // Bounds are relative to the parent and listed from back to front, so an expected list also
    // fixes which control lies on top.
    std::vector<juce::Rectangle<int>> childBounds (const juce::Component& parent)
    {
        std::vector<juce::Rectangle<int>> bounds;
        for (auto* child : parent.getChildren())
            bounds.push_back (child->getBounds());
        return bounds;
    }
}

TEST (PedalPluginEditor, OpensAtTheDefaultWidthWithinTwoThirdsToTwiceThatWidth)
{
    OpenEditor open;
    auto& editor = *open.editor;

    EXPECT_NE (dynamic_cast<PedalPluginEditor*> (&editor), nullptr);
    EXPECT_EQ (editor.getWidth(), 640);
    EXPECT_EQ (editor.getHeight(), 669);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The height limits follow from the widths: 429 * 1165 / 1115 is 448.2 and 1280 * 1165 / 1115
    // is 1337.4, each rounded to whole pixels.
    EXPECT_EQ (constrainer->getMinimumWidth(), 429);
    EXPECT_EQ (constrainer->getMinimumHeight(), 448);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1280);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1337);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), pedalAspectRatio);

    EXPECT_TRUE (editor.isResizable());
    ASSERT_NE (editor.resizableCorner, nullptr);
    EXPECT_TRUE (editor.resizableCorner->isVisible());
    EXPECT_EQ (editor.resizableCorner->getBounds().getBottomRight(), editor.getLocalBounds().getBottomRight());
}

TEST (PedalPluginEditor, EverySizeTheHostOrTheCornerAsksForKeepsThePedalsProportionsAndLimits)
{
    OpenEditor open;
    auto& editor = *open.editor;

    struct Request { int width, height; };
    // Covers both sides too small or too large, one side pulled alone, shapes far from the
    // pedal's, and the exact limits, which have to be accepted as they are.
    const Request requests[] { { 100, 100 }, { 3000, 3000 }, { 900, 669 }, { 640, 1000 }, { 500, 300 },
                               { 1280, 1337 }, { 429, 448 }, { 777, 812 }, { 2000, 500 }, { 450, 2000 } };

    for (const auto& request : requests)
    {
        SCOPED_TRACE (juce::String (request.width) + " x " + juce::String (request.height));
        // The host's resize and the corner resizer both go through the editor's constrainer.
        editor.setBoundsConstrained ({ 0, 0, request.width, request.height });

        const auto width = editor.getWidth();
        const auto height = editor.getHeight();
        EXPECT_GE (width, 429);
        EXPECT_LE (width, 1280);
        EXPECT_GE (height, 448);
        EXPECT_LE (height, 1337);
        // Whole pixels can't hold the ratio exactly: a height of 448 calls for a width of 428.8,
        // and 429 is what fits.
        EXPECT_NEAR (width, height * pedalAspectRatio, 1.0);
        // That rounding must not open a bar: in a constrained size the face fills the editor
        // entirely.
        EXPECT_EQ (open.skin().getBounds(), editor.getLocalBounds());
    }
}

TEST (PedalPluginEditor, PlacesTheControlsOnTheSkinAtTheDefaultWidth)
{
    OpenEditor open;

    // Knobs in definition order, then the foot switch, then the toggle, later ones on top.
    const std::vector<juce::Rectangle<int>> expected { { 60, 73, 64, 64 },   { 174, 73, 64, 64 }, { 286, 73, 64, 64 },
                                                       { 399, 73, 64, 64 },  { 515, 73, 64, 64 }, { 280, 432, 78, 78 },
                                                       { 529, 569, 64, 40 } };
    EXPECT_EQ (childBounds (open.skin()), expected);

    const auto& children = open.skin().getChildren();
    // Stops the test here on a wrong count, since the lines below index up to 6.
    ASSERT_EQ (children.size(), 7);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE (dynamic_cast<KnobSprite*> (children[i]), nullptr);
    EXPECT_NE (dynamic_cast<FootSwitchArea*> (children[5]), nullptr);
    EXPECT_NE (dynamic_cast<ModeSwitchArea*> (children[6]), nullptr);
}

TEST (PedalPluginEditor, ScalesTheControlsPastTheSkinsOwnResolutionAtTheLargestSize)
{
    OpenEditor open;
    open.editor->setBoundsConstrained ({ 0, 0, 1280, 1337 });

    ASSERT_EQ (open.editor->getWidth(), 1280);
    // Doubling the first knob's default bounds of 60, 73, 64, 64 would give 120, 146, 128, 128.
    // The expected numbers differ by a pixel because bounds are worked out from the geometry at
    // each size, not from rounded ones.
    EXPECT_EQ (open.skin().getChildComponent (0)->getBounds(), juce::Rectangle<int> (119, 147, 129, 129));
}

TEST (PedalPluginEditor, AReopenedWindowShowsTheSettingsTheLastOneShowed)
{
    OpenEditor open;
    auto& state = open.processor.valueTreeState;
    state.getParameter ("firebox")->setValueNotifyingHost (0.8f);

    auto& fireboxKnob = *dynamic_cast<juce::Slider*> (open.skin().getChildComponent (2));
    // Presses the middle of the 64 pixel knob and pulls up by 22, which raises the value. The
    // assertion after it makes sure the drag took effect, or the reopened window would only be
    // compared with the value set above.
    editortest::MouseGesture drag (fireboxKnob, { 32.0f, 32.0f });
    drag.dragTo ({ 32.0f, 10.0f });
    drag.releaseAt ({ 32.0f, 10.0f });
    const auto fireboxAfterDrag = state.getParameter ("firebox")->getValue();
    ASSERT_GT (fireboxAfterDrag, 0.8f);

    const auto firstPicture = editortest::renderWithChildren (*open.editor);
    // Closed before the next one is made: in the line below, createEditor runs before reset
    // deletes the old editor, so both would otherwise exist at once.
    open.editor.reset();
    open.editor.reset (open.processor.createEditor());

    auto& reopenedKnob = *dynamic_cast<juce::Slider*> (open.skin().getChildComponent (2));
    EXPECT_FLOAT_EQ (static_cast<float> (reopenedKnob.getValue()), fireboxAfterDrag);

    const auto secondPicture = editortest::renderWithChildren (*open.editor);
    int differingPixels = 0;
    for (int y = 0; y < firstPicture.getHeight(); ++y)
        for (int x = 0; x < firstPicture.getWidth(); ++x)
            differingPixels += firstPicture.getPixelAt (x, y) != secondPicture.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differingPixels, 0);
}

TEST (PedalPluginEditor, ItsMenuOffersEachOversamplingChoiceTicksTheCurrentOneAndSetsWhatIsPicked)
{
    using Use = PedalPluginProcessor::OversamplingUse;
    OpenEditor open;
    // Set before the menu is built, as the ticks are read from the finished menu. Playing is left
    // alone and so shows its default of 4.
    open.processor.setOversampling (Use::rendering, 16);
    auto& editor = dynamic_cast<PedalPluginEditor&> (*open.editor);

    struct Shown { juce::String section, text; bool ticked; };
    std::vector<Shown> shown;
    auto menu = editor.createOversamplingMenu();
    for (juce::PopupMenu::MenuItemIterator section (menu); section.next();)
        for (juce::PopupMenu::MenuItemIterator item (*section.getItem().subMenu); item.next();)
            shown.push_back ({ section.getItem().text, item.getItem().text, item.getItem().isTicked });

    const std::vector<std::tuple<const char*, const char*, bool>> expected {
        { "Quality while playing", "4x oversampling (as designed)", true }, { "Quality while playing", "8x oversampling", false },
        { "Quality while playing", "16x oversampling", false },             { "Quality while playing", "32x oversampling", false },
        { "Quality when rendering", "4x oversampling (as designed)", false }, { "Quality when rendering", "8x oversampling", false },
        { "Quality when rendering", "16x oversampling", true },              { "Quality when rendering", "32x oversampling", false },
    };
    ASSERT_EQ (shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_EQ (shown[i].section, std::get<0> (expected[i]));
        EXPECT_EQ (shown[i].text, std::get<1> (expected[i]));
        EXPECT_EQ (shown[i].ticked, std::get<2> (expected[i])) << shown[i].section << " / " << shown[i].text;
    }

    // Picking "32x" while playing is what a click on it does.
    for (juce::PopupMenu::MenuItemIterator section (menu); section.next();)
        if (section.getItem().text == "Quality while playing")
            for (juce::PopupMenu::MenuItemIterator item (*section.getItem().subMenu); item.next();)
                if (item.getItem().text == "32x oversampling")
                    item.getItem().action();
    // Only the picked use changes; rendering keeps the 16 set at the start.
    EXPECT_EQ (open.processor.getOversampling (Use::playing), 32);
    EXPECT_EQ (open.processor.getOversampling (Use::rendering), 16);
    EXPECT_EQ (open.processor.getParameters().size(), 7) << "the face and the parameters stay as they are";
}

TEST (PedalPluginEditor, ASizeAHostSetsOutrightShowsTheWholeFaceInProportionCentredWithItsControlsOnIt)
{
    // A window manager's edge drag reaches the editor without its constrainer: any shape at all.
    struct Case { int width, height; juce::Rectangle<int> face; };
    // The face takes the largest size that fits and is centred: a height of 940 allows 940 * 1115
    // / 1165 = 899.7, so 900 wide, leaving (1050 - 900) / 2 = 75 on each side. At 640 by 1000 the
    // spare height is 331, and half of it, 165.5, rounds to 166.
    const Case cases[] {
        { 1050, 940, { 75, 0, 900, 940 } },     // wider than the pedal: black on the left and right
        { 1000, 669, { 180, 0, 640, 669 } },
        { 640, 1000, { 0, 166, 640, 669 } },    // taller: black above and below
        { 640, 669, { 0, 0, 640, 669 } },       // the pedal's own shape: the face fills the window
    };

    OpenEditor open;
    const auto atDefault = childBounds (open.skin());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        open.editor->setSize (c.width, c.height);
        EXPECT_EQ (open.skin().getBounds(), c.face);

        // Every control sits where the face's picture has it: at the default width's places,
        // scaled with the face, never with the window's other side.
        const auto scale = static_cast<double> (c.face.getWidth()) / 640.0;
        const auto placed = childBounds (open.skin());
        ASSERT_EQ (placed.size(), atDefault.size());
        for (size_t i = 0; i < placed.size(); ++i)
        {
            // The default centres are already rounded and the scale enlarges that error, hence the
            // 2 pixels of room. At a face width of 900 the scale is 1.40625, so the foot switch's
            // centre moves from 319 to about 448.6.
            EXPECT_NEAR (placed[i].getCentreX(), static_cast<double> (atDefault[i].getCentreX()) * scale, 2.0) << "control " << i;
            EXPECT_NEAR (placed[i].getCentreY(), static_cast<double> (atDefault[i].getCentreY()) * scale, 2.0) << "control " << i;
        }
    }
}

TEST (PedalPluginEditor, OutsideTheFaceTheWindowIsBlackAndTheFaceIsDrawnOnce)
{
    OpenEditor open;
    const auto inProportion = editortest::renderWithChildren (*open.editor);

    open.editor->setSize (1000, 669);
    const auto wide = editortest::renderWithChildren (*open.editor);
    // The face covers columns 180 to 819, so 179 is the last one before it and 821 lies just
    // beyond its right edge.
    for (const auto x : { 0, 90, 179, 821, 910, 999 })
        EXPECT_EQ (wide.getPixelAt (x, 334), juce::Colours::black) << "x " << x;

    // The face between the bars is the face drawn at its own shape (but where the corner grip lay
    // over it, as the grip stays in the window's corner). A turned knob may round a level apart
    // at another offset in the window; a face drawn twice or stretched differs everywhere.
    constexpr int levelsApart = 2;
    const auto sameColour = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= levelsApart && std::abs (a.getGreen() - b.getGreen()) <= levelsApart
               && std::abs (a.getBlue() - b.getBlue()) <= levelsApart;
    };
    // Returns to the first picture's size to learn where the grip lay in it. In the wide picture
    // the grip sits in the right-hand bar, outside the compared columns.
    open.editor->setSize (640, 669);
    const auto grip = open.editor->resizableCorner->getBounds();
    int differingPixels = 0;
    for (int y = 0; y < inProportion.getHeight(); ++y)
        for (int x = 0; x < inProportion.getWidth(); ++x)
            if (! grip.contains (x, y) && ! sameColour (inProportion.getPixelAt (x, y), wide.getPixelAt (x + 180, y)))
                ++differingPixels;
    EXPECT_EQ (differingPixels, 0);
}

TEST (PedalPluginEditor, ReopensAtTheWidthTheUserGaveItWhichTravelsWithTheProjectButNotWithAPreset)
{
    OpenEditor open;
    juce::MemoryBlock untouched;
    // Taken before any resize, this block serves twice: as one that carries no width, and as the
    // baseline for the last comparison.
    open.processor.getStateInformation (untouched);

    open.editor->setBoundsConstrained ({ 0, 0, 900, 940 });   // as the corner grip does
    ASSERT_EQ (open.editor->getWidth(), 900);
    open.editor.reset (open.processor.createEditor());
    EXPECT_EQ (open.editor->getWidth(), 900);
    EXPECT_EQ (open.editor->getHeight(), 940);

    juce::MemoryBlock saved;
    open.processor.getStateInformation (saved);
    PedalPluginProcessor reopened { makeCaldrithCinderhaulDefinition() };
    reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    // The temporary owner deletes this editor at the end of the statement, before the processor
    // loads its next state.
    EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (reopened.createEditor())->getWidth(), 900);

    // A block without a width (a preset, or a project never resized) leaves the width in use.
    reopened.setStateInformation (untouched.getData(), static_cast<int> (untouched.getSize()));
    EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (reopened.createEditor())->getWidth(), 900);

    // Back at the definition's width, the saved block is the one a never-resized editor saves.
    open.editor->setBoundsConstrained ({ 0, 0, 640, 669 });
    juce::MemoryBlock atDefault;
    open.processor.getStateInformation (atDefault);
    // Equal byte for byte, so the default width must be left out of the block rather than written
    // as 640.
    EXPECT_EQ (atDefault, untouched);
}

TEST (PedalPluginEditor, ASavedWidthOutsideItsLimitsOrNotAWholeNumberIsHeldOrIgnored)
{
    const auto blockWithWidth = [] (const juce::String& width)
    {
        // Starts from a valid state and adds the width as plain text, so that malformed values
        // reach the loading code unchanged.
        PedalPluginProcessor source { makeCaldrithCinderhaulDefinition() };
        auto xml = source.valueTreeState.copyState().createXml();
        xml->setAttribute ("editorWidth", width);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    };

    struct Case { const char* saved; int opensAt; };
    // 100 and 5000 are held at the limits, while 99999 and -700 are ignored and the default of 640
    // stays. 7e2 would open at 700 if it were read as a floating-point number; only plain digits
    // count.
    const Case cases[] { { "700", 700 }, { "100", 429 }, { "5000", 1280 }, { "99999", 640 }, { "-700", 640 },
                         { "7e2", 640 }, { "nan", 640 }, { "", 640 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        // A processor for each case, because an ignored width leaves the one in use: after 5000, a
        // shared processor would still open at 1280 for 99999.
        PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
        const auto block = blockWithWidth (c.saved);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor())->getWidth(), c.opensAt);
        // The width is taken out of the loaded state, so the parameter tree doesn't carry it
        // along.
        EXPECT_FALSE (processor.valueTreeState.state.hasProperty ("editorWidth"));
    }
}
