// An idle frame allocates nothing on the heap: counted by replacing the global
// allocation functions in this test program.
#include <gtest/gtest.h>

#include "tests/app/controller_fixture.h"
#include "tests/support/count_allocations.h"

namespace quillbrook::testing {
namespace {

using IdleFrame = ControllerTest;

TEST_F(IdleFrame, AllocatesNothingOnAnyScreen) {
#ifdef QB_SANITIZED
    GTEST_SKIP() << "the sanitizers own the allocation functions";
#else
    make(/*with_a11y=*/false);
    game->activate_menu_button("start");
    for (GameState s : {GameState::MENU, GameState::ABOUT, GameState::ACHIEVEMENTS,
                        GameState::SETTINGS, GameState::PLAYING, GameState::WIN}) {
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
