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
    setSize (defaultWidth, juce::roundToInt (defaultWidth / aspectRatio));
}

PedalPluginEditor::~PedalPluginEditor() = default;

void PedalPluginEditor::resized()
{
    skin.setBounds (getLocalBounds());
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
