#pragma once
// Watches the largest single request made through the global operator new
// while a probe lives (the test binary replaces operator new for this).

#include <cstddef>

namespace ZE {
namespace test {

class LargestAllocationProbe {
public:
    LargestAllocationProbe();
    ~LargestAllocationProbe();
    LargestAllocationProbe(const LargestAllocationProbe&) = delete;
    LargestAllocationProbe& operator=(const LargestAllocationProbe&) = delete;

    size_t largest() const;
};

}  // namespace test
}  // namespace ZE
