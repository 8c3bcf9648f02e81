#pragma once

#include <cstddef>
#include <new>

namespace tovalin
{

// The alignment of the arrays that the vector loops step through in rows:
// the widest vector (eight floats), so that no row straddles two cache lines
// and every four-float row may be loaded aligned. It is written on the arrays'
// types (alignas, or the allocator of a buffer), never assumed of where an
// object happens to lie: a component may be placed anywhere its type allows.
constexpr std::size_t vectorAlignment = 32;

// An allocator whose blocks start on a vectorAlignment boundary, for the
// buffers that vector loops read and write in aligned rows.
template <typename T>
struct VectorAllocator
{
    using value_type = T;

    VectorAllocator() noexcept = default;

    template <typename U>
    VectorAllocator (const VectorAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t { vectorAlignment })); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t { vectorAlignment }); }

    friend bool operator== (const VectorAllocator&, const VectorAllocator&) noexcept { return true; }
    friend bool operator!= (const VectorAllocator&, const VectorAllocator&) noexcept { return false; }
};

} // namespace tovalin
