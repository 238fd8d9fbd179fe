#include "PedalPluginEditor.h"

#include "PedalPluginProcessor.h"

namespace
{
    // Limits as shares of the definition's default width.
    constexpr double smallestWidthProportion = 0.67;
    constexpr int largestWidthMultiple = 2;
}

PedalPluginEditor::PedalPluginEditor (PedalPluginProcessor& processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      skin (processorToShow.definition, processorToShow.valueTreeState, {}),
      pedal (processorToShow)
{
    addAndMakeVisible (skin);
    // Clicks anywhere on the face, its controls included, reach mouseDown too.
    skin.addMouseListener (this, true);

    const auto& definition = processorToShow.definition;
    const auto aspectRatio = static_cast<double> (definition.cropWidth) / static_cast<double> (definition.cropHeight);
    constrainer.setFixedAspectRatio (aspectRatio);

    const auto defaultWidth = definition.editorWidth;
    const auto smallestWidth = juce::roundToInt (defaultWidth * smallestWidthProportion);
    const auto largestWidth = largestWidthMultiple * defaultWidth;
    // The smallest height follows the already rounded smallest width, so the two stay in proportion.
    constrainer.setSizeLimits (smallestWidth, juce::roundToInt (smallestWidth / aspectRatio),
                               largestWidth, juce::roundToInt (largestWidth / aspectRatio));

    setConstrainer (&constrainer);
    setResizable (true, true);

    // The width the user last gave it, held within the limits (a saved block may say anything).
    const auto width = pedal.getEditorWidth() > 0 ? juce::jlimit (smallestWidth, largestWidth, pedal.getEditorWidth())
                                                  : defaultWidth;
    setSize (width, juce::roundToInt (width / aspectRatio));
    keepsItsWidth = true;
}

PedalPluginEditor::~PedalPluginEditor() = default;

void PedalPluginEditor::resized()
{
    skin.setBounds (faceBoundsWithin (getLocalBounds()));

    // The face's width, not the window's: a host's window of another shape is not the user's pick.
    // At the definition's width nothing is kept, so that a project never resized saves what it did.
    if (keepsItsWidth && skin.getWidth() > 0)
        pedal.setEditorWidth (skin.getWidth() == pedal.definition.editorWidth ? 0 : skin.getWidth());
}

void PedalPluginEditor::paint (juce::Graphics& g)
{
    // Only seen where a host gave the window another shape than the pedal's.
    g.fillAll (juce::Colours::black);
}

juce::Rectangle<int> PedalPluginEditor::faceBoundsWithin (juce::Rectangle<int> area) const
{
    // The constrainer keeps the grip's sizes in proportion, so there the face fills the window.
    // A host may still set a size of its own (a window manager's edge drag reaches the editor
    // unconstrained): the face then takes the largest size in proportion and is centred.
    const auto aspectRatio = constrainer.getFixedAspectRatio();
    const auto width = std::min (static_cast<double> (area.getWidth()), area.getHeight() * aspectRatio);
    const auto height = std::min (static_cast<double> (area.getHeight()), area.getWidth() / aspectRatio);
    const auto fitted = juce::Rectangle<int> (juce::roundToInt (width), juce::roundToInt (height));
    return fitted.withCentre (area.getCentre()).constrainedWithin (area);
}

void PedalPluginEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;
    auto menu = createOversamplingMenu();
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

juce::PopupMenu PedalPluginEditor::createOversamplingMenu()
{
    using Use = PedalPluginProcessor::OversamplingUse;
    const auto& choices = pedal.getOversamplingChoices();
    juce::PopupMenu menu;
    if (choices.empty())
        return menu;

    const auto choiceMenu = [this, &choices] (Use use) {
        juce::PopupMenu factors;
        for (const int factor : choices)
        {
            const auto text = juce::String (factor) + "x oversampling" + (factor == choices.front() ? " (as designed)" : "");
            // The items act on the processor, which outlives any editor of it.
            factors.addItem (text, true, pedal.getOversampling (use) == factor,
                             [&processor = pedal, use, factor] { processor.setOversampling (use, factor); });
        }
        return factors;
    };
    menu.addSubMenu ("Quality while playing", choiceMenu (Use::playing));
    menu.addSubMenu ("Quality when rendering", choiceMenu (Use::rendering));
    return menu;
}
