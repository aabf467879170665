#pragma once
// Counts every heap allocation of the test program that includes this header,
// by replacing the global allocation functions. Include it in exactly one file
// of a program. Under the sanitizers, which own those functions, nothing is
// replaced and QB_SANITIZED is defined so that tests can skip.
#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QB_SANITIZED 1
#endif

namespace quillbrook::testing {
// Allocations so far.
inline std::atomic<long> g_allocations{0};
}  // namespace quillbrook::testing

#ifndef QB_SANITIZED
// Kept out of line: inlined into a caller, GCC pairs our free() with the
// standard operator new it sees there and warns of a mismatch that isn't one.
[[gnu::noinline]] void* operator new(std::size_t n) {
    ++quillbrook::testing::g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) {
    return operator new(n);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif
