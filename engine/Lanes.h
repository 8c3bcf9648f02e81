#pragma once

// The engine's one way to vectorise: lane types, and nothing else, know the
// instruction set.
//
// Every vector loop of the engine is written once, as a template over a lane
// kit (Portable, Sse2, or the AVX2 kit of KernelsAvx2.cpp), in the file of the
// component it belongs to. A kit gives four floats (Float4), eight floats
// (Float8), their masks, four 32-bit random states (Bits4) and four indices
// (Int4), with exactly the operations the loops use. Each lane of each kit
// does the portable arithmetic of one element in the portable order: no
// operation is fused (no FMA), nothing is reordered, a branch is a mask that
// chooses between results computed on every lane. So every kit renders the
// same bits; the portable kit is also the build's check on the others (the
// scalar build, QUILLMERE_SCALAR_ONLY, compiles it alone).
//
// The loops are reached in one of two ways, by how often they run:
// - A block loop, or the strings' step (one call per sample that does a lot),
//   goes through the kernel table (EngineKernels) that the engine chooses at
//   creation: KernelsPortable.cpp, KernelsSse2.cpp and KernelsAvx2.cpp
//   instantiate the same templates with their kit.
// - A small per-sample loop (the modulators' noise, the body's low cut, the
//   room's line reads, the strings' rest checks) is instantiated inline with
//   the Native kit: SSE2, which every x86-64 processor runs, or the portable
//   kit elsewhere and in the scalar build. A call through the table would
//   cost more than such a loop, and AVX2 would add nothing to it: its four
//   lanes fit one SSE2 register.
//
// The AVX2 kit's tag lives in an anonymous namespace of KernelsAvx2.cpp, and
// every type and template instantiated with it therefore has internal
// linkage: no code compiled for AVX2 can be shared with (and picked by the
// linker for) the rest of the engine. Code over a kit may therefore touch the
// engine's structures only through their data members, lane operations and
// other templates over the kit, never through an ordinary inline function.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The portable kit's operations, and the small helpers of the loops, are
// inlined by force. The operations are loops over their lanes: handed to a
// function of their own, their arrays go through memory; inlined whole into
// the loops that use them, they become the straight-line code (or the
// compiler's own vectors) that a per-element loop would give. (A vector
// kit's operation is one instruction, which the compiler inlines anyway.)
#if defined(__GNUC__)
 #define QUILLMERE_LANE inline __attribute__ ((always_inline))
#else
 #define QUILLMERE_LANE inline
#endif

#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(QUILLMERE_SCALAR_ONLY)
 #define QUILLMERE_SSE2 1
 #include <immintrin.h>
#else
 #define QUILLMERE_SSE2 0
#endif

namespace tovalin::lanes
{

//==============================================================================
// The portable kit: plain arrays, one element per lane.

namespace portable
{
// Masks have every bit of a lane set, or none; a lane counts as set by its
// sign bit, as the vector instructions count it.
template <std::size_t n>
struct Mask
{
    int32_t m[n];

    QUILLMERE_LANE static Mask none() noexcept { return fill (0); }
    QUILLMERE_LANE static Mask all() noexcept { return fill (-1); }

    // Lane i alone.
    QUILLMERE_LANE static Mask only (int i) noexcept
    {
        Mask r = none();
        r.m[i] = -1;
        return r;
    }

    QUILLMERE_LANE static Mask load (const int32_t* p) noexcept
    {
        Mask r;
        std::memcpy (r.m, p, sizeof (r.m));
        return r;
    }

    QUILLMERE_LANE void store (int32_t* p) const noexcept { std::memcpy (p, m, sizeof (m)); }

    QUILLMERE_LANE friend Mask both (Mask a, Mask b) noexcept { return a.map (b, [] (int32_t x, int32_t y) { return x & y; }); }
    QUILLMERE_LANE friend Mask either (Mask a, Mask b) noexcept { return a.map (b, [] (int32_t x, int32_t y) { return x | y; }); }
    QUILLMERE_LANE friend Mask butNot (Mask a, Mask b) noexcept { return a.map (b, [] (int32_t x, int32_t y) { return x & ~y; }); }
    QUILLMERE_LANE friend Mask choose (Mask mask, Mask a, Mask b) noexcept
    {
        for (std::size_t k = 0; k < n; ++k)
            a.m[k] = (mask.m[k] & a.m[k]) | (~mask.m[k] & b.m[k]);
        return a;
    }

