/*
 * Checks how a pedal definition becomes a set of JUCE parameters. Two tests build the whole
 * plug-in processor from this pedal's definition and read its value tree. The third feeds a
 * hand-made definition straight to createParameterLayout, to reach combinations this pedal does
 * not use, and needs a bare host to own the resulting tree. Values are set in normalised form, 0
 * to 1, and compared in real units: knob position, choice index, or 0 and 1 for a toggle.
 */
#include "CaldrithCinderhaulDefinition.h"
#include "ParameterLayout.h"
#include "PedalPluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    enum class Kind { knob, choice, toggle };

    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        Kind kind;
        float defaultRealValue;
    };

    // Tells the kind from the JUCE class the layout created. A parameter that is neither a choice
    // nor a bool counts as a knob, and so would a null pointer, so the caller checks for null
    // first.
    Kind kindOf (juce::RangedAudioParameter* parameter)
    {
        if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr) return Kind::choice;
        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr) return Kind::toggle;
        return Kind::knob;
    }
}

TEST (ParameterLayout, aFreshInstanceHasTheSevenParametersInOrderWithTheirDefaults)
{
    const ExpectedParameter expected[] = {
        { "boiler", "Boiler", Kind::knob, 0.5f },     { "pressure", "Pressure", Kind::knob, 0.5f },
        { "firebox", "Firebox", Kind::knob, 0.4f },   { "draft", "Draft", Kind::knob, 0.3f },
        { "volume", "Volume", Kind::knob, 0.5f },     { "mode", "Mode", Kind::choice, 0.0f },
        { "active", "Active", Kind::toggle, 1.0f },
    };

    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    const auto& parameters = processor.getParameters();
    // Stops the test on a wrong count, because the loop and the mode check below index the list
    // directly.
    ASSERT_EQ (parameters.size(), 7);

    for (int index = 0; index < 7; ++index)
    {
        SCOPED_TRACE (expected[index].id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected[index].id);
        EXPECT_EQ (parameter->getName (100), expected[index].name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (kindOf (parameter), expected[index].kind);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_TRUE (parameter->getLabel().isEmpty());
        // The raw value is in real units, so the mode reads 0 for its first choice and the switch
        // reads 1 when on. Exact comparison also shows that snapping to the step leaves the
        // defaults unaltered.
        EXPECT_EQ (processor.valueTreeState.getRawParameterValue (expected[index].id)->load(),
                   expected[index].defaultRealValue);

        if (expected[index].kind == Kind::knob)
        {
            const auto& range = parameter->getNormalisableRange();
            EXPECT_EQ (range.start, 0.0f);
            EXPECT_EQ (range.end, 1.0f);
            EXPECT_EQ (range.interval, 0.001f);
            EXPECT_EQ (range.skew, 1.0f);
            EXPECT_FALSE (range.symmetricSkew);
        }
    }

    // The loop proved only that entry 5 is a choice. The order of the names matters as well,
    // because the stored value is an index: 0 is Bridge, 1 is Rail, 2 is Ship.
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (parameters[5]);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Bridge", "Rail", "Ship" }));
}

TEST (ParameterLayout, anEntryWithChoicesIsAChoiceEvenIfMarkedAToggleAndAToggleStartsOnOnlyAboveHalf)
{
    PedalDefinition definition;
    definition.parameters = {
        { "choiceAndToggle", "Both", 1.9f, true, { "A", "B", "C" } },  // still a choice, default truncated to B
        { "halfToggle", "Half", 0.5f, true, {} },                      // on only strictly above 0.5
        { "overHalfToggle", "Over", 0.51f, true, {} },
    };
    juce::AudioProcessorValueTreeState::ParameterLayout layout = createParameterLayout (definition);

    // The value tree needs an AudioProcessor to own its parameters. This one implements the pure
    // virtual methods with empty answers and is never played.
    struct Host : juce::AudioProcessor
    {
        Host() : AudioProcessor (BusesProperties()) {}
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        // Overriding the float version hides the base class's double version, and the using
        // declaration below brings it back into scope.
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    } host;
    // The state keeps a reference to the host, so the host is declared first and destroyed last.
    // The layout owns its parameters and can only be moved. The null argument means no undo
    // manager.
    juce::AudioProcessorValueTreeState state (host, nullptr, "STATE", std::move (layout));

    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("choiceAndToggle"));
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->getIndex(), 1);
    EXPECT_FALSE (dynamic_cast<juce::AudioParameterBool*> (state.getParameter ("halfToggle"))->get());
    EXPECT_TRUE (dynamic_cast<juce::AudioParameterBool*> (state.getParameter ("overHalfToggle"))->get());
}

TEST (ParameterLayout, realValuesAreSnappedToTheKnobStepAndTheModeIndex)
{
    PedalPluginProcessor processor (makeCaldrithCinderhaulDefinition());
    auto& state = processor.valueTreeState;

    // With a step of 0.001, 0.1234 is 123.4 steps, which rounds to 123 and so reads back as 0.123.
    state.getParameter ("boiler")->setValueNotifyingHost (0.1234f);
    EXPECT_EQ (state.getRawParameterValue ("boiler")->load(), 0.123f);

    // Three choices span the indices 0 to 2, so a normalised 1.0 becomes index 2.
    state.getParameter ("mode")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (state.getRawParameterValue ("mode")->load(), 2.0f);

    state.getParameter ("active")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (state.getRawParameterValue ("active")->load(), 0.0f);
}
