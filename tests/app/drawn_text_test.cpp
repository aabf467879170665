// No character is drawn as a box: every text the program draws, from its own
// tables and texts, on every screen and in every state that changes a text, is
// checked character by character against the face that drew it.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "base/text.h"
#include "tests/app/controller_fixture.h"
#include "ui/render/text_cache.h"

namespace quillbrook::testing {
namespace {

using DrawnText = ControllerTest;

std::string face_name(TTF_Font* font) {
    const char* family = TTF_FontFaceFamilyName(font);
    return family ? family : "?";
}

TEST_F(DrawnText, EveryCharacterIsInTheFaceThatDrawsIt) {
    std::set<std::pair<TTF_Font*, std::string>> drawn;
    text_cache().clear();  // so that every text renders while watched
    watch_text_renders(
        [&](const Font& f, std::string_view t) { drawn.emplace(f.get(), std::string(t)); });
    make();

    frame();  // the menu
    game->_set_state(GameState::ABOUT);
    for (int page = 0; page < 5; ++page) {
        game->about_ui->current_step = page;
        frame();
    }
    game->_set_state(GameState::ACHIEVEMENTS);
    frame();  // all locked, no clear yet
    for (std::size_t i = 0; i < game->achievement_manager.achievements.size(); i += 2)
        game->achievement_manager.achievements[i].unlocked = true;
    game->achievement_manager.stats.fastest_clear = 18;
    frame();
    game->_set_state(GameState::SETTINGS);
    for (bool on : {true, false}) {
        SettingsUI& ui = *game->settings_ui;
        for (ToggleSwitch* t :
             {&ui.music_switch, &ui.sound_switch, &ui.effects_switch, &ui.particles_switch,
              &ui.tutorial_switch, &ui.auto_draw_switch, &ui.fullscreen_switch})
            t->state = on;
        ui.scroll_panel.scroll_y = on ? 0 : ui.scroll_panel.max_scroll;
        ui.scroll_panel.update_scrollbar();
        frame();
    }

    for (const char* mode : {"start", "endless"}) {
        game->activate_menu_button(mode);
        GameLogic& g = *game->game_logic;
        for (int v = 1; v <= 9; ++v)
            g.rows_list[(v - 1) / 3][(v - 1) % 3] = std::make_shared<Card>(v);
        g.remaining_deck_visible_count = 1234567890;
        frame();
        g.inspiration = g.max_inspiration;  // the meter line turns into "KEY 就绪!"
        g.key_effect_active = true;         // and the overlay's words come near each pulse's top
        for (int i = 0; i < 60; ++i) frame();
    }
    for (GameState end : {GameState::WIN, GameState::LOSE}) {
        game->state = end;
        frame();
    }
    for (const Achievement& a : game->achievement_manager.achievements) {
        game->achievement_notice->show(a.name, a.desc);
        game->achievement_notice->update(0.5);  // in place
        frame();
    }
    watch_text_renders(nullptr);

    std::vector<std::string> missing;
    bool trophy = false, key_words = false;
    for (const auto& [font, t] : drawn) {
        trophy = trophy || t == "🏆";
        key_words = key_words || t == "KEY READY!";
        for (std::size_t i = 0; i < t.size();) {
            const char32_t cp = text::next_code_point(t, i);
            if (!TTF_GlyphIsProvided32(font, cp)) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
                missing.push_back(std::string(code) + " of \"" + t + "\" in " + face_name(font));
            }
        }
    }
    EXPECT_TRUE(trophy && key_words) << "every kind of text was drawn";
    EXPECT_GT(drawn.size(), 100u);
    EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillbrook::testing
