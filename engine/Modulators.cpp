#include "engine/Modulators.h"

#include <initializer_list>

namespace tovalin
{

void Modulators::prepare (double internalRate) noexcept
{
    bowDrift.configure (0.8, internalRate);
    bowSpeedSlow.configure (0.8, internalRate);
    pitchSlow.configure (0.8, internalRate);
    vibratoRate.configure (0.8, internalRate);
    bowSpeedFast.configure (8.0, internalRate);
    bowForce.configure (8.0, internalRate);
    pitchFast.configure (8.0, internalRate);
    vibratoDepth.configure (0.5, internalRate);
}

void Modulators::reset() noexcept
{
    for (auto* modulator : { &bowDrift, &bowSpeedSlow, &bowSpeedFast, &bowForce, &pitchSlow, &pitchFast,
                             &vibratoRate, &vibratoDepth })
        modulator->clear();
}

} // namespace tovalin
