// Every component whose state the vector code loads and stores, placed at the
// least aligned address its type allows and stepped on every instruction set
// this build has and this processor runs: it must neither fault nor sound any
// different from the same component at a well-aligned address. Whatever
// alignment a loop relies on has to be promised by the data's type, since
// hosts, tests and the engine itself may put a component anywhere legal.

#include "engine/InstructionSetTests.h"
#include "engine/BodyResonator.h"
#include "engine/BowedStrings.h"
#include "engine/EngineKernels.h"
#include "engine/EngineTestSupport.h"
#include "engine/HalfbandDecimator.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/Modulators.h"
#include "engine/OutputChain.h"
#include "engine/Random.h"
#include "engine/Reverb.h"
#include "engine/StringMaterial.h"
#include "engine/TestSetUp.h"
#include "engine/WoodBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

using namespace tovalin;

namespace
{
// Larger than any alignment the engine asks for, so that an object placed
// alignof (T) past it is aligned to exactly what its type promises.
constexpr std::size_t boundary = 64;

// One T, constructed offset bytes past a 64-byte boundary.
template <typename T>
class Placed
{
public:
    template <typename... Args>
    explicit Placed (std::size_t offset, Args&&... args)
        : storage (::operator new (sizeof (T) + boundary, std::align_val_t { boundary }))
    {
        object = new (static_cast<unsigned char*> (storage) + offset) T (std::forward<Args> (args)...);
    }

    ~Placed()
    {
        object->~T();
        ::operator delete (storage, std::align_val_t { boundary });
    }

    Placed (const Placed&) = delete;
    Placed& operator= (const Placed&) = delete;

    T& operator*() const { return *object; }
    T* operator->() const { return object; }

private:
    void* storage;
    T* object;
};

// Renders with one T at a 64-byte boundary and one alignof (T) past it
// (constructed alike from args) and expects the same bits.
template <typename T, typename Render, typename... Args>
void expectSameBitsAtTheLeastAlignedAddress (Render render, const Args&... args)
{
    static_assert (alignof (T) < boundary, "the test cannot place this type off its alignment");

    Placed<T> aligned (0, args...);
    Placed<T> odd (alignof (T), args...);
    ASSERT_EQ (reinterpret_cast<std::uintptr_t> (&*odd) % (2 * alignof (T)), alignof (T));

    const std::vector<float> expected = render (*aligned);
    const std::vector<float> got = render (*odd);
    ASSERT_EQ (got.size(), expected.size());
    ASSERT_TRUE (std::any_of (expected.begin(), expected.end(), [] (float v) { return v != 0.0f; })) << "nothing sounded";

    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ (test::bitsOf (got[i]), test::bitsOf (expected[i])) << "output " << i << " of " << got.size();
}

// A bowed-like signal that swells and falls back to exact silence, so that
// the resonators ring, flush to zero and rest.
std::vector<float> testSignal (int samples, uint32_t seed)
{
    std::vector<float> x (static_cast<std::size_t> (samples), 0.0f);
    double phase = 0.0;

    for (int n = 0; n < samples / 2; ++n)
    {
        phase += 0.0123 + 0.0004 * std::sin (n * 0.001);
        phase -= std::floor (phase);
        const double swell = std::sin (3.14159 * n / (samples / 2));
        x[static_cast<std::size_t> (n)] = static_cast<float> (swell * (0.3 * (2.0 * phase - 1.0) + 0.02 * nextBipolar (seed)));
    }

    return x;
}

// Block sizes with single samples, odd lengths and the largest block.
const int blockSizes[] = { 1, 7, 64, 3, 256, 97, 8, 5 };

// Feeds x through processBlock (m, out, n, kernels) in blocks of every size above.
template <typename Component>
std::vector<float> renderInBlocks (Component& component, const std::vector<float>& x, const EngineKernels* kernels)
{
    std::vector<float> out (x.size());

    for (std::size_t done = 0, k = 0; done < x.size(); ++k)
    {
        const int n = std::min (blockSizes[k % 8], static_cast<int> (x.size() - done));
        component.processBlock (x.data() + done, out.data() + done, n, kernels);
        done += static_cast<std::size_t> (n);
    }

    return out;
}

class PlacedAnywhereLegal : public test::EachInstructionSet
{
};
} // namespace

