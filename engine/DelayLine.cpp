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

} // namespace tovalin
