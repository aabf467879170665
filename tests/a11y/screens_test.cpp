// The keyboard use of the main menu, the about screen, the achievements screen
// and the end screen, key by key as a player presses them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/message.h"
#include "tests/a11y/a11y_fixture.h"

namespace quillbrook::testing {
namespace {

using Screens = A11yTest;

// Tests append the focused entry's label to this title, because the menu speaks both as one
// utterance.
const std::string kMenuTitle = "主菜单。共6项。";
// Adjacent literals join with nothing between them, so the page is one unbroken string. The label
// must match it exactly, with no space or line break left where the screen wraps the text.
const std::string kPage1 =
    "第1步，游戏目标。普通模式：打光桌面、手牌、牌堆里的牌。三处都空了才算胜利，只清桌面不算。无尽"
    "模式：牌堆会自动补牌，"
    "比谁撑的回合多。桌面占满又无牌可配时，这局结束。";
const std::string kPage5 =
    "第5步，其它按键。鼠标：点击、拖拽卡片。ESC 返回，F11 全屏，M 音乐开关。F2 状态，F3 "
    "语音开关，F4 换语音后端，F5 "
    "语音诊断。不要忘记作者是Tamsel";

// Each case starts from the selection the one before it left, so the order of the table matters.
// From entry 0, Up wraps to 5 and Down wraps back to 0; D and Right then climb to 2, and A and
// Left come down again.
TEST_F(Screens, MenuArrowsAndLettersMoveTheMenuSelectionWithWrapAround) {
    start();
    struct Case {
        SDL_Keycode key;
        int index;
        std::string said;
    };
    const Case cases[] = {
        {SDLK_UP, 5, "退出游戏"},
        {SDLK_DOWN, 0, "开始游戏，普通模式"},
        {SDLK_w, 5, "退出游戏"},
        {SDLK_s, 0, "开始游戏，普通模式"},
        {SDLK_d, 1, "无尽模式，挑战尽可能高的回合数"},
        {SDLK_RIGHT, 2, "成就"},
        {SDLK_a, 1, "无尽模式，挑战尽可能高的回合数"},
        {SDLK_LEFT, 0, "开始游戏，普通模式"},
        {SDLK_END, 5, "退出游戏"},
        {SDLK_HOME, 0, "开始游戏，普通模式"},
    };
    // Reading the record also empties it. This call throws away what start() made the layer say,
    // so that the exact comparisons below see one key's speech each.
    heard();
    for (const Case& c : cases) {
        wait();
        press_key(c.key);
        // The second member of Spoken is the interrupt flag: moving the focus cuts off whatever
        // was being said.
        EXPECT_EQ(heard(), (std::vector<Spoken>{{c.said, true}})) << SDL_GetKeyName(c.key);
        EXPECT_EQ(game->menu_ui->selected_index, c.index);
        // The menu's own selection and the layer's focus are two separate indices, and every key
        // has to leave them equal.
        EXPECT_EQ(layer->focus->index, c.index);
    }
}

TEST_F(Screens, MenuConfirmKeysActivateTheSelectedEntry) {
    for (SDL_Keycode k : {SDLK_RETURN, SDLK_KP_ENTER, SDLK_SPACE}) {
        start();
        // The selection is written straight into the menu, without a key press, so confirming has
        // to go by selected_index to reach the about screen.
        game->menu_ui->selected_index = 4;
        audio->sounds.clear();
        heard();
        press_key(k);
        EXPECT_EQ(game->state, GameState::ABOUT) << SDL_GetKeyName(k);
        EXPECT_EQ(audio->sounds, std::vector<std::string>{"button_click"});
        // The screen's name interrupts, while the page text is queued behind it. If both
        // interrupted, the name would be cut off by the page.
        EXPECT_EQ(heard(), (std::vector<Spoken>{{"关于与新手教程。", true}, {kPage1, false}}));
        // Confirming has left the menu, so the controller is destroyed here and the next key
        // starts from a new one.
        game.reset();
    }
}

TEST_F(Screens, MenuFocusReturnsToTheEntryLastUsed) {
    start();
    // Four steps down from entry 0 reach entry 4, the about screen.
    for (int i = 0; i < 4; ++i) press_key(SDLK_DOWN);
    press_key(SDLK_RETURN);
    ASSERT_EQ(game->state, GameState::ABOUT);
    heard();
    press_key(SDLK_ESCAPE);
    // Escape speaks no confirmation of its own, so the menu's announcement interrupts here instead
    // of being queued.
    EXPECT_EQ(heard(), (std::vector<Spoken>{{kMenuTitle + "关于与新手教程", true}}));
    EXPECT_EQ(layer->focus->index, 4);
}

// An index outside the list is clamped, not wrapped: 9 becomes the last entry, 5, and -3 becomes
// 0. Wrapping round six entries would give 3 in both cases.
TEST_F(Screens, MenuListClampsASelectionOutsideIt) {
    start();
    game->menu_ui->selected_index = 9;
    layer->build_menu_focus();
    EXPECT_EQ(layer->focus->index, 5);
    game->menu_ui->selected_index = -3;
    layer->build_menu_focus();
    EXPECT_EQ(layer->focus->index, 0);
}

TEST_F(Screens, StartingAGameFromTheMenuAnnouncesTheModeAndTheTable) {
    start();
    game->menu_ui->selected_index = 1;
    heard();
    press_key(SDLK_RETURN);
    ASSERT_EQ(game->state, GameState::PLAYING);
    const std::vector<Spoken> said = heard();
    ASSERT_EQ(said.size(), 2u);
    // With a start position of 0, rfind can match only at the beginning, so this tests a prefix
    // and leaves the rest of the sentence open.
    EXPECT_EQ(said[0].text.rfind("开始无尽模式。", 0), 0u);
    EXPECT_TRUE(said[0].interrupt);
    EXPECT_EQ(said[1].text.rfind("桌面三行三列。", 0), 0u);
    EXPECT_FALSE(said[1].interrupt);
}

// Steps count from 0, so page 1 is step 0 and page 5 is step 4. Turning a page changes the text
// under a focus that stays put, and what is spoken is the new page, not the label of the button
// pressed.
TEST_F(Screens, AboutPagesTurnByEnterWithWrapAroundAndTheFocusStays) {
    start();
    enter(GameState::ABOUT);
    EXPECT_EQ(layer->focus->current()->label, kPage1)
        << "nothing stands where the line breaks were";
    // Left and Right only move the focus.
    press_key(SDLK_RIGHT);
    press_key(SDLK_LEFT);
    EXPECT_EQ(heard_texts(), (std::vector<std::string>{"上一步", kPage1}));
    EXPECT_EQ(game->about_ui->current_step, 0);
    // Previous on page 1 goes to page 5.
    press_key(SDLK_DOWN);
    heard();
    press_key(SDLK_RETURN);
    EXPECT_EQ(game->about_ui->current_step, 4);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{kPage5});
    EXPECT_EQ(layer->focus->current()->key, "about:prev");
    // Next on page 5, and Enter on the heading, go forward.
    press_key(SDLK_DOWN);
    // Drops the label that Down has just spoken, leaving only the page text that the turn
    // produces.
    heard();
    press_key(SDLK_SPACE);
    EXPECT_EQ(game->about_ui->current_step, 0);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{kPage1});
    press_key(SDLK_HOME);
    press_key(SDLK_KP_ENTER);
    EXPECT_EQ(game->about_ui->current_step, 1);
    EXPECT_EQ(
        layer->focus->current()->label.rfind("第2步，怎么出牌。开局：桌面 2 张，手牌 3 张。", 0),
        0u);
    EXPECT_EQ(layer->focus->current()->key, "about:content");
}

