// The program's own operator new and delete: the system allocator, as the
// standard library's, except that a refused request reaches the program's
// handler with its size (std::bad_alloc carries none).
#include "core/allocation.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace wgs {

namespace {

AllocationFailureHandler& failureHandler() {
    static AllocationFailureHandler handler;
    return handler;
}

// A handler that itself runs out of memory must not come back here.
bool g_failing = false;

void* allocate(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    for (;;) {
        if (void* p = std::malloc(bytes)) return p;
        // The standard's retry loop: a new-handler may free something.
        if (std::new_handler retry = std::get_new_handler()) {
            retry();
            continue;
        }
        AllocationFailureHandler& handler = failureHandler();
        if (handler && !g_failing) {
            g_failing = true;
            handler(bytes);
        }
        throw std::bad_alloc();
    }
}

}  // namespace

void setAllocationFailureHandler(AllocationFailureHandler handler) {
    failureHandler() = std::move(handler);
    g_failing = false;
}

}  // namespace wgs

void* operator new(std::size_t bytes) {
    return wgs::allocate(bytes);
}

void* operator new[](std::size_t bytes) {
    return wgs::allocate(bytes);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

// Asked for by callers that check for null themselves: they get null, and
// the program's handler is not involved.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