TEST_P (PlacedAnywhereLegal, WoodBody)
{
    const auto x = testSignal (48000, 0x1234u);

    expectSameBitsAtTheLeastAlignedAddress<WoodBody> (
        [&] (WoodBody& wood)
        {
            wood.configure (48000.0);
            return renderInBlocks (wood, x, kernels);
        });
}

TEST_P (PlacedAnywhereLegal, MaterialBank)
{
    const auto x = testSignal (44100, 0x2345u);

    for (int material = 0; material < 3; ++material)
    {
        SCOPED_TRACE ("material " + std::to_string (material));
        expectSameBitsAtTheLeastAlignedAddress<MaterialResonanceBank> (
            [&] (MaterialResonanceBank& bank)
            {
                bank.configure (44100.0, 0x00710117u ^ 0x5F1E5EEDu, stringMaterial (material));
                return renderInBlocks (bank, x, kernels);
            });
    }
}

TEST_P (PlacedAnywhereLegal, Body)
{
    const auto x = testSignal (96000, 0x3456u);

    expectSameBitsAtTheLeastAlignedAddress<BodyResonator> (
        [&] (BodyResonator& body)
        {
            body.configure (96000.0, 0x00710117u, stringMaterial (0));
            std::vector<float> out;

            for (const float in : x)
            {
                float left, right;
                body.process (in, left, right, kernels);
                out.insert (out.end(), { left, right, body.bodyFeedback });
            }

            return out;
        });
}

TEST_P (PlacedAnywhereLegal, Decimator)
{
    const auto x = testSignal (96000, 0x4567u);

    expectSameBitsAtTheLeastAlignedAddress<HalfbandDecimator> (
        [&] (HalfbandDecimator& decimator)
        {
            constexpr int room = HalfbandDecimator::historyRoom;
            designHalfbandFir (decimator.taps);
            std::vector<float> first (room + 256), second (room + 256), out;

            for (std::size_t done = 0, k = 0; 2 * done + 1 < x.size(); ++k)
            {
                const int n = std::min (blockSizes[k % 8], static_cast<int> ((x.size() - 2 * done) / 2));

                for (int i = 0; i < n; ++i)
                {
                    first[room + static_cast<std::size_t> (i)] = x[2 * (done + static_cast<std::size_t> (i))];
                    second[room + static_cast<std::size_t> (i)] = x[2 * (done + static_cast<std::size_t> (i)) + 1];
                }

                float block[256];
                if (kernels->decimate != nullptr)
                    kernels->decimate (decimator, first.data() + room, second.data() + room, block, n);
                else
                    decimator.processBlock (first.data() + room, second.data() + room, block, n);

                out.insert (out.end(), block, block + n);
                done += static_cast<std::size_t> (n);
            }

            return out;
        });
}

