// A failed allocation is a fatal error of the program, reported with the
// number of bytes asked for, instead of an exception that ends the process
// without a word.
#pragma once

#include <cstddef>
#include <functional>

namespace wgs {

// Called with the size of every allocation through operator new that the
// system refused. It must not return; while none is installed, the failure
// ends the process with std::bad_alloc as usual.
using AllocationFailureHandler = std::function<void(std::size_t bytes)>;
void setAllocationFailureHandler(AllocationFailureHandler handler);

}  // namespace wgs
