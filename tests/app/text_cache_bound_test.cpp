// The text cache is bounded to what the screens draw: every screen, once
// visited, is drawn again without rendering a glyph, also after a long endless
// game has filled the cache with numbers it no longer shows.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/controller_fixture.h"
#include "ui/render/text_cache.h"

namespace quillbrook::testing {
namespace {

using TextCacheBound = ControllerTest;

TEST_F(TextCacheBound, EveryScreenOnceVisitedIsDrawnAgainWithoutRenderingGlyphs) {
    surface = media::set_mode(1920, 1080, false);
    make(/*with_a11y=*/false);
    const auto visit_all = [&] {
        const auto show = [&](GameState s) {
            game->state = s;
            for (int i = 0; i < 10; ++i) frame();
        };
        show(GameState::MENU);
        for (int page = 0; page < 5; ++page) {
            game->about_ui->current_step = page;
            show(GameState::ABOUT);
        }
        show(GameState::ACHIEVEMENTS);
        game->settings_ui->scroll_panel.scroll_y = 0;
        game->settings_ui->scroll_panel.update_scrollbar();
        show(GameState::SETTINGS);
        game->settings_ui->scroll_panel.scroll_y = game->settings_ui->scroll_panel.max_scroll;
        game->settings_ui->scroll_panel.update_scrollbar();
        show(GameState::SETTINGS);
        show(GameState::PLAYING);
        game->game_logic->inspiration = game->game_logic->max_inspiration;
        show(GameState::PLAYING);
        game->game_logic->inspiration = 0;
        show(GameState::WIN);
        show(GameState::LOSE);
    };
    game->start_game(GameMode::ENDLESS);
    visit_all();
    const auto first_round = glyph_render_count();
    visit_all();
    EXPECT_EQ(glyph_render_count(), first_round) << "every screen's texts stayed in the cache";
    EXPECT_LE(text_cache().size(), TextCache::kMaxEntries);
    EXPECT_LE(text_cache().bytes(), TextCache::kMaxBytes);

    // A long game: a thousand turns, each shown once.
    game->state = GameState::PLAYING;
    for (int turn = 1; turn <= 1000; ++turn) {
        game->game_logic->turn = turn;
        frame();
    }
    EXPECT_EQ(text_cache().size(), TextCache::kMaxEntries);
    const auto playing = glyph_render_count();
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(glyph_render_count(), playing) << "an idle frame renders no glyph";
}

}  // namespace
}  // namespace quillbrook::testing
