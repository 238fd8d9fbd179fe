#include "AudioThreadWatch.h"
#include "../PedalParameters.h"
#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

// A host at work: it automates the controls from its own thread, its audio thread processes, the
// project is saved and reloaded from a third, and the pedal's window is open and repainting on the
// message thread, all at once. Run under ThreadSanitizer as well as in the plain build.
namespace
{
    constexpr int stormMilliseconds = 3000;
    constexpr int repaintsPerSecond = 30;
    constexpr double hostRate = 48000.0;
    constexpr int hostBlock = 256;
    // The engine clamps at 8 before its down-sampler, which rings past the clamp where it cuts
    // corners; a steady low note stays near 8, but moves of the controls and restored settings
    // make corners of their own, so this holds the output to the bound for any input and setting.
    constexpr float hostOutputBound = 14.0f;

    /** Keeps the editor repainting while the message loop runs, and ends the loop after a while. */
    class RepaintUntil final : private juce::Timer
    {
    public:
        RepaintUntil (juce::Component& componentToRepaint, int milliseconds)
            : component (componentToRepaint), end (juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds))
        {
            startTimerHz (repaintsPerSecond);
        }

        int repaints = 0;

    private:
        void timerCallback() override
        {
            component.repaint();
            ++repaints;
            if (juce::Time::getMillisecondCounter() >= end)
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        juce::Component& component;
        const juce::uint32 end;
    };

    /** A few real saved blocks the project keeps loading: one per mode, one switched out. */
    std::vector<juce::MemoryBlock> makeSavedBlocks()
    {
        std::vector<juce::MemoryBlock> blocks;
        PedalPluginProcessor source (makeCaldrithCinderhaulDefinition());
        const float settings[][7] = { { 0.9f, 0.2f, 0.8f, 0.0f, 1.0f, 0.0f, 1.0f },
                                      { 0.1f, 1.0f, 0.0f, 1.0f, 0.3f, 0.5f, 1.0f },
                                      { 0.5f, 0.5f, 0.4f, 0.3f, 0.5f, 1.0f, 1.0f },
                                      { 1.0f, 0.0f, 1.0f, 0.6f, 0.8f, 1.0f, 0.0f } };
        for (const auto& setting : settings)
        {
            for (size_t i = 0; i < std::size (pedalParameterIds); ++i)
                source.valueTreeState.getParameter (pedalParameterIds[i])->setValueNotifyingHost (setting[i]);
            blocks.emplace_back();
            source.getStateInformation (blocks.back());
        }
        return blocks;
    }

    // JUCE leaves X error handling to the host process. A host keeps the server's complaints
    // (about window-manager atoms a bare virtual display lacks) from ending the process, and so
    // does this test; Xlib's own handler would exit on the first one.
    int carryOnAfterXError (Display*, XErrorEvent*) { return 0; }

    struct AudioThreadReport
    {
        int blocks = 0;
        int allocations = 0;
        int frees = 0;
        int locks = 0;
        int badSamples = 0;
        float worstBadSample = 0.0f;   // the largest beyond the bound, or NaN
    };
}

TEST (ConcurrentHost, automationAudioSavingAndAnOpenEditorRunTogetherCleanly)
{
    XSetErrorHandler (carryOnAfterXError);
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "needs a display; ctest runs this under xvfb-run";

    const auto savedBlocks = makeSavedBlocks();
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    processor.setRateAndBufferSizeDetails (hostRate, hostBlock);
    processor.prepareToPlay (hostRate, hostBlock);

    // The host's window, with whatever editor the processor makes inside it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::Component window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setVisible (true);

    std::atomic<bool> running { true };

    AudioThreadReport audio;
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (running.load())
        {
            for (int i = 0; i < hostBlock; ++i, phase += juce::MathConstants<double>::twoPi * 110.0 / hostRate)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, static_cast<float> (std::sin (phase)));

            {
                const AudioThreadWatch watch;
                processor.processBlock (buffer, midi);
                audio.allocations += watch.allocations();
                audio.frees += watch.frees();
                audio.locks += watch.locks();
            }
            ++audio.blocks;

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < hostBlock; ++i)
                    if (const float value = buffer.getSample (channel, i); ! (std::abs (value) <= hostOutputBound))
                    {
                        ++audio.badSamples;
                        if (std::isnan (value) || ! (std::abs (value) <= std::abs (audio.worstBadSample)))
                            audio.worstBadSample = value;
                    }
        }
    });

    int automationMoves = 0;
    std::thread automationThread ([&] {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        while (running.load())
        {
            for (const auto* id : pedalParameterIds)
            {
                auto* parameter = processor.valueTreeState.getParameter (id);
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (unit (random));
                parameter->endChangeGesture();
                ++automationMoves;
            }
            std::this_thread::yield();
        }
    });

    int restores = 0;
    std::thread projectThread ([&] {
        juce::MemoryBlock saved;
        while (running.load())
        {
            processor.getStateInformation (saved);
            const auto& block = savedBlocks[static_cast<size_t> (restores) % savedBlocks.size()];
            processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            ++restores;
            std::this_thread::yield();
        }
    });

    RepaintUntil repainter (*editor, stormMilliseconds);
    juce::MessageManager::getInstance()->runDispatchLoop();

    running = false;
    for (auto* thread : { &audioThread, &automationThread, &projectThread })
        thread->join();

    EXPECT_GT (audio.blocks, 0);
    EXPECT_GT (automationMoves, 0);
    EXPECT_GT (restores, 0);
    EXPECT_GT (repainter.repaints, 0);
    EXPECT_EQ (audio.allocations, 0);
    EXPECT_EQ (audio.frees, 0);
    EXPECT_EQ (audio.locks, 0);
    EXPECT_EQ (audio.badSamples, 0) << "worst: " << audio.worstBadSample;
    RecordProperty ("audioBlocks", audio.blocks);
    RecordProperty ("automationMoves", automationMoves);
    RecordProperty ("restores", restores);
    RecordProperty ("repaints", repainter.repaints);

    // Once the storm is over, a restore still lands exactly.
    const auto& last = savedBlocks.front();
    processor.setStateInformation (last.getData(), static_cast<int> (last.getSize()));
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    EXPECT_EQ (again, last);

    window.removeChildComponent (editor.get());
    editor.reset();
}
