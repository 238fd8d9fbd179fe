// Cost of one full repaint of the pedal's face, knobs included, as the 50 ms timer asks for it,
// at the default editor width and at the largest. Runs on the calling thread; no display needed.
#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"
#include "editor/PedalSkinComponent.h"

#include <benchmark/benchmark.h>

namespace
{
    void repaintWholeFace (benchmark::State& benchState)
    {
        const auto width = static_cast<int> (benchState.range (0));
        const bool lampOff = benchState.range (1) != 0;

        PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
        const auto& definition = processor.definition;
        PedalSkinComponent skin (definition, processor.valueTreeState, {});
        skin.stopTimer();
        skin.setSize (width, juce::roundToInt (static_cast<double> (width) * definition.cropHeight / definition.cropWidth));
        processor.valueTreeState.getParameter ("active")->setValueNotifyingHost (lampOff ? 0.0f : 1.0f);

        juce::Image screen (juce::Image::ARGB, skin.getWidth(), skin.getHeight(), true);
        for (auto _ : benchState)
        {
            juce::Graphics g (screen);
            skin.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (screen.getPixelAt (0, 0));
        }
        benchState.SetLabel (juce::String (skin.getWidth()).toStdString() + " x " + juce::String (skin.getHeight()).toStdString()
                             + (lampOff ? ", lamp off" : ", lamp lit"));
    }
}

BENCHMARK (repaintWholeFace)->ArgsProduct ({ { 640, 1280 }, { 0, 1 } })->Unit (benchmark::kMillisecond)->UseRealTime();

// Components, images and parameter attachments expect JUCE's message manager.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