    QUILLMERE_LANE friend bool anyLane (Mask a) noexcept
    {
        bool any = false;
        for (std::size_t k = 0; k < n; ++k)
            any = any || a.m[k] < 0;
        return any;
    }

    QUILLMERE_LANE friend bool everyLane (Mask a) noexcept
    {
        bool every = true;
        for (std::size_t k = 0; k < n; ++k)
            every = every && a.m[k] < 0;
        return every;
    }

private:
    QUILLMERE_LANE static Mask fill (int32_t value) noexcept
    {
        Mask r;
        for (auto& x : r.m)
            x = value;
        return r;
    }

    template <typename F>
    QUILLMERE_LANE Mask map (Mask b, F f) const noexcept
    {
        Mask r;
        for (std::size_t k = 0; k < n; ++k)
            r.m[k] = f (m[k], b.m[k]);
        return r;
    }
};

template <std::size_t n>
struct Floats
{
    float v[n];

    QUILLMERE_LANE static Floats load (const float* p) noexcept
    {
        Floats r;
        std::memcpy (r.v, p, sizeof (r.v));
        return r;
    }

    QUILLMERE_LANE static Floats loadUnaligned (const float* p) noexcept { return load (p); }

    QUILLMERE_LANE static Floats splat (float x) noexcept
    {
        Floats r;
        for (auto& e : r.v)
            e = x;
        return r;
    }

    QUILLMERE_LANE static Floats zero() noexcept { return splat (0.0f); }

    QUILLMERE_LANE void store (float* p) const noexcept { std::memcpy (p, v, sizeof (v)); }
    QUILLMERE_LANE void storeUnaligned (float* p) const noexcept { store (p); }

    QUILLMERE_LANE static Floats values (float a, float b, float c, float d) noexcept
    {
        static_assert (n == 4, "four values");
        return { { a, b, c, d } };
    }

    // Lane i of each half from row i: (r0[0], r1[1], r2[2], r3[3], r0[4], r1[5], r2[6], r3[7]).
    QUILLMERE_LANE static Floats diagonals (const float* r0, const float* r1, const float* r2, const float* r3) noexcept
    {
        static_assert (n == 8, "two halves of four lanes");
        return { { r0[0], r1[1], r2[2], r3[3], r0[4], r1[5], r2[6], r3[7] } };
    }

    template <int i>
    QUILLMERE_LANE float lane() const noexcept
    {
        return v[i];
    }

    QUILLMERE_LANE float lane (int i) const noexcept { return v[i]; }

    QUILLMERE_LANE friend Floats operator+ (Floats a, Floats b) noexcept { return a.map (b, [] (float x, float y) { return x + y; }); }
    QUILLMERE_LANE friend Floats operator- (Floats a, Floats b) noexcept { return a.map (b, [] (float x, float y) { return x - y; }); }
    QUILLMERE_LANE friend Floats operator* (Floats a, Floats b) noexcept { return a.map (b, [] (float x, float y) { return x * y; }); }
    QUILLMERE_LANE friend Floats operator/ (Floats a, Floats b) noexcept { return a.map (b, [] (float x, float y) { return x / y; }); }
    QUILLMERE_LANE friend Floats operator+ (float a, Floats b) noexcept { return splat (a) + b; }
    QUILLMERE_LANE friend Floats operator- (float a, Floats b) noexcept { return splat (a) - b; }
    QUILLMERE_LANE friend Floats operator* (float a, Floats b) noexcept { return splat (a) * b; }
    QUILLMERE_LANE friend Floats operator+ (Floats a, float b) noexcept { return a + splat (b); }
    QUILLMERE_LANE friend Floats operator- (Floats a, float b) noexcept { return a - splat (b); }
    QUILLMERE_LANE friend Floats operator* (Floats a, float b) noexcept { return a * splat (b); }

    QUILLMERE_LANE friend Floats operator- (Floats a) noexcept { return a.apply ([] (float x) { return -x; }); }
    QUILLMERE_LANE friend Floats magnitude (Floats a) noexcept { return a.apply ([] (float x) { return std::fabs (x); }); }
    QUILLMERE_LANE friend Floats squareRoot (Floats a) noexcept { return a.apply ([] (float x) { return std::sqrt (x); }); }

    // std::max (a, b) and std::min (a, b), NaN and signed zeros included.
    QUILLMERE_LANE friend Floats stdMax (Floats a, Floats b) noexcept { return a.map (b, [] (float x, float y) { return x < y ? y : x; }); }
    QUILLMERE_LANE friend Floats stdMin (Floats a, Floats b) noexcept { return a.map (b, [] (float x, float y) { return y < x ? y : x; }); }

