#include "engine/ViolinEngine.h"

namespace tovalin
{
void sortHeldNotesAscending (int32_t*, int, const HeldNote*) noexcept {}
void sortHeldNotesDescending (int32_t*, int, const HeldNote*) noexcept {}
void ViolinEngine::handleMidi (const uint8_t*, int, bool, LiveState&) noexcept {}
int32_t ViolinEngine::findHeldNote (int32_t, int32_t) const noexcept { return -1; }
void ViolinEngine::setNoteTimbre (int32_t, float) noexcept {}
} // namespace tovalin
