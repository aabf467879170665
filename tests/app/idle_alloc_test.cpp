// An idle frame allocates nothing on the heap: counted by replacing the global
// allocation functions in this test program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/app/controller_fixture.h"
#include "ui/render/text_cache.h"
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

// The KEY-ready overlay pulses, spawns particles and shows its words in 21 sizes
// and 5 colours following the clock; after its first frame nothing of that
// renders a glyph, opens a font or allocates, over a period longer than its
// whole cycle of sizes and colours.
TEST_F(IdleFrame, ALongKeyReadyPeriodRendersNoGlyphAndAllocatesNothingAfterItsFirstFrame) {
    clock::ScopedFakeWallClock clock(7000.0);
    make(/*with_a11y=*/false);
    game->activate_menu_button("start");
    for (int i = 0; i < 30; ++i) {  // the first hand's flips end, labels cached
        clock.now += 1.0 / 60;
        frame();
    }
    game->game_logic->inspiration = game->game_logic->max_inspiration;
    clock.now += 1.0 / 60;
    frame();  // the overlay's first frame
    ASSERT_TRUE(game->game_ui->key_effect.active);
    const std::uint64_t glyphs = glyph_render_count();
    // Compared only where the sanitizers leave the allocation functions to us.
    [[maybe_unused]] const long allocations = g_allocations.load();
    std::vector<std::string> rendered;
    watch_text_renders([&](const Font&, std::string_view text) { rendered.emplace_back(text); });
    int frames_with_words = 0;
    for (int i = 0; i < 60 * 25; ++i) {  // 25 seconds at 60 frames a second
        clock.now += 1.0 / 60;
        frame();
        if (game->game_ui->key_effect.intensity > 0.7) ++frames_with_words;
    }
    watch_text_renders(nullptr);
#ifndef QB_SANITIZED
    EXPECT_EQ(g_allocations.load() - allocations, 0);
#endif
    EXPECT_EQ(glyph_render_count() - glyphs, 0u);
    EXPECT_TRUE(rendered.empty()) << rendered.front();
    EXPECT_GT(frames_with_words, 300) << "the words were shown";
    EXPECT_TRUE(game->game_ui->key_effect.active);
}

}  // namespace
}  // namespace quillbrook::testing
