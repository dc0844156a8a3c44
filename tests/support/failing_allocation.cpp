/*
 * Replaces every global operator new and delete so that a test can make exactly one allocation on
 * a thread fail. FailingAllocation arms a per-thread countdown with the number of allocations to
 * let through. Every allocation asks fail_this_one, which counts down to zero, then disarms and
 * records the failure. Throwing forms turn the resulting null into std::bad_alloc and nothrow
 * forms return it. Plain blocks come from malloc and go back to free; aligned ones use the
 * platform's aligned allocator and its matching release.
 */
#include "support/failing_allocation.hpp"

#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace qm::testing {
namespace {

// State shared by the thread's FailingAllocation and every allocation made on that thread.
struct Countdown {
  bool armed = false;
  std::size_t left = 0;
  bool failed = false;
};

// Constant-initialised, so that an allocation made before anything else runs finds it ready.
thread_local constinit Countdown countdown;

// With left = 2, the first two calls bring it to 1 and then 0 and succeed, and the third fails.
// Disarming at that point lets all later allocations succeed again.
bool fail_this_one() noexcept {
  if (!countdown.armed) return false;
  if (countdown.left > 0) {
    --countdown.left;
    return false;
  }
  countdown.armed = false;
  countdown.failed = true;
  return true;
}

}  // namespace

// Resetting failed too keeps a second FailingAllocation on the thread from reporting the first
// one's failure.
FailingAllocation::FailingAllocation(std::size_t n) { countdown = {true, n, false}; }

// Only disarms, so failed() keeps its answer.
FailingAllocation::~FailingAllocation() { countdown.armed = false; }

bool FailingAllocation::failed() const { return countdown.failed; }

}  // namespace qm::testing

namespace {

// A zero-size request gets one byte, because malloc(0) may return null, and that would be taken
// for an allocation failure.
void* allocate(std::size_t size) noexcept {
  if (qm::testing::fail_this_one()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// The requested size is rounded up to a multiple of the alignment: size 10 at alignment 16 gives
// (10 + 15) / 16 * 16 = 16. Size 0 takes one whole alignment.
void* allocate(std::size_t size, std::align_val_t alignment) noexcept {
  if (qm::testing::fail_this_one()) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
#ifdef _WIN32
  // Windows' C library has no aligned_alloc: its aligned blocks have a free of their own.
  return _aligned_malloc(size == 0 ? align : size, align);
#else
  // aligned_alloc wants a whole number of alignments.
  return std::aligned_alloc(align, size == 0 ? align : (size + align - 1) / align * align);
#endif
}

// This has to pair with the aligned allocate, because blocks from _aligned_malloc cannot be given
// to free.
void release_aligned(void* memory) noexcept {
#ifdef _WIN32
  _aligned_free(memory);
#else
  std::free(memory);
#endif
}

void* allocate_or_throw(void* memory) {
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(allocate(size)); }
void* operator new[](std::size_t size) { return allocate_or_throw(allocate(size)); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(allocate(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(allocate(size, alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, alignment);
}

// Unaligned forms, sized or not, pair with malloc in allocate; the size argument is not needed.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
// Aligned forms pair with the aligned allocate.
void operator delete(void* memory, std::align_val_t) noexcept { release_aligned(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release_aligned(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  release_aligned(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  release_aligned(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(memory);
}
