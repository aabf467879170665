// The keyboard handling and the spoken focus lists of the main menu, the about
// screen with its tutorial, the achievements screen and the end screen.
#include <algorithm>

#include "a11y/a11y_controller.h"
#include "app/game_controller.h"
#include "base/message.h"

namespace quillbrook {
namespace {

// A key without an entry in the table is returned unchanged, so a menu item added without a label
// is still spoken, by its key.
std::string menu_label(const std::string& key) {
    static const std::pair<const char*, const char*> labels[] = {
        {"start", "开始游戏，普通模式"}, {"endless", "无尽模式，挑战尽可能高的回合数"},
        {"achievements", "成就"},        {"settings", "设置"},
        {"about", "关于与新手教程"},     {"exit", "退出游戏"},
    };
    for (const auto& [k, label] : labels)
        if (key == k) return label;
    return key;
}

// The step is counted from 0 inside and from 1 in speech: current_step 0 is read as "第1步". An
// index outside the tutorial makes at() throw std::out_of_range. Line breaks are removed without a
// space in their place, which joins the lines of a page into one running text.
std::string about_page_text(const AboutUI& about) {
    const TutorialStep& page =
        about.tutorial_steps.at(static_cast<std::size_t>(about.current_step));
    std::string content = page.content;
    std::erase(content, '\n');
    return fmt("第%d步，%s。%s", about.current_step + 1, page.title, content);
}

std::optional<Rect> rect_of(const std::optional<Button>& button) {
    return button ? std::optional<Rect>(button->rect) : std::nullopt;
}

}  // namespace

// ---- Main menu ------------------------------------------------------------------

bool A11yController::key_menu(const SDL_Event& event) {
    const SDL_Keycode key = event.key.keysym.sym;
    MenuUI& menu = *c.menu_ui;
    // The menu's own selection leads and the focus follows it, so the drawn
    // selection and the spoken item always agree.
    const auto follow = [&] {
        // The menu index is used directly as the focus index. This holds because build_menu_focus
        // adds exactly one entry for each key of menu.order, in the same order.
        focus->index = menu.selected_index;
        focus->announce_current();
    };
    if (A11yKeys::in(A11yKeys::NAV_UP, key) || A11yKeys::in(A11yKeys::NAV_LEFT, key)) {
        menu.navigate(-1);
        follow();
    } else if (A11yKeys::in(A11yKeys::NAV_DOWN, key) || A11yKeys::in(A11yKeys::NAV_RIGHT, key)) {
        menu.navigate(1);
        follow();
    } else if (A11yKeys::in(A11yKeys::CONFIRM, key)) {
        // Held as a string of its own, so the key stays valid whatever the activation does to the
        // menu.
        const std::string selected = menu.get_selected();
        c.activate_menu_button(selected);
    } else if (key == SDLK_HOME || key == SDLK_END) {
        menu.selected_index = key == SDLK_HOME ? 0 : static_cast<int>(menu.order.size()) - 1;
        follow();
    } else {
        return false;
    }
    return true;
}

// The entries must stay parallel to menu.order, since key_menu carries the menu's index over to
// the focus list. The lambdas capture the key by value because the loop variable refers to an
// element of the menu, which may be gone when they run.
void A11yController::build_menu_focus() {
    std::vector<FocusEntry> entries;
    for (const std::string& key : c.menu_ui->order) {
        FocusEntry e{.key = "menu:" + key,
                     .label = menu_label(key),
                     .kind = "button",
                     .on_enter = [this, key]() -> std::optional<std::string> {
                         // Gives no sentence back, unlike the actions of the other screens'
                         // buttons: the entry only forwards the key to the controller.
                         _menu_activate(key);
                         return std::nullopt;
                     },
                     .group = 0};
        // Read at the moment of drawing, from the menu the controller holds then.
        if (c.menu_ui->buttons.count(key))
            e.get_rect = [this, key]() -> std::optional<Rect> {
                // Looked up again with find, as the button seen while building may no longer
                // exist; the entry then has no rectangle instead of a new empty button being
                // inserted.
                const auto it = c.menu_ui->buttons.find(key);
                return it == c.menu_ui->buttons.end() ? std::nullopt
                                                      : std::optional<Rect>(it->second.rect);
            };
        entries.push_back(std::move(e));
    }
    _install(std::move(entries));
    // Done after _install so that the limit is the size of the new list. The order of the limits
    // matters for an empty list: min yields -1 and max lifts it to 0.
    focus->index =
        std::max(0, std::min(c.menu_ui->selected_index, static_cast<int>(focus->size()) - 1));
}

void A11yController::_menu_activate(const std::string& key) {
    c.activate_menu_button(key);
}

// ---- About and tutorial -------------------------------------------------------------

bool A11yController::_ring_keys(SDL_Keycode key, bool confirm_activates) {
    // Shared by the about, achievements and end screens, where the entries form one line, so Left
    // acts as Up and Right as Down. The result tells the caller whether the key was used.
    if (A11yKeys::in(A11yKeys::NAV_UP, key) || A11yKeys::in(A11yKeys::NAV_LEFT, key))
        focus->move(-1);
    else if (A11yKeys::in(A11yKeys::NAV_DOWN, key) || A11yKeys::in(A11yKeys::NAV_RIGHT, key))
        focus->move(1);
    else if (A11yKeys::in(A11yKeys::CONFIRM, key)) {
        // With confirm_activates false a confirm key still counts as used but does nothing.
        if (confirm_activates) focus->activate();
    } else if (key == SDLK_HOME)
        focus->jump("home");
    else if (key == SDLK_END)
        focus->jump("end");
    else
        return false;
    return true;
}

bool A11yController::key_about(const SDL_Event& event) {
    return _ring_keys(event.key.keysym.sym, true);
}

void A11yController::build_about_focus() {
    std::vector<FocusEntry> entries;
    entries.push_back({.key = "about:content",
                       .label = about_page_text(*c.about_ui),
                       .kind = "heading",
                       .get_rect = []() -> std::optional<Rect> { return std::nullopt; },
                       .on_enter = [this]() -> std::optional<std::string> { return _about_nav(1); },
                       .group = 0});
    // The screen makes Previous and Next anew on every draw: absent until then.
    entries.push_back(
        {.key = "about:prev",
         .label = "上一步",
         .kind = "button",
         .get_rect = [this] { return rect_of(c.about_ui->prev_btn); },
         .on_enter = [this]() -> std::optional<std::string> { return _about_nav(-1); },
         .group = 1});
    entries.push_back({.key = "about:next",
                       .label = "下一步",
                       .kind = "button",
                       .get_rect = [this] { return rect_of(c.about_ui->next_btn); },
                       .on_enter = [this]() -> std::optional<std::string> { return _about_nav(1); },
                       .group = 1});
    entries.push_back(
        {.key = "about:back",
         .label = "返回主菜单",
         .kind = "button",
         .get_rect = [this]() -> std::optional<Rect> { return c.about_ui->back_btn.rect; },
         .on_enter = [this]() -> std::optional<std::string> { return _about_back(); },
         .group = 2});
    _install(std::move(entries));
    _about_step_listed = c.about_ui->current_step;
}

std::string A11yController::_about_nav(int d) {
    // The step changes first, because both the rebuilt label and the returned sentence are read
    // from the page that is then current.
    c.about_ui->navigate_step(d);
    build_about_focus();
    return about_page_text(*c.about_ui);
}

std::string A11yController::_about_back() {
    // The state is set before _announce_after_confirmation is called, and the confirming sentence
    // goes back to the caller to be spoken.
    c.state = GameState::MENU;
    c.audio_manager->play_sound("button_click");
    _announce_after_confirmation();
    return "返回主菜单。";
}

// ---- Achievements --------------------------------------------------------------------

bool A11yController::key_achievements(const SDL_Event& event) {
    const SDL_Keycode key = event.key.keysym.sym;
    // Confirm is handled here because the entries of this screen carry no on_enter. Enter on a row
    // other than the back button is used up without effect, and the other keys go to the common
    // ring handling.
    if (!A11yKeys::in(A11yKeys::CONFIRM, key)) return _ring_keys(key, false);
    const FocusEntry* cur = focus->current();
    if (cur && cur->key == "ach:back") {
        c.state = GameState::MENU;
        c.audio_manager->play_sound("button_click");
        _announce_after_confirmation();
        // Spoken directly, since no on_enter result exists here that the ring could say.
        narrator->say("返回主菜单。");
    }
    return true;
}

// The counts and unlock states are copied into the labels at this moment; a later change shows
// only after another build.
void A11yController::build_achievements_focus() {
    const AchievementManager& m = c.achievement_ui->manager;
    std::vector<FocusEntry> entries;
    entries.push_back(
        {.key = "ach:summary",
         .label = fmt("成就总览。已解锁%d个，共%d个", m.get_unlocked_count(), m.get_total_count()),
         .kind = "heading",
         .group = 0});
    // The back button is recognised by its key "ach:back" alone, so no achievement may have the id
    // "back". An achievement without a name is spoken by its id.
    for (const Achievement& a : m.achievements)
        entries.push_back({.key = "ach:" + a.id,
                           .label = fmt("%s，%s，%s", a.name.empty() ? a.id : a.name,
                                        a.unlocked ? "已解锁" : "未解锁", a.desc),
                           .kind = "item",
                           .group = 1});
    const std::int64_t fastest = m.stats.fastest_clear;
    // Values from 999 upward mean that no game has been cleared: 998 is read as a record of 998
    // turns, 999 as no record.
    const std::string clear =
        fastest >= 999 ? std::string("还没有通关记录") : fmt("最快通关%d回合", fastest);
    entries.push_back(
        {.key = "ach:stats",
         .label = fmt("统计数据。累计消除%d次，使用KEY %d次，无尽模式最高%d回合，%s",
                      m.stats.total_eliminate, m.stats.key_used, m.stats.endless_turns, clear),
         .kind = "heading",
         .group = 2});
    entries.push_back(
        {.key = "ach:back",
         .label = "返回主菜单",
         .kind = "button",
         .get_rect = [this]() -> std::optional<Rect> { return c.achievement_ui->back_btn.rect; },
         .group = 3});
    _install(std::move(entries));
}

// ---- End of a game ----------------------------------------------------------------------

bool A11yController::key_end(const SDL_Event& event) {
    const SDL_Keycode key = event.key.keysym.sym;
    // R restarts from any entry in the list and is tested before the ring keys. No confirming
    // sentence is returned on this path, so it calls on_state_changed directly, where _end_restart
    // uses _announce_after_confirmation.
    if (key == SDLK_r) {
        c.start_game(c.game_logic ? c.game_logic->mode : GameMode::NORMAL);
        on_state_changed();
        return true;
    }
    return _ring_keys(key, true);
}

// Any state other than WIN is read as a defeat, so the state must be final before the list is
// built. A win in turn 12 gives "胜利！第12回合完成。"; without game logic the turn is left out.
void A11yController::build_end_focus() {
    std::string result = c.state == GameState::WIN ? "胜利！" : "失败。";
    if (c.game_logic) result += fmt("第%d回合完成。", c.game_logic->turn);
    std::vector<FocusEntry> entries;
    entries.push_back({.key = "end:info", .label = result, .kind = "heading", .group = 0});
    entries.push_back(
        {.key = "end:restart",
         .label = "重新开始",
         .kind = "button",
         .get_rect = [this]() -> std::optional<Rect> { return c.game_ui->restart_btn.rect; },
         .on_enter = [this]() -> std::optional<std::string> { return _end_restart(); },
         .group = 1});
    entries.push_back(
        {.key = "end:menu",
         .label = "返回主菜单",
         .kind = "button",
         .get_rect = [this]() -> std::optional<Rect> { return c.game_ui->exit_btn.rect; },
         .on_enter = [this]() -> std::optional<std::string> { return _end_menu(); },
         .group = 1});
    _install(std::move(entries));
}

std::string A11yController::_end_restart() {
    // The mode is read before start_game runs, so it is that of the game just finished; without
    // one the new game is a normal one.
    c.start_game(c.game_logic ? c.game_logic->mode : GameMode::NORMAL);
    _announce_after_confirmation();
    return "重新开始。";
}

std::string A11yController::_end_menu() {
    // The menu music is requested here, whereas leaving the about or achievements screen plays
    // only a button click.
    c.audio_manager->play_music("menu");
    c.state = GameState::MENU;
    _announce_after_confirmation();
    return "返回主菜单。";
}

}  // namespace quillbrook
