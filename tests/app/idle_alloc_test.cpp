// An idle frame allocates nothing on the heap: counted by replacing the global
// allocation functions in this test program (not under the sanitizers, which
// own them).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/app/controller_fixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QB_SANITIZED 1
#endif

#ifndef QB_SANITIZED
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace quillbrook::testing {
namespace {

using IdleFrame = ControllerTest;

TEST_F(IdleFrame, AllocatesNothingOnAnyScreen) {
#ifdef QB_SANITIZED
    GTEST_SKIP() << "the sanitizers own the allocation functions";
#else
    make(/*with_a11y=*/false);
    game->activate_menu_button("start");
    for (GameState s : {GameState::MENU, GameState::ABOUT, GameState::ACHIEVEMENTS, GameState::SETTINGS,
                        GameState::PLAYING, GameState::WIN}) {
        game->state = s;
        for (int i = 0; i < 25; ++i) frame();
        const long before = g_allocations.load();
        frame();
        EXPECT_EQ(g_allocations.load() - before, 0) << value_of(s);
    }
#endif
}

}  // namespace
}  // namespace quillbrook::testing
