// The pedal's editor open in a JUCE-based host while the host automates every parameter, its own
// bypass included, from a background thread: a random value for each, every 10 ms, a thousand
// times, with the message thread running all the while. Needs a display.

#include "BuiltBundlePaths.h"
#include "HostedPedal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int automationRounds = 1000;
    constexpr int millisecondsBetweenRounds = 10;

    class AutomatingHost final : public juce::Thread
    {
    public:
        AutomatingHost (juce::AudioPluginInstance& instanceToAutomate, juce::int64 seed)
            : juce::Thread ("automating host"), instance (instanceToAutomate), random (seed)
        {
        }

        ~AutomatingHost() override { stopThread (10000); }

        void run() override
        {
            for (int round = 0; round < automationRounds && ! threadShouldExit(); ++round)
            {
                for (auto* parameter : instance.getParameters())
                    parameter->setValue (random.nextFloat());
                roundsDone = round + 1;
                wait (millisecondsBetweenRounds);
            }
        }

        std::atomic<int> roundsDone { 0 };

    private:
        juce::AudioPluginInstance& instance;
        juce::Random random;
    };

    /** Ends the message loop once the automation is over. */
    struct StopWhenFinished final : juce::Timer
    {
        explicit StopWhenFinished (const juce::Thread& threadToWatch) : watched (threadToWatch) { startTimer (50); }
        ~StopWhenFinished() override { stopTimer(); }

        void timerCallback() override
        {
            if (! watched.isThreadRunning())
            {
                stopTimer();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        }

        const juce::Thread& watched;
    };
}

TEST (JuceHostEditor, staysUpWhileTheHostAutomatesEveryParameterFromAnotherThread)
{
    const auto seed = juce::Random::getSystemRandom().nextInt64();
    std::cout << "automation seed " << seed << std::endl;

    HostedPedal pedal (builtBundlePath);
    auto instance = pedal.createInstance (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    AutomatingHost host (*instance, seed);
    host.startThread();
    StopWhenFinished stopper (host);
    juce::MessageManager::getInstance()->runDispatchLoop();

    EXPECT_EQ (host.roundsDone.load(), automationRounds);

    // The editor still answers: a full repaint of what the automation left behind.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_FALSE (snapshot.isNull());

    editor.reset();
    instance->releaseResources();
    instance.reset();
}