// The four strings bowed, plucked and left to ring, their waveguides and the
// inputs handed to them lying in the placed object.
TEST_P (PlacedAnywhereLegal, Strings)
{
    expectSameBitsAtTheLeastAlignedAddress<BowedStrings> (
        [&] (BowedStrings& strings)
        {
            strings.prepare (96000.0);
            strings.tune (440.0f);
            auto& w = TestSetUp::of (strings).waveguides;
            auto& in = TestSetUp::of (strings).inputs;
            uint32_t random = 0x2545F491u;
            std::vector<float> out;

            for (int i = 0; i < stringCount; ++i)
                w.setFrequency (i, w.tunedOpenFrequency[i] * (1.0f + 0.3f * static_cast<float> (i)), i == 3 ? 100.0f : 0.0f);

            for (int n = 0; n < 24000; ++n)
            {
                const bool bowing = n < 12000;

                for (int i = 0; i < stringCount; ++i)
                {
                    in.force[i] = bowing && i % 2 == 0 ? 0.4f : 0.0f;
                    in.bowVelocity[i] = bowing && i % 2 == 0 ? 0.1f + 0.1f * nextUniform (random) : 0.0f;
                    in.blend[i] = i == 2 ? 0.35f : 0.0f;
                    in.idealSticking[i] = nextUniform (random) < 0.7f ? -1 : 0;
                    in.graininess[i] = 0.02f;
                    in.bodyInput[i] = bowing ? 0.002f * (nextUniform (random) - 0.5f) : 0.0f;
                }

                if (n == 3000)
                    w.pluckInput[1] = 0.5f;

                w.process (in, kernels);
                out.insert (out.end(), std::begin (w.bridgeWave), std::end (w.bridgeWave));
                out.push_back (w.silent() ? 1.0f : 0.0f);
                out.push_back (StringWaveguides::leavesSilent (in) ? 1.0f : 0.0f);
            }

            strings.release();
            return out;
        });
}

// The base-rate chain after the decimation: the material bank, the wood
// body, the EQ and the room, all inside the one placed object.
TEST_P (PlacedAnywhereLegal, OutputChain)
{
    const auto x = testSignal (48000, 0x5678u);

    expectSameBitsAtTheLeastAlignedAddress<OutputChain> (
        [&] (OutputChain& chain)
        {
            chain.prepare (48000.0);
            MaterialResonanceBank bank;
            bank.configure (48000.0, 0x00710117u ^ 0x5F1E5EEDu, stringMaterial (1));
            chain.useMaterialBank (bank);
            chain.reset();
            chain.setVolume (0.0f, true);
            chain.setEq (3.0f, -2.0f);
            chain.setRoom (0.7f);

            std::vector<float> left (x), right (x), brightness (Reverb::blockCapacity, 1.2f);
            const OutputChain::Stages stages { true, true, 0.3f };

            for (std::size_t done = 0, k = 0; done < x.size(); ++k)
            {
                const int n = std::min (blockSizes[k % 8], static_cast<int> (x.size() - done));
                chain.processBlock (left.data() + done, right.data() + done, n, brightness.data(), stages, kernels);
                done += static_cast<std::size_t> (n);
            }

            left.insert (left.end(), right.begin(), right.end());
            return left;
        });
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, PlacedAnywhereLegal,
                          ::testing::Values (InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2),
                          test::instructionSetTestName);

// The room and the modulators step their lanes with vector code of their own,
// whatever the instruction set.
TEST (PlacedAnywhereLegal, Room)
{
    const auto x = testSignal (48000, 0x6789u);

    expectSameBitsAtTheLeastAlignedAddress<Reverb> (
        [&] (Reverb& room)
        {
            room.setParameters (1.4f, 2.5f, 0.4f);
            std::vector<float> left (x), right (x);

            for (std::size_t done = 0, k = 0; done < x.size(); ++k)
            {
                const int n = std::min (blockSizes[k % 8], static_cast<int> (x.size() - done));
                room.processBlock (left.data() + done, right.data() + done, n, 0.5f);
                done += static_cast<std::size_t> (n);
            }

            for (std::size_t i = 0; i < 2000; ++i)
                room.processSample (left[i], right[i], 0.5f);

            left.insert (left.end(), right.begin(), right.end());
            return left;
        },
        48000.0f);
}

TEST (PlacedAnywhereLegal, Modulators)
{
    expectSameBitsAtTheLeastAlignedAddress<Modulators> (
        [] (Modulators& modulators)
        {
            modulators.prepare (96000.0);
            uint32_t noteRandom = 0x9E3779B9u;
            std::vector<float> out;

            for (int n = 0; n < 20000; ++n)
            {
                const auto sample = modulators.step (n % 3 != 0, noteRandom);
                out.insert (out.end(), std::begin (sample.value), std::end (sample.value));
                out.push_back (sample.white);
            }

            return out;
        });
}
