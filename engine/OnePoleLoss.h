#pragma once

#include "engine/Lanes.h"
#include "engine/StringTable.h"

namespace tovalin
{

// One reflection loss of the waveguide for each of the four strings (lane i
// is string i): y = (1 - pole) x + pole y1, output gain x y.
struct OnePoleLosses
{
    alignas (16) float pole[stringCount] = {};
    alignas (16) float gain[stringCount] = { 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) float state[stringCount] = {};

    // One step of every string's loss (states below 1e-15 stored as 0);
    // returns every string's output.
    template <class Kit>
    QUILLMERE_LANE typename Kit::Float4 stepLanes (typename Kit::Float4 x) noexcept
    {
        using Float4 = typename Kit::Float4;
        const Float4 next = smoothed (Float4::load (pole), x, Float4::load (state));
        next.store (state);
        return Float4::load (gain) * next;
    }

    // The same where only the strings in `active` keep their new state.
    template <class Kit>
    QUILLMERE_LANE typename Kit::Float4 stepLanes (typename Kit::Float4 x, typename Kit::Mask4 active) noexcept
    {
        using Float4 = typename Kit::Float4;
        const Float4 old = Float4::load (state);
        const Float4 next = smoothed (Float4::load (pole), x, old);
        choose (active, next, old).store (state);
        return Float4::load (gain) * next;
    }

    // String i alone.
    float process (int i, float x) noexcept
    {
        using Kit = lanes::Portable;
        return stepLanes<Kit> (Kit::Float4::splat (x), Kit::Mask4::only (i)).lane (i);
    }

private:
    template <typename Lanes>
    QUILLMERE_LANE static Lanes smoothed (Lanes p, Lanes x, Lanes y1) noexcept
    {
        return flushTiny ((1.0f - p) * x + p * y1);
    }
};

} // namespace tovalin
