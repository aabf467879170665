// The accessibility controller in a real game controller: construction, the
// global keys, the screen announcements, the per-frame announcements, the
// overlay and the failure handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/json_text.h"
#include "tests/a11y/a11y_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"

namespace quillbrook::testing {
namespace {

using Controller = A11yTest;

// The start announcement gives the screen's name, the number of items and the focused item. It
// differs from the F2 answer, which also tells the item's position (第1项，共6项).
const std::string kMenuTitle = "主菜单。共6项。开始游戏，普通模式";
// The same intro is expected with and without a game behind the playing screen; only the table
// summary after it depends on one.
const std::string kNormalIntro =
    "开始普通模式。用 Tab 在桌面、手牌、牌堆之间切换，方向键移动，回车确认。按 I "
    "可随时朗读整个局面，按 F1 听键位说明。";

// Outputs are chosen while the layer is built, before any key is pressed. The recording output
// sits under "tolk", first in the priority order, so the log and the backend name both say Tolk
// though no screen reader takes part.
TEST_F(Controller, BuildsSpeechProbesAndAnnouncesTheMenu) {
    logging::ScopedCapture log;
    start();
    // heard() empties the journal as it reads, so this equality also proves that construction
    // spoke exactly one text, and with the interrupt flag.
    EXPECT_EQ(heard(), (std::vector<Spoken>{{kMenuTitle, true}}));
    EXPECT_TRUE(log.contains("INFO:root:语音后端：Tolk"));
    EXPECT_FALSE(log.contains("未检测到读屏软件"));
    EXPECT_EQ(layer->zone, "board");
    EXPECT_EQ(layer->board_cursor, (CellPos{0, 0}));
    EXPECT_FALSE(layer->key_mode);
    EXPECT_EQ(game->narrate("你好"), true);
    EXPECT_EQ(game->a11y->speech_backend_name(), "Tolk");
    EXPECT_FALSE(game->a11y->speech_pending_retry());
}

// A factory that returns nullptr for each key leaves the output table empty. The layer must still
// be built: the backend name is then 无, the diagnosis reports all four keys as 后端未注册, and a retry
// stays pending because no output is active. The log capture starts before construction because
// these lines are written during it.
TEST_F(Controller, WithoutAScreenReaderTheDiagnosisIsLogged) {
    logging::ScopedCapture log;
    ControllerParts p = parts(false);
    p.a11y = [](GameController& c) {
        return std::make_unique<A11yController>(
            c, [](std::string_view, const LogAdapter&) { return std::unique_ptr<SpeechOutput>(); });
    };
    game = std::make_unique<GameController>(surface, p);
    ASSERT_NE(game->a11y, nullptr);
    EXPECT_TRUE(log.contains("INFO:root:语音后端：无"));
    EXPECT_TRUE(
        log.contains("WARNING:root:"
                     "未检测到读屏软件：Tolk：后端未注册；NVDA：后端未注册；争渡：后端未注册；SAPI"
                     "：后端未注册；"));
    EXPECT_TRUE(game->a11y->speech_pending_retry());
}

// The program lives in /opt/qb. Started from /home/p, the list is /opt/qb alone: neither /home/p
// nor its existing dll folder gets in. Started from /opt/qb, the dll folder below it is added.
TEST(LibraryDirectories, TheWorkingDirectoryCountsOnlyWhenItIsTheProgramsOwn) {
    const std::set<std::string> dirs{"/opt/qb", "/opt/qb/dll", "/home/p", "/home/p/dll"};
    // The working directory is copied into its callback, while is_dir refers to the test's own
    // directory set, which must outlive each context made here.
    const auto context = [&](std::string cwd) {
        SearchContext ctx;
        ctx.style = PathStyle::Posix;
        ctx.cwd = [cwd] { return std::optional<std::string>(cwd); };
        ctx.executable_path = [] { return std::optional<std::string>("/opt/qb/quillbrook"); };
        ctx.main_file = ctx.executable_path;
        ctx.is_dir = [&](const std::string& p) { return dirs.count(p) > 0; };
        return ctx;
    };
    EXPECT_EQ(A11yController::_dll_dirs(context("/home/p")), std::vector<std::string>{"/opt/qb"});
    EXPECT_EQ(A11yController::_dll_dirs(context("/opt/qb")),
              (std::vector<std::string>{"/opt/qb", "/opt/qb/dll"}));
    // A trailing slash must not make the program's own directory look like a foreign one.
    EXPECT_EQ(A11yController::_dll_dirs(context("/opt/qb/")),
              (std::vector<std::string>{"/opt/qb", "/opt/qb/dll"}));
}

// The settings file has to be written before the controller is built, which is why start() takes
// the text.
TEST_F(Controller, TheStoredSpeechSettingsAreTaken) {
    start(R"({"a11y_nav_mode": false, "a11y_rate": 3})");
    EXPECT_FALSE(layer->focus->active);
    // Addresses are compared, not values: the layer must work on the controller's own settings
    // object, so a change made on either side is seen by the other.
    EXPECT_EQ(&layer->settings, &game->settings);
}

// Each global key: what it speaks (text and interrupt flag), and whether the
// same key pressed again at once is heard again (only texts said with repeats
// allowed are).
TEST_F(Controller, GlobalKeysSpeakWithTheirModes) {
    start();
    // The recording output describes itself as 可用（记录） only after a probe has set its ok flag; the
    // other three places have no output to ask.
    const std::string diagnosis =
        "Tolk：可用（记录）；NVDA：后端未注册；争渡：后端未注册；SAPI：后端未注册；";
    struct Case {
        SDL_Keycode key;
        std::vector<std::string> first;
        std::vector<std::string> again;  // at once
    };
    const Case cases[] = {
        {SDLK_F1, {a11y_help_text()}, {}},
        {SDLK_F2, {"主菜单。第1项，共6项。开始游戏，普通模式"}, {}},
        {SDLK_F5, {diagnosis}, {diagnosis}},
        {SDLK_TAB, {"键盘导航模式：关。"}, {"键盘导航模式：开。"}},
        {SDLK_BACKSPACE, {"键盘导航模式：开。"}, {"键盘导航模式：关。"}},
    };
    for (const Case& c : cases) {
        // Moves past the repeat window so that nothing said in the previous case can suppress this
        // one. The second press below comes with no wait, so an unchanged text is dropped there
        // unless its key allows repeats: F1 and F2 fall silent, F5 is heard twice.
        wait();
        heard();
        press_key(c.key);
        const std::vector<Spoken> first = heard();
        press_key(c.key);
        EXPECT_EQ(heard_texts(), c.again) << SDL_GetKeyName(c.key);
        std::vector<std::string> texts;
        for (const auto& s : first) {
            texts.push_back(s.text);
            EXPECT_TRUE(s.interrupt) << s.text;
        }
        EXPECT_EQ(texts, c.first) << SDL_GetKeyName(c.key);
    }
}

// The output in use refuses a text and no other output is there: speech is
// down, the status line says so, and F5's line names the output and its reason.
TEST_F(Controller, ARefusedTextLeavesSpeechDownAndF5SaysWhy) {
    start();
    wait();
    heard();
    journal->accept = false;
    press_key(SDLK_DOWN);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{"无尽模式，挑战尽可能高的回合数"});
    EXPECT_EQ(layer->speech_backend_name(), "无");
    EXPECT_TRUE(layer->speech_pending_retry());

