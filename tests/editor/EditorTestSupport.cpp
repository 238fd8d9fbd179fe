/*
 * Lets the editor tests act on components without a real mouse: gestures become hand-built events
 * passed straight to a component's callbacks, and drawings land in images whose pixels can be
 * read. The definition with known pictures and the marker reader work as a pair, the first putting
 * a white dot on each black cap and the second finding it again as an angle. The encoded pictures
 * stay in static storage, because a definition holds only pointers to them.
 */
#include "EditorTestSupport.h"

#include <cmath>
#include <list>

// JUCE keeps its one-step message dispatch internal unless modal loops are compiled in; the
// tests need it to let timers and repaints happen without handing the thread over for good.
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace editortest
{
    // The press goes out from the constructor, so a gesture exists only with its button down. The
    // body reads pressPosition and pressTime through event(), which works because the initialiser
    // list has set them by then.
    MouseGesture::MouseGesture (juce::Component& targetToUse, juce::Point<float> position, juce::ModifierKeys buttonsToUse)
        : target (targetToUse), pressPosition (position), buttons (buttonsToUse), pressTime (juce::Time::getCurrentTime())
    {
        target.mouseDown (event (position, buttons, 1));
    }

    // Every drag carries the original press position, so a component can measure from the press
    // and not from the drag before. After a press at (32, 32), a drag to (32, 10) reads as 22
    // pixels up.
    void MouseGesture::dragTo (juce::Point<float> position) { target.mouseDrag (event (position, buttons, 1)); }

    void MouseGesture::releaseAt (juce::Point<float> position)
    {
        // On release JUCE reports the modifiers as they were before the button went up.
        target.mouseUp (event (position, buttons, 1));
    }

    juce::MouseEvent MouseGesture::event (juce::Point<float> position, juce::ModifierKeys modifiers, int clicks) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &target, &target, juce::Time::getCurrentTime(),
                                 pressPosition, pressTime, clicks, position != pressPosition);
    }

    void click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys buttons)
    {
        MouseGesture (target, position, buttons).releaseAt (position);
    }

    void doubleClick (juce::Component& target, juce::Point<float> position)
    {
        // JUCE sends the double-click after the second release.
        click (target, position);
        click (target, position);
        const auto now = juce::Time::getCurrentTime();
        // Built by hand because event() needs a gesture, and making another one would send a third
        // press.
        target.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                                   juce::ModifierKeys::leftButtonModifier,
                                                   juce::MouseInputSource::defaultPressure,
                                                   juce::MouseInputSource::defaultOrientation,
                                                   juce::MouseInputSource::defaultRotation,
                                                   juce::MouseInputSource::defaultTiltX,
                                                   juce::MouseInputSource::defaultTiltY, &target, &target, now,
                                                   position, now, 2, false));
    }

    juce::Image renderOwnPaint (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paint (g);
        return image;
    }

    juce::Image renderWithChildren (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }

    void runMessageLoopFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        // Passing true makes the dispatch return at once when nothing waits, and only then does
        // the loop sleep for a millisecond. The clock is read between messages, so a slow callback
        // can run past the end.
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    const juce::MemoryBlock& keepAsPng (const juce::Image& picture)
    {
        // A list never moves its elements, so every address handed out stays valid and unique.
        static std::list<juce::MemoryBlock> keptFiles;
        auto& file = keptFiles.emplace_back();
        juce::MemoryOutputStream stream (file, false);
        juce::PNGImageFormat().writeImageToStream (picture, stream);
        // The stream may reserve more than it has written; flushing trims the block, so that its
        // size is the length of the PNG.
        stream.flush();
        return file;
    }

    PedalDefinition definitionWithMeasurableSkin()
    {
        auto definition = makeCaldrithCinderhaulDefinition();

        // Drawn and encoded on the first call only. Later calls reuse the same block, and so the
        // same address.
        static const juce::MemoryBlock& skinFile = []() -> const juce::MemoryBlock&
        {
            constexpr int skinSide = 1254;
            const auto reference = makeCaldrithCinderhaulDefinition();
            juce::Image skin (juce::Image::RGB, skinSide, skinSide, false);
            juce::Graphics g (skin);
            g.fillAll (juce::Colours::white);
            const auto capRadius = static_cast<float> (reference.knobRadius);
            for (const auto& knob : reference.knobs)
            {
                const juce::Point<float> centre (static_cast<float> (knob.centreX), static_cast<float> (knob.centreY));
                g.setColour (juce::Colours::black);
                g.fillEllipse (juce::Rectangle<float> (2.0f * capRadius, 2.0f * capRadius).withCentre (centre));
                g.setColour (juce::Colours::white);
                // Skin y grows downwards, so the negative offset puts the dot above the centre. It
                // covers 34 - 6 = 28 to 34 + 6 = 40 skin pixels from there.
                g.fillEllipse (juce::Rectangle<float> (2.0f * markerRadiusSkinPixels, 2.0f * markerRadiusSkinPixels)
                                   .withCentre (centre.translated (0.0f, -markerDistanceSkinPixels)));
            }
            return keepAsPng (skin);
        }();

        static const juce::MemoryBlock& spriteFile = []() -> const juce::MemoryBlock&
        {
            const auto reference = makeCaldrithCinderhaulDefinition().modeSwitches.front();
            juce::Image sprite (juce::Image::RGB, reference.frameWidth, reference.frameHeight * 3, false);
            juce::Graphics g (sprite);
            for (int frame = 0; frame < 3; ++frame)
            {
                g.setColour (frameColours[frame]);
                g.fillRect (0, frame * reference.frameHeight, reference.frameWidth, reference.frameHeight);
            }
            return keepAsPng (sprite);
        }();

        definition.skinImageData = skinFile.getData();
        definition.skinImageSize = static_cast<int32_t> (skinFile.getSize());
        definition.modeSwitches.front().spriteImageData = spriteFile.getData();
        definition.modeSwitches.front().spriteImageSize = static_cast<int32_t> (spriteFile.getSize());
        return definition;
    }

    MarkerReading readMarker (const juce::Image& rendering, juce::Rectangle<int> area)
    {
        // Only the inner part of the cap counts: its rim blends with whatever lies around it.
        constexpr float measuredShareOfRadius = 0.85f;
        const auto centre = area.toFloat().getCentre();
        // An area 64 pixels wide counts the pixels within 64 * 0.5 * 0.85 = 27.2 of its centre.
        // Only the width is read, hence the need for a square.
        const auto radius = static_cast<float> (area.getWidth()) * 0.5f * measuredShareOfRadius;

        double weight = 0.0, sumX = 0.0, sumY = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                // Half a pixel is added because the area's centre is measured between pixel edges;
                // without it the centroid would lean up and to the left.
                const juce::Point<float> pixelCentre (static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f);
                if (pixelCentre.getDistanceFrom (centre) > radius)
                    continue;
                const auto brightness = rendering.getPixelAt (x, y).getBrightness();
                weight += brightness;
                sumX += brightness * pixelCentre.x;
                sumY += brightness * pixelCentre.y;
            }

        // An all-black cap has no centroid. Returning here avoids a division by zero and leaves
        // found false.
        if (weight <= 0.0)
            return {};

        const auto dx = static_cast<float> (sumX / weight) - centre.x;
        const auto dy = static_cast<float> (sumY / weight) - centre.y;
        // Taking dx first and negating dy turns the usual angle into one that is 0 straight up and
        // grows clockwise: a marker 10 pixels to the right gives atan2 (10, 0), which is 90
        // degrees.
        return { juce::radiansToDegrees (std::atan2 (dx, -dy)), std::hypot (dx, dy), true };
    }

    // The processor is declared before the skin, so its parameter tree exists when the skin binds
    // to it and outlives the skin on the way out. It keeps its standard definition whatever
    // skinDefinition holds.
    SkinOnProcessor::SkinOnProcessor (PedalDefinition skinDefinition, juce::String idPrefix, int width)
        : skin (skinDefinition, processor.valueTreeState, std::move (idPrefix))
    {
        // The width is made a double first, so that nothing is cut off before rounding: 640 on a
        // crop of 1115 by 1165 gives 668.7, hence 669.
        const auto height = juce::roundToInt (static_cast<double> (width) * skinDefinition.cropHeight / skinDefinition.cropWidth);
        skin.setSize (width, height);
        // In a window of its own, as in a host: whether a click lands inside a control is the
        // window system's call as much as the component's.
        skin.addToDesktop (0);
        skin.setVisible (true);
    }

    // The id has to name an existing parameter, as the lookup gives null for an unknown one.
    juce::RangedAudioParameter& SkinOnProcessor::parameter (const char* id) const
    {
        return *processor.valueTreeState.getParameter (id);
    }

    ParameterEventLog::ParameterEventLog (juce::AudioProcessorParameter& parameterToWatch) : parameter (parameterToWatch)
    {
        parameter.addListener (this);
    }

    // The log has to go before the parameter it watches, which it still needs here to unregister.
    ParameterEventLog::~ParameterEventLog() { parameter.removeListener (this); }

    void ParameterEventLog::parameterValueChanged (int, float newValue)
    {
        events.push_back ({ Event::Kind::value, newValue });
    }

    void ParameterEventLog::parameterGestureChanged (int, bool gestureIsStarting)
    {
        // Gestures carry a fixed 0 because events compare by value as well as kind; an expected
        // gesture can then leave its value at the default.
        events.push_back ({ gestureIsStarting ? Event::Kind::gestureBegin : Event::Kind::gestureEnd, 0.0f });
    }
}