    // Below 1e-15 in magnitude, an exact (positive) zero.
    QUILLMERE_LANE friend Floats flushTiny (Floats a) noexcept { return a.apply ([] (float x) { return std::fabs (x) < 1.0e-15f ? 0.0f : x; }); }

    QUILLMERE_LANE friend Mask<n> operator< (Floats a, Floats b) noexcept { return a.compare (b, [] (float x, float y) { return x < y; }); }
    QUILLMERE_LANE friend Mask<n> operator<= (Floats a, Floats b) noexcept { return a.compare (b, [] (float x, float y) { return x <= y; }); }
    QUILLMERE_LANE friend Mask<n> operator> (Floats a, Floats b) noexcept { return a.compare (b, [] (float x, float y) { return x > y; }); }
    QUILLMERE_LANE friend Mask<n> operator>= (Floats a, Floats b) noexcept { return a.compare (b, [] (float x, float y) { return x >= y; }); }
    QUILLMERE_LANE friend Mask<n> operator== (Floats a, Floats b) noexcept { return a.compare (b, [] (float x, float y) { return x == y; }); }
    QUILLMERE_LANE friend Mask<n> operator!= (Floats a, Floats b) noexcept { return a.compare (b, [] (float x, float y) { return x != y; }); }

    QUILLMERE_LANE friend Floats choose (Mask<n> mask, Floats a, Floats b) noexcept
    {
        for (std::size_t k = 0; k < n; ++k)
        {
            uint32_t x, y;
            std::memcpy (&x, &a.v[k], sizeof (x));
            std::memcpy (&y, &b.v[k], sizeof (y));
            x = (static_cast<uint32_t> (mask.m[k]) & x) | (~static_cast<uint32_t> (mask.m[k]) & y);
            std::memcpy (&a.v[k], &x, sizeof (x));
        }
        return a;
    }

    QUILLMERE_LANE friend Floats zeroUnless (Mask<n> mask, Floats a) noexcept { return choose (mask, a, zero()); }
    QUILLMERE_LANE friend Floats zeroWhere (Mask<n> mask, Floats a) noexcept { return choose (mask, zero(), a); }

    // The bits of both, or'ed; whether no bit is set.
    QUILLMERE_LANE friend Floats orBits (Floats a, Floats b) noexcept
    {
        for (std::size_t k = 0; k < n; ++k)
        {
            uint32_t x, y;
            std::memcpy (&x, &a.v[k], sizeof (x));
            std::memcpy (&y, &b.v[k], sizeof (y));
            x |= y;
            std::memcpy (&a.v[k], &x, sizeof (x));
        }
        return a;
    }

    QUILLMERE_LANE friend bool noBitSet (Floats a) noexcept
    {
        uint32_t bits = 0;
        for (const float x : a.v)
        {
            uint32_t b;
            std::memcpy (&b, &x, sizeof (b));
            bits |= b;
        }
        return bits == 0;
    }

    // (v0 + v2) + (v1 + v3): four partial sums joined pairwise.
    QUILLMERE_LANE friend float joinPairwise (Floats a) noexcept { return (a.v[0] + a.v[2]) + (a.v[1] + a.v[3]); }

    // (a2, a3, a2, a3), and (a0, a1, b0, b1).
    QUILLMERE_LANE friend Floats upperPair (Floats a) noexcept { return values (a.v[2], a.v[3], a.v[2], a.v[3]); }
    QUILLMERE_LANE friend Floats lowerPairs (Floats a, Floats b) noexcept { return values (a.v[0], a.v[1], b.v[0], b.v[1]); }

    // Rows to columns.
    QUILLMERE_LANE friend void transpose (Floats& r0, Floats& r1, Floats& r2, Floats& r3) noexcept
    {
        const Floats a = r0, b = r1, c = r2, d = r3;
        r0 = values (a.v[0], b.v[0], c.v[0], d.v[0]);
        r1 = values (a.v[1], b.v[1], c.v[1], d.v[1]);
        r2 = values (a.v[2], b.v[2], c.v[2], d.v[2]);
        r3 = values (a.v[3], b.v[3], c.v[3], d.v[3]);
    }

