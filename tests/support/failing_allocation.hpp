// Running out of memory on demand. A test executable that links failing_allocation.cpp has its
// global operator new and delete replaced by ones that can be told to fail once.
#pragma once

#include <cstddef>

namespace qm::testing {

// While it lives, the allocation that follows `n` more successful ones on this thread fails:
// operator new throws std::bad_alloc, its nothrow forms return null. The ones after it succeed
// again. Arm it around the code under test alone, since the test framework allocates too. One
// at a time.
class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t n);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the allocation was made and failed.
  bool failed() const;
};

}  // namespace qm::testing