    std::vector<std::string> drawn;
    text_cache().clear();
    watch_text_renders([&](const Font&, std::string_view t) { drawn.emplace_back(t); });
    frame();
    watch_text_renders(nullptr);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "语音：无（未检测到读屏，每10秒重试）"),
              drawn.end());

    wait();
    press_key(SDLK_F5);
    EXPECT_TRUE(heard().empty()) << "nothing speaks until the retry";
    EXPECT_EQ(layer->narrator->history().back(),
              "Tolk：记录输出拒绝；NVDA：后端未注册；争渡：后端未注册；SAPI：后端未注册；");
}

TEST_F(Controller, HelpReadsBothTablesAndNoF5) {
    const std::string help = a11y_help_text();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the help begins with this text.
    EXPECT_EQ(help.rfind("无障碍键位说明。 全局按键： ↑ ↓ ← "
                         "→：移动焦点（菜单、设置、成就、结算界面）。 回车 / 空格：",
                         0),
              0u)
        << help;
    EXPECT_NE(help.find("。 PageUp / PageDown：上一个 / 下一个设置分组。 对局中另有： "
                        "Tab：在「桌面 / 手牌 / 牌堆 / 信息」之间切换区域。"),
              std::string::npos);
    EXPECT_TRUE(help.ends_with(" I：朗读当前局面（回合、灵感、手牌、桌面）。 Esc：返回主菜单。"));
    EXPECT_EQ(help.find("F5"), std::string::npos);
    // 2 opening lines, 11 rows, the play heading and 8 rows, each line ending in
    // "。" or "：".
    std::size_t lines = 0;
    // The full stop 。 takes three bytes in UTF-8, so the search resumes three bytes further on.
    for (std::size_t at = 0; (at = help.find("。", at)) != std::string::npos; at += 3) ++lines;
    // Of the two opening lines only the first ends in 。; the second and the play heading end in ：.
    // That leaves 1 + 11 + 8 = 20 full stops, and a row added to either table changes the sum.
    EXPECT_EQ(lines, 1u + 11u + 8u);
}

