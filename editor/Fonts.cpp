#include "editor/Fonts.h"

#include "QuillmereBinaryData.h"

namespace tovalin
{

std::shared_ptr<Faces> getFaces()
{
    static juce::SpinLock lock;
    static std::weak_ptr<Faces> cache;

    const juce::SpinLock::ScopedLockType hold (lock);

    if (auto alive = cache.lock())
        return alive;

    // Built completely before it is published: should anything throw part-way,
    // the faces made so far are released with the unfinished record.
    auto faces = std::make_shared<Faces>();
    faces->face[0] = juce::Typeface::createSystemTypefaceFor (QuillmereBinaryData::InterLight_otf,
                                                             QuillmereBinaryData::InterLight_otfSize);
    faces->face[1] = juce::Typeface::createSystemTypefaceFor (QuillmereBinaryData::InterRegular_otf,
                                                             QuillmereBinaryData::InterRegular_otfSize);
    faces->face[2] = juce::Typeface::createSystemTypefaceFor (QuillmereBinaryData::InterSemiBold_otf,
                                                             QuillmereBinaryData::InterSemiBold_otfSize);
    faces->face[3] = juce::Typeface::createSystemTypefaceFor (QuillmereBinaryData::InterBold_otf,
                                                             QuillmereBinaryData::InterBold_otfSize);
    cache = faces;
    return faces;
}

juce::Font font (float height, int weight)
{
    const auto faces = getFaces();
    const auto& face = faces->face[juce::jlimit (0, 3, weight)];

    // A face that could not be made falls back to the default sans-serif
    // rather than failing.
    if (face == nullptr)
        return juce::Font (height);

    return juce::Font (face).withHeight (height);
}

void releaseFaces (std::shared_ptr<Faces>* holder)
{
    delete holder;
}

} // namespace tovalin
