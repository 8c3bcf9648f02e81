#pragma once

#include <cstdint>
#include <cstring>

namespace tovalin
{

// The last argument and result of a costly function of one float whose
// argument often stays the same from one sample to the next (a settled
// envelope, an unmoved control). Arguments are compared bit for bit, so a
// cached result is exactly what the function returns for that argument.
struct FunctionCache
{
    uint32_t argumentBits = 0;
    float result = 0.0f;
    bool known = false;

    template <typename Function>
    float get (float argument, Function&& function) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &argument, sizeof (bits));

        if (! known || bits != argumentBits)
        {
            result = function (argument);
            argumentBits = bits;
            known = true;
        }

        return result;
    }
};

} // namespace tovalin