TEST_F(Controller, F3ConfirmsSwitchingOffBeforeMutingAndSavesBothWays) {
    start();
    heard();
    // heard() empties only the spoken texts. The call list still holds the start announcement and
    // must be cleared for front() to be the first call made by F3.
    journal->calls.clear();
    press_key(SDLK_F3);
    EXPECT_FALSE(game->settings.a11y_enabled);
    // Silenced first, then the confirmation is heard, then the mute holds.
    ASSERT_FALSE(journal->calls.empty());
    EXPECT_EQ(journal->calls.back(), "speak:语音朗读已关闭。");
    EXPECT_EQ(journal->calls.front(), "stop");
    // The file is read back from disk, which shows that the key press itself saved the setting and
    // did not only change it in memory.
    EXPECT_EQ(GameSettings::from_dict(json_text::parse(read_file(dir.file("settings.json"))))
                  .a11y_enabled,
              false);
    heard();
    press_key(SDLK_DOWN);
    EXPECT_TRUE(heard().empty()) << "muted";
    press_key(SDLK_F3);
    EXPECT_EQ(heard(), (std::vector<Spoken>{{"语音朗读已开启。", true}}));
    EXPECT_EQ(GameSettings::from_dict(json_text::parse(read_file(dir.file("settings.json"))))
                  .a11y_enabled,
              true);
}

// The skipped names follow the ring from the place after Tolk, the active output, and not from the
// place after 自动, which would reach Tolk at once with nothing skipped. The sentence uses the
// ring's short name 争渡, not the display name 争渡读屏.
TEST_F(Controller, F4CyclesTheOutputAndStoresItsName) {
    start();
    heard();
    press_key(SDLK_F4);
    // Automatic with the only working output active: the ring goes round the
    // three others and pins the one in use.
    EXPECT_EQ(heard(), (std::vector<Spoken>{{"语音后端：Tolk（已跳过 NVDA、争渡、SAPI）", true}}));
    // The ring name is what gets stored, not the lower-case output key "tolk".
    EXPECT_EQ(game->settings.a11y_speech_backend, "Tolk");
    EXPECT_EQ(GameSettings::from_dict(json_text::parse(read_file(dir.file("settings.json"))))
                  .a11y_speech_backend,
              "Tolk");
    press_key(SDLK_F4);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{"语音后端：自动（已跳过 NVDA、争渡、SAPI）"})
        << "pinned: the walk ends at the automatic choice, and is heard again at once";
}