// Pages turned by mouse, then keys: the keys speak and turn on from the page shown.
TEST_F(Screens, AboutPagesTurnedByMouseAreThePagesTheKeysSpeak) {
    start();
    enter(GameState::ABOUT);
    const auto page = [this](int step) {
        const TutorialStep& p = game->about_ui->tutorial_steps.at(static_cast<std::size_t>(step));
        std::string content = p.content;
        std::erase(content, '\n');
        return fmt("第%d步，%s。%s", step + 1, p.title, content);
    };
    frame();  // the screen draws its Previous and Next
    click(game->about_ui->next_btn->rect.center());
    ASSERT_EQ(game->about_ui->current_step, 1);
    wait();
    heard();
    press_key(SDLK_F2);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{"关于与新手教程。第1项，共4项。" + page(1)});
    // Enter on the heading turns to the page after the one shown.
    press_key(SDLK_RETURN);
    EXPECT_EQ(game->about_ui->current_step, 2);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{page(2)});
    // Three pages back by mouse, over the first to the last; the ring keeps its place.
    frame();
    click(game->about_ui->prev_btn->rect.center());
    frame();
    click(game->about_ui->prev_btn->rect.center());
    frame();
    click(game->about_ui->prev_btn->rect.center());
    ASSERT_EQ(game->about_ui->current_step, 4);
    wait();
    heard();
    press_key(SDLK_DOWN);
    press_key(SDLK_UP);
    EXPECT_EQ(heard_texts(), (std::vector<std::string>{"上一步", kPage5}));
    EXPECT_EQ(layer->focus->current()->key, "about:content");
}

