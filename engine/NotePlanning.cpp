#include "engine/ViolinEngine.h"

namespace tovalin
{
bool noteFitsString (int32_t note, int32_t stringIndex) noexcept
{
    return stringIndex >= 0 && stringIndex < 4 && note >= openNote[stringIndex] && note < openNote[stringIndex] + 20;
}
void ViolinEngine::planNoteOnString (HeldNote&, bool) noexcept {}
void ViolinEngine::startBowStroke (bool) noexcept {}
} // namespace tovalin