TEST_F(Controller, WhereAmIOnEachScreen) {
    start();
    game->menu_ui->selected_index = 1;
    layer->build_menu_focus();
    EXPECT_EQ(layer->describe_state(), "主菜单。第2项，共6项。无尽模式，挑战尽可能高的回合数");
    enter(GameState::SETTINGS);
    EXPECT_EQ(layer->describe_state(), "设置。第1项，共24项。音频设置");
    game->start_game(GameMode::ENDLESS);
    layer->on_state_changed();
    EXPECT_EQ(layer->describe_state(), "对局中。第2回合，无尽模式。灵感0，共8。牌堆剩余" +
                                           std::to_string(game->game_logic->deck.size()) +
                                           "张，手牌3张。");
}

// Each piece of keyboard state is set away from its default first, so the checks at the end can
// tell a reset from a value that was never touched. The intro interrupts, while the table summary
// is queued behind it and so does not cut it off.
TEST_F(Controller, EnteringAGameResetsKeyboardPlayAndSpeaksIntroThenTable) {
    start();
    game->start_game(GameMode::NORMAL);
    GameLogic& g = *game->game_logic;
    // The dealt cards are replaced by a fixed table, so the expected sentence does not depend on
    // the deal.
    for (auto& r : g.rows_list) r.fill(nullptr);
    g.rows_list[0][0] = std::make_shared<Card>(5);
    g.rows_list[0][2] = std::make_shared<Card>(3);
    g.rows_list[2][0] = std::make_shared<Card>(9);
    g.rows_list[2][1] = std::make_shared<Card>(1);
    g.turn = 4;
    g.inspiration = 2;
    g.deck.resize(27);
    // A pair selection lifts its card; a screen rebuild must lower it again.
    g.rows_list[2][1]->is_dragging = true;
    layer->board_selected = CellPos{2, 1};
    layer->carrying_hand = 1;
    layer->key_mode = true;
    layer->zone = "deck";
    // The summary must still say 第1行第1列, so the cursor has to be reset before the table is
    // described. Indices count from 0, spoken rows and columns from 1.
    layer->board_cursor = {2, 2};
    layer->hand_cursor = 2;
    heard();
    layer->on_state_changed();
    EXPECT_EQ(
        heard(),
        (std::vector<Spoken>{
            {kNormalIntro, true},
            {"桌面三行三列。第1行：5、空、3。第2行：空、空、空。第3行：9、1、空。光标在第1行第1列。"
             "第4回合，普通模式。灵感2，共8。牌堆剩余27张，手牌3张。",
             false}}));
    EXPECT_EQ(layer->zone, "board");
    EXPECT_EQ(layer->board_cursor, (CellPos{0, 0}));
    EXPECT_EQ(layer->hand_cursor, 0);
    EXPECT_FALSE(layer->board_selected);
    EXPECT_FALSE(layer->carrying_hand);
    EXPECT_FALSE(layer->key_mode);
    EXPECT_FALSE(g.rows_list[2][1]->is_dragging) << "the card lifted by the selection is lowered";
}

// Leaving by Escape must lower the lifted card too. The card is read after the return to the menu,
// so the test relies on the game's table outliving the change of screen.
TEST_F(Controller, EscapeDuringAGameLowersTheKeyboardSelection) {
    start();
    game->start_game(GameMode::NORMAL);
    GameLogic& g = *game->game_logic;
    g.rows_list[1][1] = std::make_shared<Card>(4);
    g.rows_list[1][1]->is_dragging = true;
    layer->board_selected = CellPos{1, 1};
    press_key(SDLK_ESCAPE);
    EXPECT_EQ(game->state, GameState::MENU);
    EXPECT_FALSE(g.rows_list[1][1]->is_dragging);
}

TEST_F(Controller, AGameScreenWithoutAGameHasNoTableSummary) {
    start();
    // The state is set directly, without start_game, so the playing screen has no game behind it.
    game->state = GameState::PLAYING;
    heard();
    layer->on_state_changed();
    EXPECT_EQ(heard(), (std::vector<Spoken>{{kNormalIntro, true}}));
    auto s = window(900, 700);
    layer->draw(s.get());
    // Not one of the 900 by 700 pixels may differ from the sky-blue background.
    EXPECT_EQ(count_not(s.get(), {0, 0, 900, 700}, Colors::SKY_BLUE), 0)
        << "no cursors without a game";
}