// The button's rectangle becomes known by drawing, so the entry's rect() is empty before the first
// frame. Code that frames the focused entry has to expect that, and the page text has no rectangle
// even after a draw.
TEST_F(Screens, AboutButtonsHaveNoFrameUntilTheScreenIsDrawn) {
    start();
    enter(GameState::ABOUT);
    layer->focus->index = 2;
    EXPECT_FALSE(layer->focus->current()->rect());
    game->draw();
    ASSERT_TRUE(layer->focus->current()->rect());
    EXPECT_EQ(*layer->focus->current()->rect(), game->about_ui->next_btn->rect);
    layer->focus->index = 0;
    EXPECT_FALSE(layer->focus->current()->rect()) << "the page text has no frame";
}

TEST_F(Screens, AchievementsReadTheRecordAndTheStatistics) {
    start();
    AchievementManager& m = game->achievement_manager;
    enter(GameState::ACHIEVEMENTS);
    std::vector<std::string> labels;
    for (const auto& e : layer->focus->entries) labels.push_back(e->label);
    // One summary, eight achievements, the statistics and the back button make 11 entries. The
    // achievements are therefore at 1 to 8, the statistics at 9 and the button at 10. The
    // assertion also guards the indexing below.
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[0], "成就总览。已解锁0个，共8个");
    EXPECT_EQ(labels[1], "初次胜利，未解锁，赢下第一局普通模式（桌面、手牌、牌堆全清）。");
    EXPECT_EQ(labels[9], "统计数据。累计消除0次，使用KEY 0次，无尽模式最高0回合，还没有通关记录");
    EXPECT_EQ(labels[10], "返回主菜单");

    struct Case {
        std::int64_t fastest;
        std::string tail;
    };
    // A fastest clear of 999 means that there is no record yet, and the larger 1500 is read the
    // same way; 12 is spoken as a real result.
    for (const Case& c :
         {Case{12, "最快通关12回合"}, Case{999, "还没有通关记录"}, Case{1500, "还没有通关记录"}}) {
        m.stats.fastest_clear = c.fastest;
        layer->build_achievements_focus();
        EXPECT_TRUE(layer->focus->entries[9]->label.ends_with("，" + c.tail)) << c.fastest;
    }
    // An empty description leaves the sentence ending in its comma, and an empty name falls back
    // to the identifier, here ten_eliminate. The summary counts the unlocked flags afresh, so
    // setting one flag gives 1 of 8.
    m.achievements[0].desc.clear();
    m.achievements[0].unlocked = true;
    m.achievements[1].name.clear();
    m.stats.total_eliminate = 14;
    m.stats.key_used = 2;
    m.stats.endless_turns = 31;
    layer->build_achievements_focus();
    EXPECT_EQ(layer->focus->entries[0]->label, "成就总览。已解锁1个，共8个");
    EXPECT_EQ(layer->focus->entries[1]->label, "初次胜利，已解锁，");
    EXPECT_EQ(layer->focus->entries[2]->label, "ten_eliminate，未解锁，累计消除 10 次牌。");
    EXPECT_TRUE(layer->focus->entries[9]->label.starts_with(
        "统计数据。累计消除14次，使用KEY 2次，无尽模式最高31回合，"));
}