    QUILLMERE_LANE friend Floats<4> lowHalf (Floats a) noexcept { return Floats<4>::values (a.v[0], a.v[1], a.v[2], a.v[3]); }
    QUILLMERE_LANE friend Floats<4> highHalf (Floats a) noexcept { return Floats<4>::values (a.v[4], a.v[5], a.v[6], a.v[7]); }

    // Three chains of additions in the first three lanes of sums: a_m, b_m
    // and c_m added to them for each of the eight lanes m in turn.
    QUILLMERE_LANE friend Floats<4> chainLanes (Floats<4> sums, Floats a, Floats b, Floats c) noexcept
    {
        for (std::size_t m = 0; m < 8; ++m)
        {
            sums.v[0] = sums.v[0] + a.v[m];
            sums.v[1] = sums.v[1] + b.v[m];
            sums.v[2] = sums.v[2] + c.v[m];
        }
        return sums;
    }

private:
    template <typename F>
    QUILLMERE_LANE Floats apply (F f) const noexcept
    {
        Floats r;
        for (std::size_t k = 0; k < n; ++k)
            r.v[k] = f (v[k]);
        return r;
    }

    template <typename F>
    QUILLMERE_LANE Floats map (Floats b, F f) const noexcept
    {
        Floats r;
        for (std::size_t k = 0; k < n; ++k)
            r.v[k] = f (v[k], b.v[k]);
        return r;
    }

    template <typename F>
    QUILLMERE_LANE Mask<n> compare (Floats b, F f) const noexcept
    {
        Mask<n> r;
        for (std::size_t k = 0; k < n; ++k)
            r.m[k] = -static_cast<int32_t> (f (v[k], b.v[k]));
        return r;
    }
};

using Float4 = Floats<4>;
using Float8 = Floats<8>;

struct Bits4
{
    uint32_t u[4];

    QUILLMERE_LANE static Bits4 load (const uint32_t* p) noexcept
    {
        Bits4 r;
        std::memcpy (r.u, p, sizeof (r.u));
        return r;
    }

    // The bits of any four 32-bit values (floats or integers).
    QUILLMERE_LANE static Bits4 loadBitsOf (const void* p) noexcept
    {
        Bits4 r;
        std::memcpy (r.u, p, sizeof (r.u));
        return r;
    }

    QUILLMERE_LANE static Bits4 values (uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept { return { { a, b, c, d } }; }

    QUILLMERE_LANE void store (uint32_t* p) const noexcept { std::memcpy (p, u, sizeof (u)); }

    QUILLMERE_LANE friend Bits4 operator| (Bits4 a, Bits4 b) noexcept
    {
        for (int k = 0; k < 4; ++k)
            a.u[k] |= b.u[k];
        return a;
    }

    // Whether every bit but the sign bits is clear.
    QUILLMERE_LANE friend bool noBitSetButSigns (Bits4 a) noexcept { return ((a.u[0] | a.u[1] | a.u[2] | a.u[3]) & 0x7FFFFFFFu) == 0; }

    QUILLMERE_LANE friend Bits4 choose (Mask<4> mask, Bits4 a, Bits4 b) noexcept
    {
        for (int k = 0; k < 4; ++k)
            a.u[k] = mask.m[k] < 0 ? a.u[k] : b.u[k];
        return a;
    }

    // xorshift32 on every lane.
    QUILLMERE_LANE friend Bits4 xorshift (Bits4 x) noexcept
    {
        for (auto& e : x.u)
        {
            e ^= e << 13;
            e ^= e >> 17;
            e ^= e << 5;
        }
        return x;
    }

    // Uniform in [-1, 1) from the top 24 bits, scaled by 2^-24 (exactly).
    QUILLMERE_LANE friend Floats<4> bipolarFrom (Bits4 x) noexcept
    {
        Floats<4> r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = 2.0f * (static_cast<float> (static_cast<int32_t> (x.u[k] >> 8)) * 5.9604644775390625e-8f) - 1.0f;
        return r;
    }
};

struct Int4
{
    int32_t i[4];

    QUILLMERE_LANE static Int4 load (const int32_t* p) noexcept
    {
        Int4 r;
        std::memcpy (r.i, p, sizeof (r.i));
        return r;
    }

    QUILLMERE_LANE static Int4 splat (int32_t x) noexcept { return { { x, x, x, x } }; }

    QUILLMERE_LANE void store (int32_t* p) const noexcept { std::memcpy (p, i, sizeof (i)); }

    QUILLMERE_LANE friend Int4 operator- (Int4 a, Int4 b) noexcept
    {
        for (int k = 0; k < 4; ++k)
            a.i[k] = static_cast<int32_t> (static_cast<uint32_t> (a.i[k]) - static_cast<uint32_t> (b.i[k]));
        return a;
    }

