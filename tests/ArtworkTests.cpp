/*
 * Checks the two embedded PNG pictures against fixed pixel geometry: their format and size, the
 * differences between toggle frames, the joins between frames and skin, and the evenness of the
 * face around the knobs. The constants at the top describe where things sit on the skin and are
 * shared by the tests, so a repainted or moved part means changing them first. The tests decode
 * the pictures afresh and stop early if that fails, since pixel comparisons on an invalid image
 * would mean nothing.
 */
#include <CinderhaulBinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The face is painted once, ahead of time, and embedded: the skin (the whole pedal seen from above)
// and the three-way toggle's sprite (lever up, middle, down). These checks guard what the editor
// relies on when it cuts, rotates and overlays them.
namespace
{
    constexpr int skinSize = 1254;
    // Frames are stacked downwards, so frame n starts at row n * 80 and the whole sprite is 62 by
    // 240. The X and Y are the skin position of a frame's top left corner.
    constexpr int spriteX = 995, spriteY = 1013, frameWidth = 62, frameHeight = 80, frameCount = 3;
    constexpr int knobRadius = 56;
    constexpr int knobRowY = 209;
    constexpr int knobCentresX[] = { 230, 429, 625, 822, 1023 };

    struct EmbeddedPicture
    {
        const char* name;
        const char* data;
        int size;
        int expectedWidth;
        int expectedHeight;
    };

    const EmbeddedPicture pictures[] = {
        { "skin", CinderhaulBinaryData::skin_png, CinderhaulBinaryData::skin_pngSize, skinSize, skinSize },
        { "toggle", CinderhaulBinaryData::toggle_png, CinderhaulBinaryData::toggle_pngSize, frameWidth,
          frameHeight * frameCount },
    };

    juce::Image decode (const char* data, int size)
    {
        return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
    }

    juce::Image skin() { return decode (CinderhaulBinaryData::skin_png, CinderhaulBinaryData::skin_pngSize); }
    juce::Image sprite() { return decode (CinderhaulBinaryData::toggle_png, CinderhaulBinaryData::toggle_pngSize); }

    // PNG stores its numbers with the highest byte first. The bytes are read as unsigned because a
    // plain char may be signed: 1254 is stored as 0, 0, 4, 230, and 230 would otherwise turn
    // negative and spoil the sum 4 * 256 + 230.
    std::uint32_t readBigEndian (const char* bytes)
    {
        const auto* b = reinterpret_cast<const unsigned char*> (bytes);
        return (std::uint32_t (b[0]) << 24) | (std::uint32_t (b[1]) << 16) | (std::uint32_t (b[2]) << 8) | b[3];
    }

    // Alpha is left out; colours (10, 20, 30) and (12, 15, 30) differ by 5, from green.
    int largestChannelDifference (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs (int (a.getRed()) - int (b.getRed())),
                           std::abs (int (a.getGreen()) - int (b.getGreen())),
                           std::abs (int (a.getBlue()) - int (b.getBlue())) });
    }

    // Compares two areas of areaA's size, the second starting at originB. A difference of 8 still
    // counts as equal and 9 does not, so slight noise in the painting is ignored.
    int countDifferingPixels (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b,
                              juce::Point<int> originB)
    {
        int differing = 0;
        for (int y = 0; y < areaA.getHeight(); ++y)
            for (int x = 0; x < areaA.getWidth(); ++x)
                if (largestChannelDifference (a.getPixelAt (areaA.getX() + x, areaA.getY() + y),
                                              b.getPixelAt (originB.x + x, originB.y + y))
                    > 8)
                    ++differing;
        return differing;
    }
}

TEST (Artwork, bothPicturesAreEightBitRgbPngsWithoutAlphaAtTheirExactSizes)
{
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.name);
        // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so the fixed offsets read
        // below lie inside the data. This is an ASSERT because going on with less would read past
        // the end.
        ASSERT_GT (picture.size, 33);

        // Signature, then the IHDR chunk: width, height, bit depth, colour type (2 = RGB).
        const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        EXPECT_EQ (std::memcmp (picture.data, signature, sizeof (signature)), 0);
        // The chunk's name follows the signature and a 4-byte length, hence offset 12; its fields
        // start at 16.
        EXPECT_EQ (std::memcmp (picture.data + 12, "IHDR", 4), 0);
        EXPECT_EQ (readBigEndian (picture.data + 16), std::uint32_t (picture.expectedWidth));
        EXPECT_EQ (readBigEndian (picture.data + 20), std::uint32_t (picture.expectedHeight));
        EXPECT_EQ (static_cast<unsigned char> (picture.data[24]), 8) << "bit depth";
        EXPECT_EQ (static_cast<unsigned char> (picture.data[25]), 2) << "colour type";

        const auto image = decode (picture.data, picture.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), picture.expectedWidth);
        EXPECT_EQ (image.getHeight(), picture.expectedHeight);
        EXPECT_EQ (image.getFormat(), juce::Image::RGB);
        EXPECT_FALSE (image.hasAlphaChannel());
    }
}