TEST_F(Screens, AchievementsConfirmActsOnlyOnBack) {
    start();
    enter(GameState::ACHIEVEMENTS);
    // The layer reports the key as handled although nothing happens, so Enter on a line that is
    // only read goes no further.
    EXPECT_TRUE(layer->handle_key(key_down(SDLK_RETURN)));
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(game->state, GameState::ACHIEVEMENTS);
}

// Back to the menu from the about, achievements and end screens: the
// confirmation first, the menu's announcement queued behind it.
TEST_F(Screens, BackToTheMenuConfirmsThenAnnouncesTheMenu) {
    start();
    struct Case {
        std::function<void()> enter_screen;
        std::vector<std::string> sounds;
        std::vector<std::string> music;
    };
    const Case cases[] = {
        {[&] { enter(GameState::ABOUT); }, {"button_click"}, {}},
        {[&] { enter(GameState::ACHIEVEMENTS); }, {"button_click"}, {}},
        {[&] {
             // end_game() leaves the result announcement in the record, so it is drained here;
             // otherwise the check after the End key would find two texts. Leaving this screen
             // starts the menu music and makes no click, the reverse of the other two.
             end_game(true, 3);
             heard();
         },
         {},
         {"menu"}},
    };
    for (const Case& c : cases) {
        c.enter_screen();
        press_key(SDLK_END);
        EXPECT_EQ(heard_texts(), std::vector<std::string>{"返回主菜单"});
        audio->sounds.clear();
        audio->music.clear();
        press_key(SDLK_RETURN);
        EXPECT_EQ(game->state, GameState::MENU);
        EXPECT_EQ(audio->sounds, c.sounds);
        EXPECT_EQ(audio->music, c.music);
        EXPECT_EQ(heard(), (std::vector<Spoken>{{"返回主菜单。", true},
                                                {kMenuTitle + "开始游戏，普通模式", false}}));
    }
}

TEST_F(Screens, EnteringAScreenFromAnotherFocusesItsFirstEntry) {
    start();
    enter(GameState::ABOUT);
    // Index 3 would also be valid among the 11 achievement entries, so the 0 expected below can
    // come only from a reset on changing screens, not from clamping.
    layer->focus->index = 3;
    game->_set_state(GameState::ACHIEVEMENTS);
    EXPECT_EQ(layer->focus->index, 0);
    EXPECT_EQ(heard(),
              (std::vector<Spoken>{{"成就界面。", true}, {"成就总览。已解锁0个，共8个", false}}));
    // A rebuild of the same screen keeps the item.
    layer->focus->index = 10;
    // The state has not changed this time, so the rebuild has to find the focused item again and
    // not jump to the first entry.
    layer->on_state_changed();
    EXPECT_EQ(layer->focus->current()->key, "ach:back");
}

TEST_F(Screens, EndScreenSpeaksTheResultFirst) {
    start();
    for (const auto& [won, said] :
         {std::pair{true, "胜利！第23回合完成。"}, std::pair{false, "失败。第23回合完成。"}}) {
        // Leave the menu focused on its last entry: the end screen still starts on its first.
        game->state = GameState::MENU;
        layer->on_state_changed();
        press_key(SDLK_END);
        heard();
        end_game(won, 23);
        EXPECT_EQ(heard(), (std::vector<Spoken>{{said, true}}));
        EXPECT_EQ(layer->focus->current()->key, "end:info");
    }
}