TEST_F(Controller, AnAchievementPopUpIsAnnouncedOncePerShowing) {
    start();
    heard();
    AchievementNotice& notice = *game->achievement_notice;
    notice.show("初次胜利", "赢下第一局普通模式（桌面、手牌、牌堆全清）。");
    const Spoken announced{"成就解锁。初次胜利，赢下第一局普通模式（桌面、手牌、牌堆全清）。",
                           false};
    struct Step {
        const char* state;
        std::vector<Spoken> said;
    };
    for (const Step& step :
         {Step{"sliding_in", {}}, Step{"showing", {announced}}, Step{"showing", {}},
          Step{"sliding_out", {}}, Step{"hidden", {}}, Step{"showing", {announced}}}) {
        notice.state = step.state;
        wait();
        layer->after_update();
        EXPECT_EQ(heard(), step.said) << step.state;
    }
    // A change of screen forgets it: announced again on the next frame.
    enter(GameState::ABOUT);
    wait();
    layer->after_update();
    EXPECT_EQ(heard(), std::vector<Spoken>{announced});
}

TEST_F(Controller, AnAchievementAnnouncementEndsInOneFullStop) {
    start();
    heard();
    AchievementNotice& notice = *game->achievement_notice;
    const auto announce = [&](const std::string& title, const std::string& desc) {
        notice.show(title, desc);
        notice.state = "showing";
        wait();
        layer->after_update();
        notice.state = "hidden";
        layer->after_update();
        return heard_texts();
    };
    // Every achievement the game has, as its pop-up shows it.
    ASSERT_FALSE(game->achievement_manager.achievements.empty());
    for (const Achievement& a : game->achievement_manager.achievements) {
        ASSERT_TRUE(a.desc.ends_with("。")) << a.id;
        const std::string desc = a.desc.substr(0, a.desc.size() - std::string("。").size());
        EXPECT_EQ(announce(a.name, a.desc),
                  std::vector<std::string>{"成就解锁。" + a.name + "，" + desc + "。"})
            << a.id;
    }
    // Only the description's last full stop goes.
    for (const auto& [desc, said] : {std::pair{"没有句号", "成就解锁。标题，没有句号。"},
                                     std::pair{"两句。第二句。", "成就解锁。标题，两句。第二句。"}})
        EXPECT_EQ(announce("标题", desc), std::vector<std::string>{said}) << desc;
}

TEST_F(Controller, KeyReadyIsSaidOnceEachTimeTheMeterFills) {
    start();
    game->start_game(GameMode::NORMAL);
    layer->on_state_changed();
    GameLogic& g = *game->game_logic;
    const Spoken ready{"KEY 已就绪。按 K 开启 KEY 模式，回车消除一张牌。", false};
    for (const auto& [insp, said] :
         {std::pair{7, std::vector<Spoken>{}}, std::pair{8, std::vector<Spoken>{ready}},
          std::pair{8, std::vector<Spoken>{}}, std::pair{0, std::vector<Spoken>{}},
          std::pair{8, std::vector<Spoken>{ready}}}) {
        g.inspiration = insp;
        // Without this wait the narrator's repeat window could swallow the second announcement, or
        // hide a wrong one in the silent steps.
        wait();
        heard();
        // Speech follows the change to full, not the full state: 7 is silent, 8 speaks, 8 again is
        // silent, and after the drop to 0 the next 8 speaks.
        layer->after_update();
        EXPECT_EQ(heard(), said) << insp;
    }
    // A rebuild of the screens during the game says it again on the next frame.
    layer->on_state_changed();
    wait();
    heard();
    layer->after_update();
    EXPECT_EQ(heard(), std::vector<Spoken>{ready});
}

