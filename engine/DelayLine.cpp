#include "engine/DelayLine.h"

#include <algorithm>

namespace tovalin
{

void DelayLines::resize (int32_t minimumLength)
{
    int32_t newLength = 1;
    while (newLength < minimumLength)
        newLength <<= 1;

    // Each ring, its guard copies, and one value more so that every ring
    // starts on a 16-byte boundary.
    const int32_t newStride = newLength + guard + 1;
    buffer.assign (static_cast<size_t> (newStride) * stringCount, 0.0f);
    buffer.shrink_to_fit();
    data = buffer.data();
    length = newLength;
    mask = newLength - 1;
    stride = newStride;
    writeIndex = 0;
}

void DelayLines::release() noexcept
{
    std::vector<float>().swap (buffer);
    data = nullptr;
    length = mask = stride = writeIndex = 0;
}

void DelayLines::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

} // namespace tovalin
