#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tovalin
{

// The four embedded Inter faces, indexed by weight: 0 Light, 1 Regular,
// 2 SemiBold, 3 Bold.
struct Faces
{
    juce::Typeface::Ptr face[4];
};

// The process-wide faces, built from the embedded font files when none are
// alive. Every open editor holds one reference, so two plug-in instances in a
// host share one set, and the last editor to close frees it.
std::shared_ptr<Faces> getFaces();

// The face of the given weight (0 to 3) at the given height in pixels.
juce::Font font (float height, int weight);

// Drops an editor's reference (kept in a heap holder) and frees the holder;
// a null holder is ignored.
void releaseFaces (std::shared_ptr<Faces>* holder);

} // namespace tovalin