    QUILLMERE_LANE friend Int4 operator& (Int4 a, Int4 b) noexcept
    {
        for (int k = 0; k < 4; ++k)
            a.i[k] &= b.i[k];
        return a;
    }

    // Times four (a non-negative index into rows of four floats).
    QUILLMERE_LANE friend Int4 timesFour (Int4 a) noexcept
    {
        for (auto& e : a.i)
            e = static_cast<int32_t> (static_cast<uint32_t> (e) << 2);
        return a;
    }
};
} // namespace portable

struct Portable
{
    using Float4 = portable::Float4;
    using Mask4 = portable::Mask<4>;
    using Float8 = portable::Float8;
    using Mask8 = portable::Mask<8>;
    using Bits4 = portable::Bits4;
    using Int4 = portable::Int4;

    // Groups of eight modes that a block loop keeps side by side.
    static constexpr int modeGroupsTogether = 2;
};

#if QUILLMERE_SSE2
//==============================================================================
// The x86 kits: SSE2 registers, and with AVX2 (x86-64-v3, the tag's avx2) the
// same operations in their VEX encodings, a blend for choose, and one 256-bit
// register for eight floats.

namespace x86
{
template <class Tag>
struct Mask4
{
    __m128 v;

    static Mask4 none() noexcept { return { _mm_setzero_ps() }; }
    static Mask4 all() noexcept { return { _mm_castsi128_ps (_mm_set1_epi32 (-1)) }; }
    static Mask4 load (const int32_t* p) noexcept { return { _mm_load_ps (reinterpret_cast<const float*> (p)) }; }
    void store (int32_t* p) const noexcept { _mm_store_ps (reinterpret_cast<float*> (p), v); }

    friend Mask4 both (Mask4 a, Mask4 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
    friend Mask4 either (Mask4 a, Mask4 b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
    friend Mask4 butNot (Mask4 a, Mask4 b) noexcept { return { _mm_andnot_ps (b.v, a.v) }; }
    friend Mask4 choose (Mask4 mask, Mask4 a, Mask4 b) noexcept { return { blend (mask.v, a.v, b.v) }; }
    friend bool anyLane (Mask4 a) noexcept { return _mm_movemask_ps (a.v) != 0; }
    friend bool everyLane (Mask4 a) noexcept { return _mm_movemask_ps (a.v) == 15; }

    // mask ? a : b, lane by lane.
    static __m128 blend (__m128 mask, __m128 a, __m128 b) noexcept
    {
        if constexpr (Tag::avx2)
            return _mm_blendv_ps (b, a, mask);
        else
            return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }
};

template <class Tag>
struct Float4
{
    __m128 v;

    static Float4 load (const float* p) noexcept { return { _mm_load_ps (p) }; } // 16-byte aligned
    static Float4 loadUnaligned (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    static Float4 splat (float x) noexcept { return { _mm_set1_ps (x) }; }
    static Float4 zero() noexcept { return { _mm_setzero_ps() }; }
    static Float4 values (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }

    void store (float* p) const noexcept { _mm_store_ps (p, v); }
    void storeUnaligned (float* p) const noexcept { _mm_storeu_ps (p, v); }

    template <int i>
    float lane() const noexcept
    {
        if constexpr (i == 0)
            return _mm_cvtss_f32 (v);
        else
            return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (i, i, i, i)));
    }

    friend Float4 operator+ (Float4 a, Float4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Float4 operator- (Float4 a, Float4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Float4 operator* (Float4 a, Float4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Float4 operator/ (Float4 a, Float4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    friend Float4 operator+ (float a, Float4 b) noexcept { return splat (a) + b; }
    friend Float4 operator- (float a, Float4 b) noexcept { return splat (a) - b; }
    friend Float4 operator* (float a, Float4 b) noexcept { return splat (a) * b; }
    friend Float4 operator+ (Float4 a, float b) noexcept { return a + splat (b); }
    friend Float4 operator- (Float4 a, float b) noexcept { return a - splat (b); }
    friend Float4 operator* (Float4 a, float b) noexcept { return a * splat (b); }

    friend Float4 operator- (Float4 a) noexcept { return { _mm_xor_ps (a.v, _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u)))) }; }
    friend Float4 magnitude (Float4 a) noexcept { return { _mm_and_ps (a.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF))) }; }
    friend Float4 squareRoot (Float4 a) noexcept { return { _mm_sqrt_ps (a.v) }; }

