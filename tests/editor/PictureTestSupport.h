#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin::test
{

// A component as it draws itself (with its children) into an image, at the
// given scale; the area is in the component's own coordinates.
inline juce::Image drawComponent (juce::Component& component, juce::Rectangle<int> area, float scale = 1.0f)
{
    return component.createComponentSnapshot (area, true, scale).convertedToFormat (juce::Image::ARGB);
}

inline juce::Image drawComponent (juce::Component& component)
{
    return drawComponent (component, component.getLocalBounds());
}

// How far a drawn picture may stray from its reference: how many pixels may
// differ at all, and by how much at most in any one channel (0 to 255).
struct PictureTolerance
{
    int differingPixels = 0;
    int channelDifference = 0;
};

struct PictureDifference
{
    int differingPixels = 0;
    int largestChannelDifference = 0;
    juce::Rectangle<int> area; // the bounds of the differing pixels
    juce::Image picture;       // when any differ: the differing pixels in red over a dimmed reference
};

// Compares two pictures of the same size pixel by pixel (alpha included).
inline PictureDifference differenceBetween (const juce::Image& reference, const juce::Image& drawn)
{
    jassert (reference.getBounds() == drawn.getBounds());
    const auto a = reference.convertedToFormat (juce::Image::ARGB), b = drawn.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);

    PictureDifference result;
    int left = b.getWidth(), top = b.getHeight(), right = 0, bottom = 0;

    for (int y = 0; y < b.getHeight(); ++y)
    {
        for (int x = 0; x < b.getWidth(); ++x)
        {
            const auto p = first.getPixelColour (x, y), q = second.getPixelColour (x, y);

            if (p == q)
                continue;

            const int channel = juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                            std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
            ++result.differingPixels;
            result.largestChannelDifference = juce::jmax (result.largestChannelDifference, channel);
            left = juce::jmin (left, x);
            top = juce::jmin (top, y);
            right = juce::jmax (right, x + 1);
            bottom = juce::jmax (bottom, y + 1);
        }
    }

    if (result.differingPixels == 0)
        return result;

    result.area = juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);

    result.picture = juce::Image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);

    for (int y = 0; y < b.getHeight(); ++y)
    {
        for (int x = 0; x < b.getWidth(); ++x)
        {
            const auto p = first.getPixelColour (x, y), q = second.getPixelColour (x, y);
            const int channel = juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                            std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
            const auto grey = (juce::uint8) (p.getPerceivedBrightness() * 64.0f);

            result.picture.setPixelAt (x, y, channel == 0 ? juce::Colour (grey, grey, grey)
                                                          : juce::Colour ((juce::uint8) juce::jmin (255, 128 + channel), 0, 0));
        }
    }

    return result;
}

// Writes a PNG file, without the alpha channel when the picture is opaque.
inline bool writePicture (const juce::Image& picture, const juce::File& file)
{
    bool opaque = true;
    for (int y = 0; y < picture.getHeight() && opaque; ++y)
        for (int x = 0; x < picture.getWidth() && opaque; ++x)
            opaque = picture.getPixelAt (x, y).isOpaque();

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk()
           && juce::PNGImageFormat().writeImageToStream (opaque ? picture.convertedToFormat (juce::Image::RGB) : picture,
                                                         out);
}

// Where the pictures of a failed comparison go: the test's output folder.
inline juce::File pictureOutputFolder()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("editor-pictures");
}

inline bool isRefreshingReferencePictures()
{
    return juce::SystemStats::getEnvironmentVariable ("QUILLMERE_REFRESH_EDITOR_PICTURES", {}) == "1";
}

// Compares a drawn picture with the reference picture "<name>.png" in the
// given folder. When they differ beyond the tolerance, the drawn picture and
// a difference picture are written into the output folder and named in the
// failure. With QUILLMERE_REFRESH_EDITOR_PICTURES=1 in the environment the
// drawn picture becomes the new reference instead.
inline ::testing::AssertionResult matchesReferencePicture (const juce::Image& drawn, const juce::File& referenceFolder,
                                                           const juce::String& name, PictureTolerance tolerance)
{
    const auto referenceFile = referenceFolder.getChildFile (name + ".png");
    const auto drawnARGB = drawn.convertedToFormat (juce::Image::ARGB);

    if (isRefreshingReferencePictures())
    {
        if (! writePicture (drawnARGB, referenceFile))
            return ::testing::AssertionFailure() << "could not write " << referenceFile.getFullPathName();

        std::printf ("refreshed %s\n", referenceFile.getFullPathName().toRawUTF8());
        return ::testing::AssertionSuccess();
    }

    const auto drawnFile = pictureOutputFolder().getChildFile (name + ".png");
    const auto differenceFile = pictureOutputFolder().getChildFile (name + "-difference.png");
    drawnFile.deleteFile();
    differenceFile.deleteFile();

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);

    if (! reference.isValid())
    {
        writePicture (drawnARGB, drawnFile);
        return ::testing::AssertionFailure() << "no reference picture " << referenceFile.getFullPathName()
                                             << "; drawn: " << drawnFile.getFullPathName();
    }

    if (reference.getBounds() != drawn.getBounds())
    {
        writePicture (drawnARGB, drawnFile);
        return ::testing::AssertionFailure() << name << " is drawn " << drawn.getWidth() << " x " << drawn.getHeight()
                                             << ", its reference is " << reference.getWidth() << " x "
                                             << reference.getHeight() << "; drawn: " << drawnFile.getFullPathName();
    }

    const auto difference = differenceBetween (reference.convertedToFormat (juce::Image::ARGB), drawnARGB);

    if (difference.differingPixels <= tolerance.differingPixels
        && difference.largestChannelDifference <= tolerance.channelDifference)
        return ::testing::AssertionSuccess();

    writePicture (drawnARGB, drawnFile);
    writePicture (difference.picture, differenceFile);

    const auto& area = difference.area;
    return ::testing::AssertionFailure()
           << name << ": " << difference.differingPixels << " pixels differ from the reference (allowed "
           << tolerance.differingPixels << "), by up to " << difference.largestChannelDifference << " (allowed "
           << tolerance.channelDifference << "), within (" << area.getX() << ", " << area.getY() << ", "
           << area.getWidth() << ", " << area.getHeight() << ")"
           << "\n  reference:  " << referenceFile.getFullPathName()
           << "\n  drawn:      " << drawnFile.getFullPathName()
           << "\n  difference: " << differenceFile.getFullPathName();
}

} // namespace tovalin::test
