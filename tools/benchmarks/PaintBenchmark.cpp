// Cost of one full repaint of the pedal's face, knobs included, as the 50 ms timer asks for it,
// at the default editor width and at the largest; and of the first repaint after the window
// changed size. Runs on the calling thread; no display needed.
#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"
#include "editor/PedalSkinComponent.h"

#include <benchmark/benchmark.h>

namespace
{
    struct FaceOnScreen
    {
        explicit FaceOnScreen (int width)
        {
            skin.stopTimer();
            skin.setSize (width, heightFor (width));
            screen = juce::Image (juce::Image::ARGB, width, skin.getHeight(), true);
        }

        int heightFor (int width) const
        {
            return juce::roundToInt (static_cast<double> (width) * processor.definition.cropHeight
                                     / processor.definition.cropWidth);
        }

        void repaint()
        {
            juce::Graphics g (screen);
            skin.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (screen.getPixelAt (0, 0));
        }

        PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
        PedalSkinComponent skin { processor.definition, processor.valueTreeState, {} };
        juce::Image screen;
    };

    void repaintWholeFace (benchmark::State& benchState)
    {
        const auto width = static_cast<int> (benchState.range (0));
        const bool lampOff = benchState.range (1) != 0;

        FaceOnScreen face (width);
        face.processor.valueTreeState.getParameter ("active")->setValueNotifyingHost (lampOff ? 0.0f : 1.0f);

        for (auto _ : benchState)
            face.repaint();

        benchState.SetLabel (std::to_string (face.skin.getWidth()) + " x " + std::to_string (face.skin.getHeight())
                             + (lampOff ? ", lamp off" : ", lamp lit"));
    }

    void repaintAfterResize (benchmark::State& benchState)
    {
        const auto width = static_cast<int> (benchState.range (0));
        FaceOnScreen face (width);

        for (auto _ : benchState)
        {
            benchState.PauseTiming();
            face.skin.setSize (width - 1, face.heightFor (width));
            face.skin.setSize (width, face.heightFor (width));
            benchState.ResumeTiming();

            face.repaint();
        }
    }
}

BENCHMARK (repaintWholeFace)->ArgsProduct ({ { 640, 1280 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
BENCHMARK (repaintAfterResize)->Arg (640)->Arg (1280)->Unit (benchmark::kMillisecond);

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