    // std::max (a, b) is (a < b) ? b : a, std::min (a, b) is (b < a) ? b : a:
    // the instructions with their operands swapped (also for NaN and zeros).
    friend Float4 stdMax (Float4 a, Float4 b) noexcept { return { _mm_max_ps (b.v, a.v) }; }
    friend Float4 stdMin (Float4 a, Float4 b) noexcept { return { _mm_min_ps (b.v, a.v) }; }

    friend Float4 flushTiny (Float4 a) noexcept { return { _mm_andnot_ps ((magnitude (a) < splat (1.0e-15f)).v, a.v) }; }

    friend Mask4<Tag> operator< (Float4 a, Float4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    friend Mask4<Tag> operator<= (Float4 a, Float4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
    friend Mask4<Tag> operator> (Float4 a, Float4 b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
    friend Mask4<Tag> operator>= (Float4 a, Float4 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
    friend Mask4<Tag> operator== (Float4 a, Float4 b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }
    friend Mask4<Tag> operator!= (Float4 a, Float4 b) noexcept { return { _mm_cmpneq_ps (a.v, b.v) }; }

    friend Float4 choose (Mask4<Tag> mask, Float4 a, Float4 b) noexcept { return { Mask4<Tag>::blend (mask.v, a.v, b.v) }; }
    friend Float4 zeroUnless (Mask4<Tag> mask, Float4 a) noexcept { return { _mm_and_ps (mask.v, a.v) }; }
    friend Float4 zeroWhere (Mask4<Tag> mask, Float4 a) noexcept { return { _mm_andnot_ps (mask.v, a.v) }; }

    friend Float4 orBits (Float4 a, Float4 b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
    friend bool noBitSet (Float4 a) noexcept
    {
        return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (a.v), _mm_setzero_si128())) == 0xFFFF;
    }

    friend float joinPairwise (Float4 a) noexcept
    {
        const __m128 pairs = _mm_add_ps (a.v, _mm_movehl_ps (a.v, a.v));
        return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
    }

    friend Float4 upperPair (Float4 a) noexcept { return { _mm_movehl_ps (a.v, a.v) }; }
    friend Float4 lowerPairs (Float4 a, Float4 b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }

    friend void transpose (Float4& r0, Float4& r1, Float4& r2, Float4& r3) noexcept { _MM_TRANSPOSE4_PS (r0.v, r1.v, r2.v, r3.v); }
};

template <class Tag, bool wide = Tag::avx2>
struct Float8;

template <class Tag, bool wide = Tag::avx2>
struct Mask8;

// Without AVX2: two SSE2 registers.
template <class Tag>
struct Mask8<Tag, false>
{
    __m128 lo, hi;

    friend Mask8 both (Mask8 a, Mask8 b) noexcept { return { _mm_and_ps (a.lo, b.lo), _mm_and_ps (a.hi, b.hi) }; }
    friend Mask8 either (Mask8 a, Mask8 b) noexcept { return { _mm_or_ps (a.lo, b.lo), _mm_or_ps (a.hi, b.hi) }; }
    friend bool anyLane (Mask8 a) noexcept { return _mm_movemask_ps (_mm_or_ps (a.lo, a.hi)) != 0; }

    static Mask8 none() noexcept { return { _mm_setzero_ps(), _mm_setzero_ps() }; }
};

template <class Tag>
struct Float8<Tag, false>
{
    using Half = Float4<Tag>;
    Half lo, hi;

    static Float8 load (const float* p) noexcept { return { Half::loadUnaligned (p), Half::loadUnaligned (p + 4) }; }
    static Float8 loadUnaligned (const float* p) noexcept { return load (p); }
    static Float8 splat (float x) noexcept { return { Half::splat (x), Half::splat (x) }; }
    static Float8 zero() noexcept { return { Half::zero(), Half::zero() }; }

    void store (float* p) const noexcept
    {
        lo.storeUnaligned (p);
        hi.storeUnaligned (p + 4);
    }

    void storeUnaligned (float* p) const noexcept { store (p); }

    static Float8 diagonals (const float* r0, const float* r1, const float* r2, const float* r3) noexcept
    {
        return { Half::values (r0[0], r1[1], r2[2], r3[3]), Half::values (r0[4], r1[5], r2[6], r3[7]) };
    }

    friend Float8 operator+ (Float8 a, Float8 b) noexcept { return { a.lo + b.lo, a.hi + b.hi }; }
    friend Float8 operator- (Float8 a, Float8 b) noexcept { return { a.lo - b.lo, a.hi - b.hi }; }
    friend Float8 operator* (Float8 a, Float8 b) noexcept { return { a.lo * b.lo, a.hi * b.hi }; }
    friend Float8 magnitude (Float8 a) noexcept { return { magnitude (a.lo), magnitude (a.hi) }; }
    friend Mask8<Tag> operator< (Float8 a, Float8 b) noexcept { return { (a.lo < b.lo).v, (a.hi < b.hi).v }; }
    friend Float8 zeroWhere (Mask8<Tag> mask, Float8 a) noexcept
    {
        return { { _mm_andnot_ps (mask.lo, a.lo.v) }, { _mm_andnot_ps (mask.hi, a.hi.v) } };
    }

    friend Half lowHalf (Float8 a) noexcept { return a.lo; }
    friend Half highHalf (Float8 a) noexcept { return a.hi; }

    // One vector (a_m, b_m, c_m, 0) per lane m, added to sums lane by lane.
    friend Half chainLanes (Half sums, Float8 a, Float8 b, Float8 c) noexcept
    {
        for (int half = 0; half < 2; ++half)
        {
            Half ra = half == 0 ? a.lo : a.hi, rb = half == 0 ? b.lo : b.hi, rc = half == 0 ? c.lo : c.hi;
            Half rd = Half::zero();
            transpose (ra, rb, rc, rd);
            sums = (((sums + ra) + rb) + rc) + rd;
        }
        return sums;
    }
};

// With AVX2: one 256-bit register. (Instantiated only in the AVX2 unit.)
template <class Tag>
struct Mask8<Tag, true>
{
    __m256 v;

    friend Mask8 both (Mask8 a, Mask8 b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }
    friend Mask8 either (Mask8 a, Mask8 b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
    friend bool anyLane (Mask8 a) noexcept { return _mm256_movemask_ps (a.v) != 0; }

    static Mask8 none() noexcept { return { _mm256_setzero_ps() }; }
};

template <class Tag>
struct Float8<Tag, true>
{
    using Half = Float4<Tag>;
    __m256 v;

    static Float8 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    static Float8 loadUnaligned (const float* p) noexcept { return load (p); }
    static Float8 splat (float x) noexcept { return { _mm256_set1_ps (x) }; }
    static Float8 zero() noexcept { return { _mm256_setzero_ps() }; }

    void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }
    void storeUnaligned (float* p) const noexcept { store (p); }

    // Each row's eight floats; blends (not shuffles) pick lane i of each half from row i.
    static Float8 diagonals (const float* r0, const float* r1, const float* r2, const float* r3) noexcept
    {
        return { _mm256_blend_ps (_mm256_blend_ps (_mm256_loadu_ps (r0), _mm256_loadu_ps (r1), 0x22),
                                  _mm256_blend_ps (_mm256_loadu_ps (r2), _mm256_loadu_ps (r3), 0x88), 0xCC) };
    }

    friend Float8 operator+ (Float8 a, Float8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
    friend Float8 operator- (Float8 a, Float8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
    friend Float8 operator* (Float8 a, Float8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
    friend Float8 magnitude (Float8 a) noexcept { return { _mm256_and_ps (a.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF))) }; }
    friend Mask8<Tag> operator< (Float8 a, Float8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
    friend Float8 zeroWhere (Mask8<Tag> mask, Float8 a) noexcept { return { _mm256_andnot_ps (mask.v, a.v) }; }

    friend Half lowHalf (Float8 a) noexcept { return { _mm256_castps256_ps128 (a.v) }; }
    friend Half highHalf (Float8 a) noexcept { return { _mm256_extractf128_ps (a.v, 1) }; }

    // Both halves' four vectors at once, (a_m, b_m, c_m, 0) for m and m + 4,
    // added to sums lane by lane.
    friend Half chainLanes (Half sums, Float8 a, Float8 b, Float8 c) noexcept
    {
        const __m256 none = _mm256_setzero_ps();
        const __m256 ab01 = _mm256_unpacklo_ps (a.v, b.v);
        const __m256 ab23 = _mm256_unpackhi_ps (a.v, b.v);
        const __m256 c01 = _mm256_unpacklo_ps (c.v, none);
        const __m256 c23 = _mm256_unpackhi_ps (c.v, none);
        const __m256 both[4] = { _mm256_shuffle_ps (ab01, c01, _MM_SHUFFLE (1, 0, 1, 0)),
                                 _mm256_shuffle_ps (ab01, c01, _MM_SHUFFLE (3, 2, 3, 2)),
                                 _mm256_shuffle_ps (ab23, c23, _MM_SHUFFLE (1, 0, 1, 0)),
                                 _mm256_shuffle_ps (ab23, c23, _MM_SHUFFLE (3, 2, 3, 2)) };

        for (const __m256& row : both)
            sums = sums + Half { _mm256_castps256_ps128 (row) };
        for (const __m256& row : both)
            sums = sums + Half { _mm256_extractf128_ps (row, 1) };
        return sums;
    }
};

template <class Tag>
struct Bits4
{
    __m128i v;

    static Bits4 load (const uint32_t* p) noexcept { return { _mm_load_si128 (reinterpret_cast<const __m128i*> (p)) }; }
    static Bits4 loadBitsOf (const void* p) noexcept { return { _mm_load_si128 (static_cast<const __m128i*> (p)) }; }

    // Assembled in a register, not stored and reloaded (which would stall on
    // the scalar stores).
    static Bits4 values (uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept
    {
        return { _mm_setr_epi32 (static_cast<int> (a), static_cast<int> (b), static_cast<int> (c), static_cast<int> (d)) };
    }

    void store (uint32_t* p) const noexcept { _mm_store_si128 (reinterpret_cast<__m128i*> (p), v); }

    friend Bits4 operator| (Bits4 a, Bits4 b) noexcept { return { _mm_or_si128 (a.v, b.v) }; }

    friend bool noBitSetButSigns (Bits4 a) noexcept
    {
        const __m128i bits = _mm_and_si128 (a.v, _mm_set1_epi32 (0x7FFFFFFF));
        return _mm_movemask_epi8 (_mm_cmpeq_epi32 (bits, _mm_setzero_si128())) == 0xFFFF;
    }

    friend Bits4 choose (Mask4<Tag> mask, Bits4 a, Bits4 b) noexcept
    {
        return { _mm_castps_si128 (Mask4<Tag>::blend (mask.v, _mm_castsi128_ps (a.v), _mm_castsi128_ps (b.v))) };
    }

    friend Bits4 xorshift (Bits4 x) noexcept
    {
        __m128i e = x.v;
        e = _mm_xor_si128 (e, _mm_slli_epi32 (e, 13));
        e = _mm_xor_si128 (e, _mm_srli_epi32 (e, 17));
        e = _mm_xor_si128 (e, _mm_slli_epi32 (e, 5));
        return { e };
    }

    // The top 24 bits convert exactly through a signed integer.
    friend Float4<Tag> bipolarFrom (Bits4 x) noexcept
    {
        const __m128 uniform = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (x.v, 8)), _mm_set1_ps (5.9604644775390625e-8f));
        return { _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), uniform), _mm_set1_ps (1.0f)) };
    }
};

template <class Tag>
struct Int4
{
    __m128i v;

