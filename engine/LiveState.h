#pragma once

#include <atomic>
#include <cstdint>

namespace tovalin
{

// What the audio thread publishes for the editor. Every field is a lock-free
// atomic of at most one machine word, read on its own by the editor's timers.
struct LiveState
{
    std::atomic<uint64_t> heldNoteBits[2] { { 0 }, { 0 } }; // bit n % 64 of word n / 64 while note n is held
    std::atomic<int32_t> noteEventCounter { 0 };
    std::atomic<float> stringLevels[4] { { 0.0f }, { 0.0f }, { 0.0f }, { 0.0f } }; // G, D, A, E
    std::atomic<int32_t> activeString { -1 };
    std::atomic<int32_t> lastNote { -1 };
    std::atomic<float> bowDirection { -1.0f }; // above 0: up bow
    std::atomic<float> wheelValues[2] { { 0.0f }, { 0.0f } }; // mod wheel 0..1, pitch bend -1..1

    static_assert (std::atomic<uint64_t>::is_always_lock_free, "live state must be lock-free");
    static_assert (std::atomic<float>::is_always_lock_free, "live state must be lock-free");
    static_assert (std::atomic<int32_t>::is_always_lock_free, "live state must be lock-free");
};

} // namespace tovalin
