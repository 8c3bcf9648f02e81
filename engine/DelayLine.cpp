/*
 * Sizes, frees and zeros the four strings' shared delay rings; resize rounds the length up to a
 * power of two, so that the mask wraps every index.
 */
#include "engine/DelayLine.h"

#include <algorithm>

namespace tovalin
{

void DelayLines::resize (int32_t minimumLength)
{
    // For example, a minimum of 300 gives length 512 and mask 511; a minimum of 0 or 1 gives
    // length 1.
    int32_t newLength = 1;
    while (newLength < minimumLength)
        newLength <<= 1;

    buffer.assign (static_cast<size_t> (newLength + guard) * stringCount, 0.0f);
    buffer.shrink_to_fit();
    data = buffer.data();
    length = newLength;
    mask = newLength - 1;
    writeIndex = 0;
}

void DelayLines::release() noexcept
{
    decltype (buffer)().swap (buffer);
    data = nullptr;
    length = mask = writeIndex = 0;
}

void DelayLines::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

} // namespace tovalin