TEST_F(Controller, KeyModeIsArmedOnlyWithAFullMeter) {
    start();
    layer->_toggle_key_mode();
    EXPECT_EQ(heard().size(), 1u) << "only the start announcement: no game, nothing said";
    game->start_game(GameMode::NORMAL);
    GameLogic& g = *game->game_logic;
    g.inspiration = 5;
    // KEY mode is forced on with the meter at 5 of 8. The toggle must then give the refusal and
    // still leave the mode off.
    layer->key_mode = true;
    heard();
    layer->_toggle_key_mode();
    EXPECT_FALSE(layer->key_mode);
    g.inspiration = 8;
    layer->_toggle_key_mode();
    EXPECT_TRUE(layer->key_mode);
    layer->_toggle_key_mode();
    EXPECT_FALSE(layer->key_mode);
    EXPECT_EQ(heard_texts(),
              (std::vector<std::string>{"灵感值还没满，暂时不能用 KEY。现在是5，需要8。",
                                        "KEY 模式，开。回车消除光标所在的那张牌。",
                                        "KEY 模式，关。回车消除光标所在的那张牌。"}));
}

TEST_F(Controller, OverlayFollowsTheScreenAndTheNavigationMode) {
    start();
    const Rect start_btn = game->menu_ui->buttons.at("start").rect;
    const auto frame_at_start = [&] {
        game->draw();
        // Samples a point three pixels left of the button at mid-height, where the left side of
        // the focus frame is drawn.
        return read_pixel(game->screen, start_btn.x - 3, start_btn.centery()).rgb();
    };
    EXPECT_EQ(frame_at_start(), Colors::ORANGE);
    press_key(SDLK_TAB);
    EXPECT_NE(frame_at_start(), Colors::ORANGE) << "Tab hides the frame";
    press_key(SDLK_TAB);
    game->start_game(GameMode::NORMAL);
    layer->on_state_changed();
    // Set after on_state_changed, which would clear it. With KEY mode on, the frame round the
    // cursor's cell at (0,0) is red.
    layer->key_mode = true;
    game->draw();
    const Rect cell = game->game_ui->cell_rect(0, 0);
    EXPECT_EQ(read_pixel(game->screen, cell.x - 3, cell.centery()).rgb(), Colors::RED);
}

// An impossible page number makes the announcement fail. The error must stay inside the layer as a
// single warning, and KEY mode must be reset all the same.
TEST_F(Controller, AFailedAnnouncementIsLoggedAndTheResetStays) {
    start();
    logging::ScopedCapture log;
    game->about_ui->current_step = 42;  // no such page
    layer->key_mode = true;
    enter(GameState::ABOUT);
    EXPECT_FALSE(layer->key_mode);
    ASSERT_EQ(log.at(logging::Level::WARNING).size(), 1u);
    // Only the start of the line is compared, since the error's own text follows it.
    EXPECT_EQ(log.at(logging::Level::WARNING)[0].rfind("WARNING:a11y:界面切换播报失败：", 0), 0u);
}

// The journal is shared between the test and the output, so it can still be read once the outputs
// are released.
TEST_F(Controller, ShutdownReleasesTheOutputsAndSpeechEnds) {
    start();
    game->a11y->shutdown();
    EXPECT_EQ(journal->calls.back(), "shutdown");
    heard();
    EXPECT_FALSE(game->narrate("还在吗"));
    EXPECT_TRUE(heard().empty());
    // A second shutdown finds no output left and must simply return; an error thrown here would
    // fail the test.
    game->a11y->shutdown();
}

// The keys go straight to the layer, so the controller does not act on them and Escape cannot
// change the screen under test. False means that the key is left to the controller, also on the
// playing and end screens with no game started.
TEST_F(Controller, KeysNoHandlerTakesReachTheGameController) {
    start();
    for (GameState s : {GameState::MENU, GameState::ABOUT, GameState::ACHIEVEMENTS,
                        GameState::SETTINGS, GameState::PLAYING, GameState::WIN}) {
        game->state = s;
        for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_F11, SDLK_m, SDLK_KP_1})
            EXPECT_FALSE(layer->handle_key(key_down(k))) << value_of(s) << " " << SDL_GetKeyName(k);
    }
}

}  // namespace
}  // namespace quillbrook::testing
