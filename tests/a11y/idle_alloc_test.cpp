// The layer's share of an idle frame (its per-frame announcements and its
// overlay) allocates nothing on the heap: counted by replacing the global
// allocation functions in this test program.
#include <gtest/gtest.h>

#include "tests/a11y/a11y_fixture.h"
#include "tests/support/count_allocations.h"

namespace quillbrook::testing {
namespace {

using LayerIdleFrame = A11yTest;

TEST_F(LayerIdleFrame, AllocatesNothingOnAnyScreen) {
#ifdef QB_SANITIZED
    GTEST_SKIP() << "the sanitizers own the allocation functions";
#else
    start();
    game->start_game(GameMode::NORMAL);
    game->game_logic->inspiration = 8;  // full meter, already announced below
    for (GameState s : {GameState::MENU, GameState::ABOUT, GameState::ACHIEVEMENTS,
                        GameState::SETTINGS, GameState::PLAYING, GameState::WIN}) {
        game->_set_state(s);
        layer->zone = "hand";
        for (int i = 0; i < 3; ++i) frame();
        const long before = g_allocations.load();
        layer->after_update();
        layer->draw(game->screen);
        EXPECT_EQ(g_allocations.load() - before, 0) << value_of(s);
    }
#endif
}

}  // namespace
}  // namespace quillbrook::testing
