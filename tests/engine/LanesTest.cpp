// The lane kits against one float at a time: every lane of every operation
// gives what the scalar arithmetic gives for that element, bit for bit, on
// the values where instructions and C++ part ways if written carelessly:
// signed zeros, infinities, NaN, denormals and the flush boundary. (The AVX2
// kit, which lives in its own translation unit, is held to the same through
// the kernels it runs: EngineKernelsTest, StringWaveguidesTest.)

#include "engine/EngineTestSupport.h"
#include "engine/Lanes.h"
#include "engine/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace tovalin;
using test::bitsOf;

namespace
{
const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// Signed zeros, values either side of the flush boundary (9.9e-16 and 1.1e-15), denormals
// (±1e-40), values whose sums or products overflow to infinity (3e38 + 3e38, 1e30 × 1e30),
// infinities, NaN of both signs and inexact fractions such as one third.
const std::vector<float> specials = { 0.0f,      -0.0f,          1.0f,     -1.0f,   0.5f,     2.5f,     -7.25f,
                                      1.0e-15f,  -1.0e-15f,      9.9e-16f, 1.1e-15f, 1.0e-13f, -2.0e-13f, 1.0e-40f,
                                      -1.0e-40f, 3.0e38f,        -3.0e38f, 1.0e30f, inf,      -inf,     nan,
                                      -nan,      1.0f / 3.0f,    1.0e-6f };

// Every pair of special values, four pairs at a time (the last group padded
// with the first values).
struct Quad
{
    float a[4], b[4];
};

// With the 24 values above there are 576 ordered pairs, exactly 144 quads, so the wrap of the
// index below pads nothing until the list changes length.
std::vector<Quad> pairsInQuads()
{
    std::vector<Quad> quads;
    std::vector<std::pair<float, float>> pairs;
    for (float a : specials)
        for (float b : specials)
            pairs.emplace_back (a, b);

    for (std::size_t i = 0; i < pairs.size(); i += 4)
    {
        Quad q;
        for (std::size_t k = 0; k < 4; ++k)
        {
            const auto& p = pairs[(i + k) % pairs.size()];
            q.a[k] = p.first;
            q.b[k] = p.second;
        }
        quads.push_back (q);
    }

    return quads;
}

// The same bits, or both NaN (whose sign and payload the instructions and
// the compiler may choose as they like).
::testing::AssertionResult sameFloat (float actual, float expected)
{
    // Any NaN matches any NaN; everything else must match bit for bit, so +0 and -0 differ here
    // although they compare equal.
    if (std::isnan (actual) && std::isnan (expected))
        return ::testing::AssertionSuccess();
    if (bitsOf (actual) == bitsOf (expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " (bits " << bitsOf (actual) << ") instead of " << expected << " (bits "
                                         << bitsOf (expected) << ")";
}

template <typename Kit>
class LaneKit : public ::testing::Test
{
protected:
    using Float4 = typename Kit::Float4;
    using Mask4 = typename Kit::Mask4;
    using Float8 = typename Kit::Float8;
    using Bits4 = typename Kit::Bits4;
    using Int4 = typename Kit::Int4;

    // Copies through a 16-byte aligned buffer, as store does, so that Float4::load and store
    // always meet an aligned address whatever the caller's array.
    static Float4 load (const float (&values)[4])
    {
        alignas (16) float aligned[4];
        std::copy (values, values + 4, aligned);
        return Float4::load (aligned);
    }

    static void store (Float4 v, float (&out)[4])
    {
        alignas (16) float aligned[4];
        v.store (aligned);
        std::copy (aligned, aligned + 4, out);
    }

    // A mask lane must be all ones or all zeros; anything else fails here before it is read as a
    // bool.
    static void store (Mask4 m, bool (&out)[4])
    {
        alignas (16) int32_t bits[4];
        m.store (bits);
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_TRUE (bits[k] == 0 || bits[k] == -1) << "a mask lane with some bits set";
            out[k] = bits[k] != 0;
        }
    }
};

using Kits = ::testing::Types<lanes::Portable, lanes::Native>;
// Every typed test below runs once with each kit in Kits, each through the same fixture helpers.
TYPED_TEST_SUITE (LaneKit, Kits);
} // namespace

// Each lane's result is compared with the same operation on one float, so a kit must round,
// overflow and produce infinities exactly as scalar float code does; 3e38 + 3e38, for example,
// must give infinity in that lane.
TYPED_TEST (LaneKit, ArithmeticRoundsAsOneFloatDoes)
{
    using Float4 = typename TestFixture::Float4;

    for (const auto& q : pairsInQuads())
    {
        const Float4 a = TestFixture::load (q.a), b = TestFixture::load (q.b);
        float sum[4], difference[4], product[4], quotient[4], root[4], scaled[4], offset[4], fromOne[4];
        TestFixture::store (a + b, sum);
        TestFixture::store (a - b, difference);
        TestFixture::store (a * b, product);
        TestFixture::store (a / b, quotient);
        // The square root of a negative value gives NaN in both, which sameFloat accepts whatever
        // its sign.
        TestFixture::store (squareRoot (a), root);
        // The mixed forms, with a scalar on either side, are checked as well as vector with
        // vector.
        TestFixture::store (2.5f * a, scaled);
        TestFixture::store (a - 1.0f, offset);
        TestFixture::store (1.0f - a, fromOne);

        for (int k = 0; k < 4; ++k)
        {
            const float x = q.a[k], y = q.b[k];
            SCOPED_TRACE (::testing::Message() << x << " and " << y);
            EXPECT_TRUE (sameFloat (sum[k], x + y));
            EXPECT_TRUE (sameFloat (difference[k], x - y));
            EXPECT_TRUE (sameFloat (product[k], x * y));
            EXPECT_TRUE (sameFloat (quotient[k], x / y));
            EXPECT_TRUE (sameFloat (root[k], std::sqrt (x)));
            EXPECT_TRUE (sameFloat (scaled[k], 2.5f * x));
            EXPECT_TRUE (sameFloat (offset[k], x - 1.0f));
            EXPECT_TRUE (sameFloat (fromOne[k], 1.0f - x));
        }
    }
}

// Choosing an operand (max, min, a mask's choice) or a sign never rounds, so
// these agree bit for bit, NaN and signed zeros included.
TYPED_TEST (LaneKit, SelectionsAndSignsKeepTheScalarBits)
{
    using Float4 = typename TestFixture::Float4;

    for (const auto& q : pairsInQuads())
    {
        const Float4 a = TestFixture::load (q.a), b = TestFixture::load (q.b);
        float maxima[4], minima[4], flushed[4], negated[4], magnitudes[4], chosen[4], kept[4], cleared[4];
        bool less[4], lessOrEqual[4], greater[4], greaterOrEqual[4], equal[4], unequal[4];
        // std::max (x, y) returns y only when x < y, so stdMax must keep its first operand on ties
        // and NaN: max (-0, +0) is -0 and max (1, NaN) is 1, while std::min (+0, -0) is +0.
        TestFixture::store (stdMax (a, b), maxima);
        TestFixture::store (stdMin (a, b), minima);
        TestFixture::store (flushTiny (a), flushed);
        TestFixture::store (-a, negated);
        TestFixture::store (magnitude (a), magnitudes);
        // choose takes its second argument where the mask is set and its third elsewhere;
        // zeroUnless keeps a where the mask is set, and zeroWhere clears a there.
        TestFixture::store (choose (a < b, a, b), chosen);
        TestFixture::store (zeroUnless (a >= b, a), kept);
        TestFixture::store (zeroWhere (a != b, a), cleared);
        // Any comparison with a NaN lane is false except !=, which is true, as in scalar C++.
        TestFixture::store (a < b, less);
        TestFixture::store (a <= b, lessOrEqual);
        TestFixture::store (a > b, greater);
        TestFixture::store (a >= b, greaterOrEqual);
        TestFixture::store (a == b, equal);
        TestFixture::store (a != b, unequal);

        for (int k = 0; k < 4; ++k)
        {
            const float x = q.a[k], y = q.b[k];
            SCOPED_TRACE (::testing::Message() << x << " and " << y);
            EXPECT_EQ (bitsOf (maxima[k]), bitsOf (std::max (x, y)));
            EXPECT_EQ (bitsOf (minima[k]), bitsOf (std::min (x, y)));
            EXPECT_EQ (bitsOf (flushed[k]), bitsOf (tovalin::flushTiny (x)));
            EXPECT_EQ (bitsOf (negated[k]), bitsOf (-x));
            EXPECT_EQ (bitsOf (magnitudes[k]), bitsOf (std::fabs (x)));
            EXPECT_EQ (bitsOf (chosen[k]), bitsOf (x < y ? x : y));
            EXPECT_EQ (bitsOf (kept[k]), bitsOf (x >= y ? x : 0.0f));
            EXPECT_EQ (bitsOf (cleared[k]), bitsOf (x != y ? 0.0f : x));
            EXPECT_EQ (less[k], x < y);
            EXPECT_EQ (lessOrEqual[k], x <= y);
            EXPECT_EQ (greater[k], x > y);
            EXPECT_EQ (greaterOrEqual[k], x >= y);
            EXPECT_EQ (equal[k], x == y);
            EXPECT_EQ (unequal[k], x != y);
        }
    }
}

TYPED_TEST (LaneKit, MasksCombineLaneByLane)
{
    using Mask4 = typename TestFixture::Mask4;

    // Every pair of four-lane masks.
    for (int p = 0; p < 16; ++p)
        for (int r = 0; r < 16; ++r)
        {
            alignas (16) int32_t pBits[4], rBits[4];
            for (int k = 0; k < 4; ++k)
            {
                // Bit k of p and of r decides lane k, so the 256 pairs cover every combination of
                // set and clear lanes; a set lane is -1, all bits on.
                pBits[k] = (p >> k) & 1 ? -1 : 0;
                rBits[k] = (r >> k) & 1 ? -1 : 0;
            }

            const Mask4 a = Mask4::load (pBits), b = Mask4::load (rBits);
            bool all[4], any[4], only[4], picked[4];
            TestFixture::store (both (a, b), all);
            TestFixture::store (either (a, b), any);
            TestFixture::store (butNot (a, b), only);
            // Choosing between the all-set and the empty mask by r must give back r itself.
            TestFixture::store (choose (Mask4::load (rBits), Mask4::all(), Mask4::none()), picked);

            for (int k = 0; k < 4; ++k)
            {
                const bool x = pBits[k] != 0, y = rBits[k] != 0;
                EXPECT_EQ (all[k], x && y) << p << ", " << r;
                EXPECT_EQ (any[k], x || y) << p << ", " << r;
                EXPECT_EQ (only[k], x && ! y) << p << ", " << r;
                EXPECT_EQ (picked[k], y) << p << ", " << r;
            }

            // anyLane is true for every pattern but 0, and everyLane only for 15, all four bits
            // set.
            EXPECT_EQ (anyLane (a), p != 0);
            EXPECT_EQ (everyLane (a), p == 15);
        }
}

TYPED_TEST (LaneKit, RandomLanesDrawWhatTheScalarGeneratorDraws)
{
    using Bits4 = typename TestFixture::Bits4;
    using Float4 = typename TestFixture::Float4;

    uint32_t generator = 0x2545F491u;
    for (int i = 0; i < 20000; ++i)
    {
        // Two lanes draw fresh random states; lane 2 holds the all-ones state, and lane 3 holds
        // zero on the first pass and a random state after.
        alignas (16) uint32_t states[4] = { xorshift32 (generator), xorshift32 (generator), 0xFFFFFFFFu, i == 0 ? 0u : xorshift32 (generator) };
        const uint32_t before[4] = { states[0], states[1], states[2], states[3] };

        // The stepped states overwrite states, while before keeps the old ones so that each lane
        // can be replayed with the scalar xorshift32.
        const Bits4 drawn = xorshift (Bits4::load (states));
        drawn.store (states);
        float bipolar[4];
        TestFixture::store (bipolarFrom (drawn), bipolar);

        for (int k = 0; k < 4; ++k)
        {
            uint32_t expected = before[k];
            xorshift32 (expected);
            ASSERT_EQ (states[k], expected) << before[k];
            // The float drawn from each lane must have the bits that the scalar bipolarFrom gives
            // for the same state.
            ASSERT_EQ (bitsOf (bipolar[k]), bitsOf (tovalin::bipolarFrom (expected))) << expected;
        }

        // The draws of the lanes in a mask, the old states elsewhere.
        alignas (16) int32_t maskBits[4] = { -1, 0, i % 2 == 0 ? -1 : 0, 0 };
        alignas (16) uint32_t kept[4];
        choose (TestFixture::Mask4::load (maskBits), drawn, Bits4::values (before[0], before[1], before[2], before[3])).store (kept);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ (kept[k], maskBits[k] != 0 ? states[k] : before[k]);
    }

    // Zeros of either sign count as zero bits; anything else does not.
    const float zeros[4] = { 0.0f, -0.0f, 0.0f, -0.0f };
    const float one[4] = { 0.0f, -0.0f, 1.0e-40f, 0.0f };
    alignas (16) float z[4], o[4];
    std::copy (zeros, zeros + 4, z);
    std::copy (one, one + 4, o);
    // -0 has only its sign bit, so noBitSetButSigns is true for zeros of either sign, while a
    // denormal such as 1e-40 sets low bits; noBitSet counts the sign, so one -0 lane makes it
    // false.
    EXPECT_TRUE (noBitSetButSigns (Bits4::loadBitsOf (z)));
    EXPECT_FALSE (noBitSetButSigns (Bits4::loadBitsOf (z) | Bits4::loadBitsOf (o)));
    EXPECT_FALSE (noBitSet (TestFixture::load (zeros)));
    EXPECT_TRUE (noBitSet (orBits (Float4::zero(), Float4::zero())));
    EXPECT_FALSE (noBitSet (orBits (Float4::zero(), TestFixture::load (one))));
}

// The operations across lanes keep their documented order of additions, on
// values that every other order rounds differently.
TYPED_TEST (LaneKit, RowsAndReductionsKeepTheirOrder)
{
    using Float4 = typename TestFixture::Float4;
    using Float8 = typename TestFixture::Float8;
    using Int4 = typename TestFixture::Int4;

    // Float spacing at 1e8 is 8, so 1e8 + 3 rounds back to 1e8: the pairwise order gives 0 + 3.7,
    // while adding left to right gives 0.7, and the next line proves the two differ.
    const float p[4] = { 1.0e8f, 3.0f, -1.0e8f, 0.7f };
    EXPECT_EQ (bitsOf (joinPairwise (TestFixture::load (p))), bitsOf ((p[0] + p[2]) + (p[1] + p[3])));
    EXPECT_NE (bitsOf ((p[0] + p[2]) + (p[1] + p[3])), bitsOf (((p[0] + p[1]) + p[2]) + p[3]));

    const float q[4] = { 5.0f, 6.0f, 7.0f, 8.0f };
    float upper[4], pairs[4];
    // Only the first two lanes of upperPair are checked; they must hold p's upper two lanes in
    // order, while lowerPairs joins the lower two lanes of p and then of q.
    TestFixture::store (upperPair (TestFixture::load (p)), upper);
    TestFixture::store (lowerPairs (TestFixture::load (p), TestFixture::load (q)), pairs);
    EXPECT_EQ (std::vector<float> (upper, upper + 2), (std::vector<float> { p[2], p[3] }));
    EXPECT_EQ (std::vector<float> (pairs, pairs + 4), (std::vector<float> { p[0], p[1], q[0], q[1] }));

    // Lane k of row j holds 10 j + k, so after transpose r[1] must read 1, 11, 21 and 31, the
    // column with k = 1.
    float rows[4][4];
    Float4 r[4];
    for (int j = 0; j < 4; ++j)
    {
        for (int k = 0; k < 4; ++k)
            rows[j][k] = static_cast<float> (10 * j + k);
        r[j] = TestFixture::load (rows[j]);
    }
    transpose (r[0], r[1], r[2], r[3]);
    for (int j = 0; j < 4; ++j)
    {
        float column[4];
        TestFixture::store (r[j], column);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (column[k], rows[k][j]);
    }

    // Eight lanes: halves, diagonals of four rows, and three chains.
    alignas (32) float a[8], b[8], c[8], lines[4][16];
    uint32_t noise = 0xC0FFEEu;
    for (int m = 0; m < 8; ++m)
    {
        // a, b and c take bipolar draws scaled to about 1e6, 1 and 1e-3, so each chain sums values
        // of a different size.
        a[m] = 1.0e6f * nextBipolar (noise);
        b[m] = nextBipolar (noise);
        c[m] = 1.0e-3f * nextBipolar (noise);
    }
    for (auto& line : lines)
        for (float& v : line)
            v = nextBipolar (noise);

    const Float8 wide = Float8::load (a);
    float low[4], high[4], diagonal[8];
    TestFixture::store (lowHalf (wide), low);
    TestFixture::store (highHalf (wide), high);
    // Lane k of the diagonals is lines[k][k] and lane 4 + k is lines[k][4 + k], so each of the
    // four rows gives two lanes four apart.
    Float8::diagonals (lines[0], lines[1], lines[2], lines[3]).storeUnaligned (diagonal);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (low[k], a[k]);
        EXPECT_EQ (high[k], a[4 + k]);
        EXPECT_EQ (diagonal[k], lines[k][k]);
        EXPECT_EQ (diagonal[4 + k], lines[k][4 + k]);
    }

