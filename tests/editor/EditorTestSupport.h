#pragma once

#include "CaldrithCinderhaulDefinition.h"
#include "PedalPluginProcessor.h"
#include "editor/PedalSkinComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Shared by the editor tests: mouse gestures delivered straight to a component, renderings into
// images, pictures whose content is known, and a way to let the message loop run.
namespace editortest
{
    /** A press, drags and a release on one component, as JUCE would deliver them. Positions are
        in the component's own coordinates. */
    class MouseGesture
    {
    public:
        MouseGesture (juce::Component& target, juce::Point<float> pressPosition,
                      juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);

        void dragTo (juce::Point<float> position);
        void releaseAt (juce::Point<float> position);

    private:
        juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks) const;

        juce::Component& target;
        juce::Point<float> pressPosition;
        juce::ModifierKeys buttons;
        juce::Time pressTime;
    };

    /** A whole click: press and release at the same point. */
    void click (juce::Component& target, juce::Point<float> position,
                juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier);

    /** The second half of a double-click, as JUCE delivers it after the two presses. */
    void doubleClick (juce::Component& target, juce::Point<float> position);

    /** What the component's own paint draws, children left out, on a transparent background. */
    juce::Image renderOwnPaint (juce::Component& component);

    /** The component as it shows on screen, children included. */
    juce::Image renderWithChildren (juce::Component& component);

    /** Lets the message loop deliver timers, repaints and async updates for about this long. */
    void runMessageLoopFor (int milliseconds);

    /** Encodes a picture as a PNG file that stays in memory for the whole test run, as the
        embedded pictures do (the image cache knows them by address). */
    const juce::MemoryBlock& keepAsPng (const juce::Image& picture);

    /** The pedal's geometry on a plain white skin, with a black knob cap and a white marker dot
        straight above each knob's centre, so that a knob's angle can be measured; the toggle's
        frames are pure red, green and blue from top to bottom. */
    PedalDefinition definitionWithMeasurableSkin();

    constexpr float markerDistanceSkinPixels = 34.0f;
    constexpr float markerRadiusSkinPixels = 6.0f;
    inline const juce::Colour frameColours[] { juce::Colours::red, juce::Colour (0xff00ff00), juce::Colours::blue };

    /** Angle in degrees, clockwise from straight up, of the bright marker's centroid in the
        square `area` of a rendering, and its distance from the square's centre. */
    struct MarkerReading
    {
        float angleDegrees = 0.0f;
        float distance = 0.0f;
        bool found = false;
    };
    MarkerReading readMarker (const juce::Image& rendering, juce::Rectangle<int> area);

    /** The skin component as the editor makes it, without the editor around it. */
    struct SkinOnProcessor
    {
        explicit SkinOnProcessor (PedalDefinition skinDefinition = makeCaldrithCinderhaulDefinition(),
                                  juce::String idPrefix = {}, int width = 640);

        juce::RangedAudioParameter& parameter (const char* id) const;
        template <typename Control>
        std::vector<Control*> controls() const
        {
            std::vector<Control*> found;
            for (auto* child : skin.getChildren())
                if (auto* control = dynamic_cast<Control*> (child))
                    found.push_back (control);
            return found;
        }

        PedalPluginProcessor processor { makeCaldrithCinderhaulDefinition() };
        PedalSkinComponent skin;
    };

    /** Records what a parameter tells its listeners, in order. */
    struct ParameterEventLog : juce::AudioProcessorParameter::Listener
    {
        struct Event
        {
            enum class Kind { gestureBegin, value, gestureEnd } kind;
            float value = 0.0f;
            bool operator== (const Event& other) const { return kind == other.kind && value == other.value; }
        };

        explicit ParameterEventLog (juce::AudioProcessorParameter& parameterToWatch);
        ~ParameterEventLog() override;

        void parameterValueChanged (int, float newValue) override;
        void parameterGestureChanged (int, bool gestureIsStarting) override;

        juce::AudioProcessorParameter& parameter;
        std::vector<Event> events;
    };
}
