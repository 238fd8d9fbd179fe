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
      skin (processorToShow.definition, processorToShow.valueTreeState, {})
{
    addAndMakeVisible (skin);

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