    const float start[4] = { 0.25f, -3.0f, 1.0e-4f, 0.0f };
    float chains[4];
    // chainLanes puts in lane k the start value with the eight lanes of the k-th eight-lane
    // argument added one at a time from lane 0 to lane 7, the order the scalar loop below repeats;
    // only the first three lanes are checked, one per chain.
    TestFixture::store (chainLanes (TestFixture::load (start), wide, Float8::load (b), Float8::load (c)), chains);
    float expected[3] = { start[0], start[1], start[2] };
    for (int m = 0; m < 8; ++m)
    {
        expected[0] += a[m];
        expected[1] += b[m];
        expected[2] += c[m];
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (bitsOf (chains[k]), bitsOf (expected[k])) << "chain " << k;

    // Tap rows: (w - offset) & mask, in rows of four floats.
    alignas (16) int32_t offsets[4] = { 0, 5, 1023, -3 }, positions[4];
    // Each position is four times the wrapped index: offset 5 gives (7 - 5) & 1023 = 2, so 8;
    // offset -3 gives 10, so 40; offset 1023 gives -1016, which the mask turns into 8, so 32.
    timesFour ((Int4::splat (7) - Int4::load (offsets)) & Int4::splat (1023)).store (positions);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (positions[k], 4 * ((7 - offsets[k]) & 1023));
}