TEST_F(Screens, EndScreenRestartsWithROrEnter) {
    start();
    // R from any entry: a new game in the same mode, with only the game's own announcement.
    end_game(false, 7, GameMode::ENDLESS);
    // Moves the focus off the first entry, to show that R works wherever it stands.
    press_key(SDLK_END);
    heard();
    press_key(SDLK_r);
    EXPECT_EQ(game->state, GameState::PLAYING);
    EXPECT_EQ(game->game_logic->mode, GameMode::ENDLESS);
    std::vector<Spoken> said = heard();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].text.rfind("开始无尽模式。", 0), 0u);

    // Enter on Restart: confirmed first, then the game is announced behind it.
    end_game(true, 3);
    press_key(SDLK_DOWN);
    heard();
    press_key(SDLK_RETURN);
    EXPECT_EQ(game->state, GameState::PLAYING);
    said = heard();
    // (The controller's own notice of the empty opening table may come first.)
    ASSERT_GE(said.size(), 3u);
    // Keeps the last three utterances, whatever came before them. The size assertion above is
    // needed first, since end() - 3 would point before the beginning of a shorter vector.
    said.erase(said.begin(), said.end() - 3);
    EXPECT_EQ(said[0], (Spoken{"重新开始。", true}));
    EXPECT_EQ(said[1].text.rfind("开始普通模式。", 0), 0u);
    EXPECT_FALSE(said[1].interrupt);
    EXPECT_EQ(said[2].text.rfind("桌面三行三列。", 0), 0u);
    EXPECT_FALSE(said[2].interrupt);
}

TEST_F(Screens, HomeAndEndOnTheRingScreens) {
    start();
    for (GameState s : {GameState::ABOUT, GameState::ACHIEVEMENTS}) {
        enter(s);
        press_key(SDLK_END);
        EXPECT_EQ(heard_texts(), std::vector<std::string>{"返回主菜单"});
        wait();
        press_key(SDLK_HOME);
        // The first entries of the two screens have different texts, so only the number of
        // utterances is compared here.
        EXPECT_EQ(heard().size(), 1u);
        EXPECT_EQ(layer->focus->index, 0);
        game->_set_state(GameState::MENU);
    }
    end_game(true, 2);
    heard();
    press_key(SDLK_END);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{"返回主菜单"});
    press_key(SDLK_HOME);
    EXPECT_EQ(heard_texts(), std::vector<std::string>{"胜利！第2回合完成。"});
}

TEST_F(Screens, AnErrorInAnActionIsLoggedAndTheItemSpokenInstead) {
    start();
    enter(GameState::ABOUT);
    press_key(SDLK_END);
    wait();
    heard();
    logging::ScopedCapture log;
    // Set after the focus has moved, so that the sound which fails is the one played by the
    // confirmation.
    failing_audio->fail = true;
    press_key(SDLK_RETURN);
    EXPECT_EQ(log.at(logging::Level::WARNING),
              std::vector<std::string>{"WARNING:a11y:激活焦点失败：混音器坏了"});
    // The exception is caught around the action, so the player hears the focused item again
    // instead of silence or a false confirmation.
    EXPECT_EQ(heard_texts(), std::vector<std::string>{"返回主菜单"});
}

// The same failing sound takes another way out on this screen: it is not caught around the action,
// as on the about screen, but rises to the controller, which logs it as an error and ignores it.
TEST_F(Screens, AnErrorInAKeyHandlerReachesTheControllersGuard) {
    start();
    enter(GameState::ACHIEVEMENTS);
    press_key(SDLK_END);
    logging::ScopedCapture log;
    failing_audio->fail = true;
    press_key(SDLK_RETURN);
    EXPECT_TRUE(log.contains("ERROR:root:无障碍键盘处理异常（已忽略）：混音器坏了"));
}

}  // namespace
}  // namespace quillbrook::testing
