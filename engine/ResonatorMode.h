#pragma once

#include <cmath>

#include "engine/Simd.h"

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

#if QUILLMERE_SSE2
// storeModeOutput on four modes at once (y1 and y2 point at their histories);
// returns the stored outputs.
inline __m128 storeFourModeOutputs (__m128 y, __m128 previous, float* y1, float* y2) noexcept
{
    const __m128 signMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const __m128 tiny = _mm_cmplt_ps (_mm_and_ps (y, signMask), _mm_set1_ps (1.0e-15f));
    const __m128 rest = _mm_and_ps (tiny, _mm_cmplt_ps (_mm_and_ps (previous, signMask), _mm_set1_ps (1.0e-13f)));
    const __m128 stored = _mm_andnot_ps (tiny, y);
    _mm_storeu_ps (y1, stored);
    _mm_storeu_ps (y2, _mm_andnot_ps (rest, previous));
    return stored;
}
#endif

} // namespace tovalin
