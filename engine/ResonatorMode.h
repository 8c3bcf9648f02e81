#pragma once

#include <cmath>

namespace tovalin
{

// Stores a two-pole mode's new output y as its history: y2 takes the previous
// y1, y1 takes y, and an output below 1e-15 in magnitude is stored as 0.
//
// Zeroing y1 alone at a slow zero crossing of a low, sharp mode leaves a pair
// (y1, y2) that describes a steeper swing: the flush itself kicks the mode, and
// the kicks can keep it ringing at about 1e-13 for ever, so the output never
// reaches exact silence. When the previous output was also below 1e-13, the
// mode is therefore put to rest entirely. A mode loud enough to change more
// than 1e-13 per sample (above about -220 dB) is never affected by this.
inline void storeModeOutput (float y, float& y1, float& y2) noexcept
{
    const float previous = y1;
    const bool tiny = std::fabs (y) < 1.0e-15f;
    y1 = tiny ? 0.0f : y;
    y2 = tiny && std::fabs (previous) < 1.0e-13f ? 0.0f : previous;
}

} // namespace tovalin