    static Int4 load (const int32_t* p) noexcept { return { _mm_load_si128 (reinterpret_cast<const __m128i*> (p)) }; }
    static Int4 splat (int32_t x) noexcept { return { _mm_set1_epi32 (x) }; }
    void store (int32_t* p) const noexcept { _mm_store_si128 (reinterpret_cast<__m128i*> (p), v); }

    friend Int4 operator- (Int4 a, Int4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
    friend Int4 operator& (Int4 a, Int4 b) noexcept { return { _mm_and_si128 (a.v, b.v) }; }
    friend Int4 timesFour (Int4 a) noexcept { return { _mm_slli_epi32 (a.v, 2) }; }
};

template <class Tag>
struct Kit
{
    using Float4 = x86::Float4<Tag>;
    using Mask4 = x86::Mask4<Tag>;
    using Float8 = x86::Float8<Tag>;
    using Mask8 = x86::Mask8<Tag>;
    using Bits4 = x86::Bits4<Tag>;
    using Int4 = x86::Int4<Tag>;

    // Groups of eight modes that a block loop keeps side by side in registers.
    static constexpr int modeGroupsTogether = Tag::avx2 ? 3 : 2;
};

struct Sse2Tag
{
    static constexpr bool avx2 = false;
};
} // namespace x86

using Sse2 = x86::Kit<x86::Sse2Tag>;
using Native = Sse2;
#else
using Native = Portable;
#endif

} // namespace tovalin::lanes
