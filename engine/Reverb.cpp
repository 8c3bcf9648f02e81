#include "engine/Reverb.h"

namespace tovalin
{
Reverb::Reverb (float rate) : sampleRate (rate) {}
void Reverb::setParameters (float, float, float) noexcept {}
void Reverb::processSample (float&, float&, float) noexcept {}
void Reverb::clear() noexcept {}
float readCubicInterpolated (const Reverb::Line&, float) noexcept { return 0.0f; }
} // namespace tovalin
