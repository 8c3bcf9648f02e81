#include "engine/DelayLine.h"

#include <algorithm>

namespace tovalin
{

void DelayLine::resize (int32_t minimumLength)
{
    int32_t length = 1;
    while (length < minimumLength)
        length <<= 1;

    buffer.assign (static_cast<size_t> (length), 0.0f);
    buffer.shrink_to_fit();
    mask = length - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

float DelayLine::readLagrange3 (float delay) const noexcept
{
    // The point lies x samples beyond the tap i behind the next write; the
    // four taps sit at -1, 0, 1 and 2 relative to that tap.
    const float e = delay - 1.0f;
    const int32_t i = static_cast<int32_t> (e);
    const float x = e - static_cast<float> (i);
    const int32_t base = writeIndex - i;

    const float* b = buffer.data();
    const float newer = b[(base + 1) & mask];
    const float tap = b[base & mask];
    const float older = b[(base - 1) & mask];
    const float oldest = b[(base - 2) & mask];

    const float xp1 = x + 1.0f;
    const float xm1 = x - 1.0f;
    const float xm2 = x - 2.0f;

    return xp1 * xm1 * xm2 / 2.0f * tap
         - x * xm1 * xm2 / 6.0f * newer
         - x * xp1 * xm2 / 2.0f * older
         + x * xp1 * xm1 / 6.0f * oldest;
}

} // namespace tovalin