TEST (Artwork, theToggleFramesShowThreeDifferentLeversThatTheBareSkinLacks)
{
    const auto face = skin();
    const auto frames = sprite();
    ASSERT_TRUE (face.isValid() && frames.isValid());

    const juce::Rectangle<int> spriteArea (spriteX, spriteY, frameWidth, frameHeight);
    // A lever covers far more than a few stray pixels.
    constexpr int minimumLeverPixels = 150;

    for (int frame = 0; frame < frameCount; ++frame)
    {
        SCOPED_TRACE ("frame " + std::to_string (frame));
        const juce::Rectangle<int> frameArea (0, frame * frameHeight, frameWidth, frameHeight);
        // The frame is compared with the very patch of skin it will cover, so this fails if a
        // lever is painted into the skin itself.
        EXPECT_GT (countDifferingPixels (frames, frameArea, face, spriteArea.getPosition()), minimumLeverPixels);

        // Starting at frame + 1 compares each pair once: 0 with 1, 0 with 2, then 1 with 2.
        for (int other = frame + 1; other < frameCount; ++other)
            EXPECT_GT (countDifferingPixels (frames, frameArea, frames, { 0, other * frameHeight }),
                       minimumLeverPixels)
                << "against frame " << other;
    }
}

TEST (Artwork, everyToggleFrameMeetsTheSkinSeamlesslyAlongItsEdges)
{
    const auto face = skin();
    const auto frames = sprite();
    ASSERT_TRUE (face.isValid() && frames.isValid());

    for (int frame = 0; frame < frameCount; ++frame)
    {
        int mismatches = 0;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x)
            {
                // The outermost ring, one pixel wide, is 280 of a frame's 4960 pixels; the inside
                // is free to differ.
                const bool onEdge = x == 0 || y == 0 || x == frameWidth - 1 || y == frameHeight - 1;
                if (! onEdge)
                    continue;

                const auto inFrame = frames.getPixelAt (x, frame * frameHeight + y);
                const auto onSkin = face.getPixelAt (spriteX + x, spriteY + y);
                // No tolerance here, unlike countDifferingPixels: even a slight step in shade
                // along a straight edge can show as a box around the toggle.
                if (inFrame.getARGB() != onSkin.getARGB())
                {
                    ++mismatches;
                    ADD_FAILURE() << "frame " << frame << " edge pixel (" << x << ", " << y << ") is "
                                  << inFrame.toDisplayString (false) << ", the skin has "
                                  << onSkin.toDisplayString (false);
                }
                // The sixth mismatch in a frame ends the whole test, later frames included, to
                // keep the log short; the failures already added still count.
                if (mismatches > 5)
                    return;
            }
    }
}

// The editor turns only the disc of radius 56 around each knob centre. Whatever of the face shows
// inside that disc around the cap must look the same at every angle, or it visibly swings with the
// knob: the ring between the cap and the cut, averaged over twelve equal sectors, must not vary.
TEST (Artwork, theFaceAroundEachKnobCapLooksTheSameAtEveryAngle)
{
    const auto face = skin();
    ASSERT_TRUE (face.isValid());

    // The ring runs from 48 to 55, one pixel short of the cut.
    constexpr float innerRadius = 48.0f, outerRadius = float (knobRadius) - 1.0f;
    constexpr int sectors = 12;

    for (const int centreX : knobCentresX)
    {
        SCOPED_TRACE ("knob at x " + std::to_string (centreX));
        double sums[sectors][3] = {};
        int counts[sectors] = {};

        for (int y = knobRowY - knobRadius; y < knobRowY + knobRadius; ++y)
            for (int x = centreX - knobRadius; x < centreX + knobRadius; ++x)
            {
                // Adding a half measures from pixel centres, so the offsets run evenly from -55.5
                // to 55.5 and no side of the ring is favoured.
                const auto dx = float (x) + 0.5f - float (centreX);
                const auto dy = float (y) + 0.5f - float (knobRowY);
                const auto radius = std::hypot (dx, dy);
                if (radius < innerRadius || radius > outerRadius)
                    continue;

                // With these arguments the angle is 0 straight up and grows clockwise, as y points
                // down in the image. After the wrap to 0 to 2 pi, a quarter turn to the right
                // begins sector 3 of 12.
                auto angle = std::atan2 (dx, -dy);
                if (angle < 0.0f)
                    angle += juce::MathConstants<float>::twoPi;
                // Rounding can bring the angle up to a full turn, which would give sector 12; the
                // limit keeps the index within the arrays.
                const auto sector = juce::jlimit (0, sectors - 1, int (angle / juce::MathConstants<float>::twoPi * sectors));
                const auto colour = face.getPixelAt (x, y);
                sums[sector][0] += colour.getRed();
                sums[sector][1] += colour.getGreen();
                sums[sector][2] += colour.getBlue();
                ++counts[sector];
            }

        for (int channel = 0; channel < 3; ++channel)
        {
            double lowest = 255.0, highest = 0.0;
            for (int sector = 0; sector < sectors; ++sector)
            {
                // An empty sector would make the mean below a division by zero.
                ASSERT_GT (counts[sector], 0);
                const auto mean = sums[sector][channel] / counts[sector];
                lowest = std::min (lowest, mean);
                highest = std::max (highest, mean);
            }
            // Averaging hides fine grain within a sector but not a broad gradient: sector means
            // between 100 and 102.5 pass, while 100 and 103.5 fail.
            EXPECT_LE (highest - lowest, 3.0) << "channel " << channel;
        }
    }
}
