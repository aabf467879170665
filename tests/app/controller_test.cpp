#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "base/exit_request.h"
#include "base/json_text.h"
#include "base/message.h"
#include "platform/clock.h"
#include "platform/web_host.h"
#include "tests/app/controller_fixture.h"
#include "ui/render/surface.h"
#include "ui/render/text_cache.h"

namespace quillbrook::testing {
namespace {

using Controller = ControllerTest;
namespace fs = std::filesystem;

// Matches red, green and blue exactly and ignores alpha, so the blended edge of a glyph does not
// count but one fully covered pixel is enough. The right and bottom edges are excluded, and an
// empty area gives false.
bool any_pixel(SDL_Surface* s, Rect area, Rgb color) {
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x) {
            const Rgba p = read_pixel(s, x, y);
            if (p.r == color.r && p.g == color.g && p.b == color.b) return true;
        }
    return false;
}

TEST_F(Controller, ConstructionOpensOnTheMenuAndAnnouncesIt) {
    make();
    EXPECT_EQ(game->state, GameState::MENU);
    EXPECT_EQ(game->screen_width, 900);
    EXPECT_EQ(game->screen_height, 700);
    EXPECT_EQ(game->fonts.size(), 11u);
    EXPECT_EQ(a11y->calls, std::vector<std::string>{"on_state_changed"});
    // Compares addresses, not values: the controller and its settings manager must share one
    // record, or a change made through one would be missed when the other saves.
    EXPECT_EQ(&game->settings, &game->settings_manager.settings);
    EXPECT_EQ(game->game_logic, nullptr);
}

TEST_F(Controller, AFailingAccessibilityLayerLeavesAGameWithoutSpeech) {
    logging::ScopedCapture cap;
    // Has to be set before make(), because the announcement that fails is the one made during
    // construction. The layer is then dropped, and the steps below walk through code paths that
    // must cope with a null a11y pointer.
    a11y_throw_on = "on_state_changed";
    make();
    EXPECT_EQ(game->a11y, nullptr);
    EXPECT_EQ(cap.count("ERROR:root:无障碍层初始化失败（游戏继续运行，但没有语音）：announce boom"), 1u);
    EXPECT_FALSE(game->narrate("x"));
    send(key(SDLK_m));
    EXPECT_FALSE(game->settings.music_enabled);
    game->activate_menu_button("start");
    EXPECT_EQ(game->state, GameState::PLAYING);
    frame();
    send(press(game->hand_cards[0]->rect.center(), SDL_BUTTON_RIGHT));  // no KEY without the layer
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(game->state, GameState::MENU);
}

TEST_F(Controller, SetStateAnnouncesOnlyRealChanges) {
    make();
    // Drops the announcement made during construction. Setting MENU while already on MENU must
    // then add nothing, while ABOUT adds exactly one call.
    a11y->calls.clear();
    game->_set_state(GameState::MENU);
    EXPECT_TRUE(a11y->calls.empty());
    game->_set_state(GameState::ABOUT);
    EXPECT_EQ(a11y->calls, std::vector<std::string>{"on_state_changed"});
    a11y->throw_on = "on_state_changed";
    logging::ScopedCapture cap;
    // The announcement throws, yet the state stays SETTINGS: a speech failure is logged and does
    // not undo the screen change.
    game->_set_state(GameState::SETTINGS);
    EXPECT_EQ(game->state, GameState::SETTINGS);
    EXPECT_EQ(cap.count("ERROR:root:界面切换播报失败（已忽略）：announce boom"), 1u);
}

TEST_F(Controller, ConsumedKeysGoNoFurtherAndFailingKeyHandlingCountsAsNotConsumed) {
    make();
    // Unconsumed, M would turn the music off and Escape would return to the menu. Both values
    // staying as they were shows that the controller stops once the layer has taken the key.
    a11y->consume_keys = {SDLK_m, SDLK_ESCAPE};
    game->_set_state(GameState::ABOUT);
    send(key(SDLK_m));
    send(key(SDLK_ESCAPE));
    EXPECT_TRUE(game->settings.music_enabled);
    EXPECT_EQ(game->state, GameState::ABOUT);
    // Escape is still in consume_keys, but the exception comes instead of an answer. The
    // controller treats that as not consumed and goes back to the menu itself.
    a11y->throw_on = "handle_key";
    logging::ScopedCapture cap;
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(game->state, GameState::MENU);
    EXPECT_EQ(cap.count("ERROR:root:无障碍键盘处理异常（已忽略）：key boom"), 1u);
}

TEST_F(Controller, HeldKeysActOnlyOnTheFirstPress) {
    make();
    send(key(SDLK_m));
    send(key(SDLK_m, /*repeat=*/true));
    send(key(SDLK_m, true));
    EXPECT_FALSE(game->settings.music_enabled);
    // Three toggles would also end with the music off, so the call count is what separates one
    // accepted press from three. It also shows that repeats are dropped before they reach the
    // accessibility layer.
    EXPECT_EQ(count(a11y->calls, "handle_key"), 1u);
}

TEST_F(Controller, EscapeLeavesAGameAfterTheMenuMusicAndTheSpokenConfirmation) {
    make();
    game->activate_menu_button("start");
    frame();
    auto card = std::make_shared<Card>(4);
    // Puts a card straight on the board instead of playing one. The frame that follows comes
    // before the click because the click aims at the card's rectangle.
    game->game_logic->rows_list[0][0] = card;
    frame();
    click(card->rect.center());
    ASSERT_TRUE(card->is_dragging);
    // Leaves keyboard input half finished as well as the mouse drag: a selected cell and a carried
    // hand card. Escape has to clear both kinds, or the next game would start with stale
    // selections.
    game->a11y->key_mode = true;
    game->a11y->board_selected = CellPos{1, 1};
    game->a11y->carrying_hand = 2;
    a11y->spoken.clear();
    audio->music.clear();
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(game->state, GameState::MENU);
    EXPECT_EQ(audio->music, std::vector<std::string>{"menu"});
    // The order matters: the confirmation is spoken first, then the menu is announced.
    EXPECT_EQ(a11y->spoken, (std::vector<std::string>{"返回主菜单。", "<announce>"}));
    EXPECT_FALSE(card->is_dragging);
    EXPECT_EQ(game->game_logic->selected_card, nullptr);
    EXPECT_FALSE(game->a11y->key_mode);
    EXPECT_FALSE(game->a11y->board_selected);
    EXPECT_FALSE(game->a11y->carrying_hand);
    // On the menu Escape only clears input.
    a11y->spoken.clear();
    send(key(SDLK_ESCAPE));
    EXPECT_EQ(game->state, GameState::MENU);
    EXPECT_TRUE(a11y->spoken.empty());
}

TEST_F(Controller, MusicHotKey) {
    make();
    send(key(SDLK_m));
    EXPECT_FALSE(game->settings.music_enabled);
    EXPECT_EQ(audio->music, std::vector<std::string>{"<stop>"});
    EXPECT_EQ(a11y->spoken.back(), "音乐，关");
    EXPECT_FALSE(game->settings_ui->music_switch.state);
    EXPECT_FALSE(stored("settings.json")["music_enabled"].get<bool>());
    send(key(SDLK_m));
    EXPECT_EQ(audio->music.back(), "menu");
    EXPECT_EQ(a11y->spoken.back(), "音乐，开");
    EXPECT_GE(audio->settings_updates, 2);
    // On the about screen music turned on starts nothing.
    game->_set_state(GameState::ABOUT);
    send(key(SDLK_m));
    send(key(SDLK_m));
    EXPECT_EQ(audio->music.back(), "<stop>");
    EXPECT_TRUE(game->settings.music_enabled);
    // On the settings screen the key does nothing here.
    game->_set_state(GameState::SETTINGS);
    send(key(SDLK_m));
    EXPECT_TRUE(game->settings.music_enabled);
}

TEST_F(Controller, UnlocksArePoppedOneAtATime) {
    // The notice runs on wall time, so the test moves a fake clock by 1/60 second per update. The
    // loop's 300 steps allow five simulated seconds, which ends the test even if the notice never
    // hides.
    clock::ScopedFakeWallClock wall;
    make();
    game->achievement_manager.unlock_first_clear();
    game->achievement_manager.unlock("flawless_win");
    game->update();
    EXPECT_EQ(game->achievement_notice->title, "初次胜利");
    EXPECT_EQ(count(audio->sounds, "achievement"), 1u);
    for (int i = 0; i < 300 && game->achievement_notice->state != "hidden"; ++i) {
        wall.now += 1.0 / 60;
        game->update();
        // The second unlock is already waiting, so checking the title in each step shows that it
        // does not replace a notice still on display.
        EXPECT_EQ(game->achievement_notice->title, "初次胜利");
    }
    EXPECT_EQ(game->achievement_notice->state, "hidden");
    // The update that hid the first notice did not yet fetch the next one; it takes one more
    // update to show the second title and play its sound.
    wall.now += 1.0 / 60;
    game->update();
    EXPECT_EQ(game->achievement_notice->title, "稳如老手");
    EXPECT_EQ(count(audio->sounds, "achievement"), 2u);
    // Silent with sound effects off, shown all the same.
    game->settings.sound_enabled = false;
    // Hides the notice by hand instead of running the clock, so that the next unlock can be shown.
    game->achievement_notice->state = "hidden";
    game->update();
    game->achievement_manager.unlock("ten_eliminate");
    game->update();
    EXPECT_EQ(game->achievement_notice->title, "熟能生巧");
    EXPECT_EQ(count(audio->sounds, "achievement"), 2u);
}

TEST_F(Controller, TheStatusLineFollowsTheSpeechSwitchAndSurvivesAFailingOverlay) {
    make();
    // A strip at the lower left of the 900 x 700 window, rows 670 to 695, where the status line is
    // drawn in dark blue.
    const Rect corner{8, 670, 400, 26};
    game->draw();
    EXPECT_TRUE(any_pixel(game->screen, corner, Colors::DARK_BLUE));
    game->settings.a11y_enabled = false;
    game->draw();
    EXPECT_FALSE(any_pixel(game->screen, corner, Colors::DARK_BLUE));
    game->settings.a11y_enabled = true;
    a11y->throw_on = "draw";
    game->draw();
    EXPECT_TRUE(any_pixel(game->screen, corner, Colors::DARK_BLUE));
    // Counts three overlay calls for three draws: the overlay is called even with speech switched
    // off, and the call that throws is counted too. Only the status line depends on the switch.
    EXPECT_EQ(a11y->draws, 3);
    EXPECT_TRUE(game->fonts.count("a11y_status"));
}

TEST_F(Controller, EndScreensShowTitleAndTurns) {
    make();
    game->activate_menu_button("start");
    // Assigned directly rather than through _set_state, so the end screen can be drawn without
    // playing a game to its end. The started game supplies the logic behind the turn line.
    game->state = GameState::WIN;
    game->draw();
    // Title centred on (450, 290), turn line on (450, 350), nothing between them.
    EXPECT_TRUE(any_pixel(game->screen, {430, 280, 40, 20}, Colors::BLACK));
    EXPECT_TRUE(any_pixel(game->screen, {420, 343, 60, 14}, Colors::BLACK));
    EXPECT_FALSE(any_pixel(game->screen, {300, 180, 300, 40}, Colors::BLACK));
    const Rgba background = read_pixel(game->screen, 20, 20);
    EXPECT_EQ((Rgb{background.r, background.g, background.b}), Colors::SKY_BLUE);
}

TEST_F(Controller, AnIdleFrameRendersNoGlyphs) {
    make();
    // The PLAYING and WIN screens in the loop below need a running game, so one is started first.
    game->activate_menu_button("start");
    for (GameState s : {GameState::MENU, GameState::ABOUT, GameState::ACHIEVEMENTS, GameState::SETTINGS,
                        GameState::PLAYING, GameState::WIN}) {
        game->state = s;
        // The first frames fill the text cache and let the animation finish. After 25 of them one
        // more frame must find its texts in the cache, so the counter may not move.
        for (int i = 0; i < 25; ++i) frame();  // the hand's flip has ended
        const auto before = glyph_render_count();
        frame();
        EXPECT_EQ(glyph_render_count(), before) << value_of(s);
    }
}

TEST_F(Controller, AchievementsBackButtonTakesOnlyALeftClick) {
    make();
    game->_set_state(GameState::ACHIEVEMENTS);
    const Point back = game->achievement_ui->back_btn.rect.center();
    // Each of these two presses breaks one condition: the right button on the target, then the
    // left button away from it. The single sound checked at the end shows that both were ignored
    // silently.
    send(press(back, SDL_BUTTON_RIGHT));
    send(press({1, 1}));
    EXPECT_EQ(game->state, GameState::ACHIEVEMENTS);
    send(press(back));
    EXPECT_EQ(game->state, GameState::MENU);
    EXPECT_EQ(audio->sounds, std::vector<std::string>{"button_click"});
}

TEST_F(Controller, AboutScreenPagesOnlyOnceItsButtonsWereDrawn) {
    make();
    game->_set_state(GameState::ABOUT);
    // The page buttons are empty until the first draw creates them, so code that handles clicks
    // must test them before use. The back button exists from the start.
    EXPECT_FALSE(game->about_ui->prev_btn);
    game->draw();
    ASSERT_TRUE(game->about_ui->prev_btn);
    // There are five pages, numbered 0 to 4. Previous on page 0 wraps to 4, and next on page 4
    // wraps to 0.
    click(game->about_ui->prev_btn->rect.center());
    EXPECT_EQ(game->about_ui->current_step, 4) << "the first page goes back to the last";
    click(game->about_ui->next_btn->rect.center());
    EXPECT_EQ(game->about_ui->current_step, 0);
    click(game->about_ui->back_btn.rect.center());
    EXPECT_EQ(game->state, GameState::MENU);
}

TEST_F(Controller, SettingsScreenChangesAreSpokenAndSaved) {
    make();
    game->_set_state(GameState::SETTINGS);
    // The window-size row sits at the end of the scrolled list.
    auto& panel = game->settings_ui->scroll_panel;
    panel.scroll_y = panel.max_scroll;
    panel.update_scrollbar();
    frame();
    ASSERT_TRUE(game->settings_ui->row_drawn(SettingsUI::RESOLUTION_ROW));
    a11y->spoken.clear();
    click(game->settings_ui->resolution_btn.rect.center());
    EXPECT_EQ(game->settings.screen_width, 1024);
    EXPECT_EQ(a11y->spoken.back(), "分辨率，1024 乘 768，下次启动生效");
    EXPECT_EQ(game->screen_width, 900) << "the window waits for Apply";
    EXPECT_EQ(stored("settings.json")["screen_width"], 1024);
    // A right click on Back neither leaves nor applies.
    send(press(game->settings_ui->back_btn.rect.center(), SDL_BUTTON_RIGHT));
    EXPECT_EQ(game->state, GameState::SETTINGS);
    // Apply resizes at once; its confirmation comes after the announcement.
    a11y->spoken.clear();
    click(game->settings_ui->apply_btn.rect.center());
    EXPECT_EQ(game->screen_width, 1024);
    EXPECT_EQ(game->screen_height, 768);
    EXPECT_EQ(a11y->spoken, (std::vector<std::string>{"<announce>", "设置已应用。"}));
    EXPECT_EQ(game->state, GameState::SETTINGS);
    EXPECT_EQ(game->settings_ui->resolution_btn.text, "1024 x 768");
    click(game->settings_ui->back_btn.rect.center());
    EXPECT_EQ(game->state, GameState::MENU);
}

TEST_F(Controller, F11TwiceComesBackToTheStoredWindow) {
    make();
    MenuUI* before = game->menu_ui.get();
    send(key(SDLK_F11));
    EXPECT_TRUE(game->settings.fullscreen);
    EXPECT_TRUE(stored("settings.json")["fullscreen"].get<bool>());
    EXPECT_NE(game->menu_ui.get(), before) << "screens rebuilt";
    EXPECT_TRUE(game->settings_ui->fullscreen_switch.state);
    send(key(SDLK_F11));
    EXPECT_FALSE(game->settings.fullscreen);
    EXPECT_FALSE(stored("settings.json")["fullscreen"].get<bool>());
    EXPECT_EQ(game->screen_width, 900);
    EXPECT_EQ(game->screen_height, 700);
}

// An input method composes from the letters it is handed while text input is
// on, and those never arrive as key presses: the game keeps it off.
TEST_F(Controller, TextInputStaysOffThroughEveryChangeOfTheWindow) {
    SDL_StartTextInput();
    make();
    EXPECT_FALSE(SDL_IsTextInputActive()) << "once the controller set its mode";
    struct Case {
        const char* what;
        std::function<void()> act;
        bool fullscreen_after;
    };
    const auto apply = [this] {
        game->_set_state(GameState::SETTINGS);
        frame();
        click(game->settings_ui->apply_btn.rect.center());
    };
    const std::vector<Case> cases = {
        {"F11 to full screen", [this] { send(key(SDLK_F11)); }, true},
        {"F11 back to the window", [this] { send(key(SDLK_F11)); }, false},
        {"Apply on the settings screen", apply, false},
        {"a rebuild for a new window size",
         [this] {
             SDL_SetWindowSize(media::window(), 1280, 720);
             SDL_Event e;
             while (SDL_PollEvent(&e)) send(e);
             ASSERT_EQ(game->screen_width, 1280);
         },
         false},
        {"the keyboard focus coming to the window",
         [this] { send(window_event(SDL_WINDOWEVENT_FOCUS_GAINED)); }, false},
    };
    for (const Case& c : cases) {
        SDL_StartTextInput();
        ASSERT_TRUE(SDL_IsTextInputActive());
        c.act();
        EXPECT_FALSE(SDL_IsTextInputActive()) << c.what;
        EXPECT_EQ(game->settings.fullscreen, c.fullscreen_after) << c.what;
    }
}

TEST_F(Controller, ARefusedFullScreenModeIsNotStored) {
    make();
    media::refuse_modes_for_tests(true);
    EXPECT_THROW(send(key(SDLK_F11)), std::runtime_error);
    media::refuse_modes_for_tests(false);
    EXPECT_FALSE(game->settings.fullscreen);
    EXPECT_FALSE(stored("settings.json")["fullscreen"].get<bool>());
}

TEST_F(Controller, AnUnusableStoredWindowSizeOpens900By700) {
    struct Case {
        int w, h;
        bool usable;
    };
    // A size is usable from 1 x 1 up to 7680 x 4320, both included. 7681 and 4321 are each one
    // step over in one dimension, and one bad dimension is enough to replace the pair: 900 x -1
    // opens 900 x 700.
    const Case cases[] = {{0, 99999, false},   {16384, 16384, false}, {7681, 4320, false},
                          {7680, 4321, false}, {900, -1, false},      {7680, 4320, true},
                          {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        // Written before make(), which reads it. The bad numbers stay in the record, so only the
        // opened window falls back.
        write_file(dir.file("settings.json"), "{\"screen_width\": " + std::to_string(c.w) +
                                                  ", \"screen_height\": " + std::to_string(c.h) +
                                                  "}");
        logging::ScopedCapture cap;
        make();
        EXPECT_EQ(game->screen_width, c.usable ? c.w : 900);
        EXPECT_EQ(game->screen_height, c.usable ? c.h : 700);
        EXPECT_EQ(game->settings.screen_width, c.w) << "the stored record stays as it is";
        EXPECT_EQ(cap.count(fmt("WARNING:root:窗口尺寸 %d x %d 无效，改用 900 x 700", c.w, c.h)),
                  c.usable ? 0u : 1u);
        // Ends this controller before the next case writes its file and builds another one.
        game.reset();
    }
}

TEST_F(Controller, AWindowSizeEventTakesTheNewSurfaceAndSize) {
    make();
    game->_set_state(GameState::SETTINGS);
    SettingsUI* before = game->settings_ui.get();
    a11y->spoken.clear();
    // The window system gives the window another size after the mode change:
    // SDL drops the surface it handed out and reports the size.
    SDL_SetWindowSize(media::window(), 1280, 720);
    SDL_Event e;
    while (SDL_PollEvent(&e)) send(e);
    // SDL invalidates the old window surface on a resize, so a controller that kept its former
    // pointer would draw to a dead surface. Comparing with the current one proves that the pointer
    // was renewed.
    EXPECT_EQ(game->screen, media::window_surface());
    EXPECT_EQ(game->screen_width, 1280);
    EXPECT_EQ(game->screen_height, 720);
    EXPECT_NE(game->settings_ui.get(), before) << "screens rebuilt for the new size";
    EXPECT_EQ(game->game_ui->screen_width, 1280);
    EXPECT_EQ(a11y->spoken, std::vector<std::string>{"<announce>"})
        << "the rebuilt screen is announced";
    frame();
    EXPECT_NO_THROW(media::present());
    // A size event that changes nothing rebuilds nothing.
    SettingsUI* after = game->settings_ui.get();
    // Repeats the current size, so the screens must stay the same objects. Without that check, a
    // redundant event would rebuild and announce the screen again.
    send(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720));
    EXPECT_EQ(game->settings_ui.get(), after);
    EXPECT_EQ(game->settings.screen_width, 900) << "the record is not touched";
}

TEST_F(Controller, ARefusedFullScreenModeOnApplyIsNotStored) {
    make();
    game->_set_state(GameState::SETTINGS);
    auto& panel = game->settings_ui->scroll_panel;
    panel.scroll_y = panel.max_scroll;
    panel.update_scrollbar();
    frame();
    click(game->settings_ui->fullscreen_switch.pill().center());
    ASSERT_TRUE(game->settings.fullscreen);
    ASSERT_TRUE(stored("settings.json")["fullscreen"].get<bool>())
        << "the switch itself is saved at once";
    media::refuse_modes_for_tests(true);
    EXPECT_THROW(click(game->settings_ui->apply_btn.rect.center()), std::runtime_error);
    media::refuse_modes_for_tests(false);
    EXPECT_FALSE(game->settings.fullscreen);
    EXPECT_FALSE(stored("settings.json")["fullscreen"].get<bool>())
        << "the next start opens the window that worked";
}

TEST_F(Controller, TheAchievementsStoreIsBuiltAfterTheDisplayTheFontsAndTheSound) {
    write_file(dir.file("settings.json"), R"({"screen_width": 1024, "screen_height": 768})");
    write_file(dir.file("achievements.json"), "damaged");
    ControllerParts p = parts();
    // Starts as true, and the size below as zero, so the checks also fail if the audio factory is
    // never called.
    bool store_built_before_sound = true;
    SDL_Point window_at_sound{};
    // Wraps the factory to look at the world in the middle of construction. The original is copied
    // into the capture because p.audio is about to hold this wrapper, and calling it by that name
    // would recurse.
    p.audio = [&, audio = p.audio](GameSettings& s) {
        // The backup appears only once the damaged achievements file has been read, so its absence
        // here shows that the store has not been built yet.
        store_built_before_sound = fs::exists(dir.file("achievements.json.corrupt.bak"));
        const SDL_Surface* w = media::window_surface();
        window_at_sound = {w->w, w->h};
        return audio(s);
    };
    logging::ScopedCapture cap;
    game = std::make_unique<GameController>(surface, p);
    EXPECT_FALSE(store_built_before_sound)
        << "the damaged file is read after the sound manager is built";
    EXPECT_EQ(window_at_sound.x, 1024) << "and after the display mode";
    EXPECT_EQ(window_at_sound.y, 768);
    EXPECT_TRUE(fs::exists(dir.file("achievements.json.corrupt.bak")));
    EXPECT_EQ(cap.count("ERROR:root:读取成就文件失败: "), 1u);
}

TEST_F(Controller, ARebuildEndsAMouseDrag) {
    make();
    game->activate_menu_button("start");
    frame();
    const CardPtr card = game->hand_cards[1];
    // Remembers where the card rested in the hand. Once the drag is cut short, the card has to
    // return there rather than stay at the pointer.
    const Point slot = card->original_pos;
    send(press(card->rect.center()));
    send(motion({300, 300}));
    ASSERT_TRUE(card->is_dragging);
    send(key(SDLK_F11));
    EXPECT_FALSE(card->is_dragging);
    EXPECT_EQ(card->rect.topleft(), slot);
    EXPECT_EQ(game->game_ui->dragging_card, nullptr);
    EXPECT_EQ(game->hand_cards.size(), 3u) << "the game survives the rebuild";
}

TEST_F(Controller, TheBrowserBuildNeverGoesFullScreen) {
    web::ScopedBrowserBuild browser;
    write_file(dir.file("settings.json"), R"({"fullscreen": true})");
    // Both possible sources ask for full screen. The controller overrides that in memory only, so
    // the stored text must come back unchanged.
    browser.storage->items["quillbrook_settings"] = R"({"fullscreen": true})";
    logging::ScopedCapture cap;
    make();
    EXPECT_TRUE(game->is_web);
    EXPECT_FALSE(game->settings.fullscreen);
    EXPECT_EQ(browser.storage->items["quillbrook_settings"], R"({"fullscreen": true})") << "not saved";
    EXPECT_EQ(cap.count("INFO:root:运行在Web环境，已禁用全屏模式"), 1u);
    a11y->spoken.clear();
    send(key(SDLK_F11));
    EXPECT_FALSE(game->settings.fullscreen);
    EXPECT_TRUE(a11y->spoken.empty());
}

TEST_F(Controller, TheExitEntryShutsDownAndRaisesTheExitRequest) {
    make();
    try {
        game->activate_menu_button("exit");
        // Reached only if the call returns. FAIL() records the failure and returns from the test
        // without throwing, so the handler below does not run for it.
        FAIL() << "no exit request";
    } catch (const ExitRequest& request) {
        EXPECT_EQ(request.status, 0);
    }
    // The entry reads "media up" because the accessibility layer is shut down while the media
    // library is still running. The library closes afterwards, as the next check shows.
    EXPECT_EQ(journal, std::vector<std::string>{"shutdown, media up"});
    EXPECT_FALSE(media::is_initialised());
}

TEST_F(Controller, AFailingLayerShutDownStillExits) {
    // The layer's shutdown throws, but that must neither keep the media library open nor replace
    // the ExitRequest the caller waits for.
    a11y_throw_on = "shutdown";
    make();
    EXPECT_THROW(game->activate_menu_button("exit"), ExitRequest);
    EXPECT_FALSE(media::is_initialised());
}

}  // namespace
}  // namespace quillbrook::testing
