#include "a11y/a11y_controller.h"

#include "a11y/overlay.h"
#include "app/game_controller.h"
#include "base/logging.h"
#include "base/message.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/failure.h"

namespace quillbrook {
namespace {

// The announcement's format ends in its own full stop.
std::string_view without_final_full_stop(std::string_view text) {
    constexpr std::string_view stop = "。";
    if (text.ends_with(stop)) text.remove_suffix(stop.size());
    return text;
}

}  // namespace

// Each table row becomes " keys：what。", so a key added to either table is read out by F1 without a
// change here.
std::string a11y_help_text() {
    std::string text = "无障碍键位说明。 全局按键：";
    for (const auto& [keys, what] : A11Y_HELP_GLOBAL) text += fmt(" %s：%s。", keys, what);
    text += " 对局中另有：";
    for (const auto& [keys, what] : A11Y_HELP_PLAY) text += fmt(" %s：%s。", keys, what);
    return text;
}

// The order of construction matters: the narrator refers to the speech facade and the focus ring
// refers to the narrator, so each is built after the object it uses.
A11yController::A11yController(GameController& controller, OutputFactory outputs)
    : c(controller), settings(controller.settings) {
    logging::Logger& log = logging::get_logger("a11y");
    SpeechBackendOptions options;
    options.log = LogAdapter(log);
    options.dll_dirs = _dll_dirs();
    options.diag_log = settings.a11y_diag_log;
    options.outputs = std::move(outputs);
    speech = std::make_unique<SpeechBackend>(std::move(options));
    speech->init();
    narrator = std::make_unique<Narrator>(*speech, settings, &log);
    // A rate or volume that cannot be applied must not stop the controller from being built;
    // speech then goes on without that setting.
    try {
        speech->set_rate(settings.a11y_rate);
        speech->set_volume(settings.a11y_volume);
    } catch (const std::exception&) {
    }
    focus = std::make_unique<FocusManager>(*narrator, settings);
    zone = "board";
    board_cursor = {0, 0};
    hand_cursor = 0;
    board_selected.reset();
    carrying_hand.reset();
    key_mode = false;
    _snap = {};
    board_nav = std::make_unique<BoardNavigator>(*this);
    // Logging only. Asking the backend for its name or diagnosis may throw, and that must not make
    // construction fail.
    try {
        logging::root().info(fmt("语音后端：%s", speech->backend_name()));
        if (speech->pending_retry())
            logging::root().warning(fmt("未检测到读屏软件：%s", speech->diagnose()));
    } catch (const std::exception&) {
    }
}

// Members are destroyed in reverse order of declaration: the board navigator, the focus ring, the
// narrator, then the speech facade, so none of them outlives the object it refers to. Calling
// shutdown() remains the job of the owner.
A11yController::~A11yController() = default;

void A11yController::_follow_mouse() {
    // A tutorial page turned by mouse: the heading and F2 name the page shown,
    // and Enter turns on from it.
    if (c.state == GameState::ABOUT && _listed == GameState::ABOUT &&
        c.about_ui->current_step != _about_step_listed)
        build_about_focus();
}

std::vector<std::string> A11yController::_dll_dirs(const SearchContext& ctx) {
    DirEntries candidates{_exe_dir(ctx), _script_dir(ctx)};
    // A library planted in whatever folder the game was started from must not
    // be loaded: the working directory counts only when it is the program's own.
    const std::optional<std::string> own = _exe_dir(ctx);
    // The lookup yields an optional inside an optional; value_or flattens it, so a failed lookup
    // and an absent directory both end as nullopt.
    const std::optional<std::string> cwd =
        ctx.cwd ? _safe(ctx.cwd).value_or(std::nullopt) : std::nullopt;
    const std::optional<std::string> cwd_abs = cwd ? absolute_path(ctx, *cwd) : std::nullopt;
    // Both paths are compared through dir_key in the style of the context, not as raw strings. If
    // either one is unknown, nothing is added. When the game is started from its own folder, that
    // folder and its "dll" subfolder both join the candidates.
    if (own && cwd_abs && dir_key(ctx.style, *cwd_abs) == dir_key(ctx.style, *own)) {
        candidates.push_back(cwd_abs);
        candidates.push_back(join_path(ctx.style, *cwd_abs, "dll"));
    }
    return _dedupe_dirs(ctx, candidates);
}

// ---- What the game controller calls ------------------------------------------

bool A11yController::handle_key(const SDL_Event& event) {
    _held_back.clear();
    _follow_mouse();
    bool consumed = global_key(event);
    if (!consumed) {
        switch (c.state) {
            case GameState::MENU:
                consumed = key_menu(event);
                break;
            case GameState::ABOUT:
                consumed = key_about(event);
                break;
            case GameState::ACHIEVEMENTS:
                consumed = key_achievements(event);
                break;
            case GameState::WIN:
            case GameState::LOSE:
                consumed = key_end(event);
                break;
            case GameState::SETTINGS:
                consumed = key_settings(event);
                break;
            case GameState::PLAYING:
                consumed = key_playing(event);
                break;
        }
    }
    _speak_held_back();
    return consumed;
}

void A11yController::on_state_changed() {
    try {
        clear_board_selection(c.game_logic.get());
        carrying_hand.reset();
        key_mode = false;
        _snap = {};
        const auto current_text = [this] {
            const FocusEntry* e = focus->current();
            return e ? std::optional<std::string>(e->spoken_text()) : std::nullopt;
        };
        const auto title_then_item = [&](const std::string& title) {
            _announce(title, true, false);
            if (const auto item = current_text()) _announce(*item, false, true);
        };
        switch (c.state) {
            case GameState::MENU:
                build_menu_focus();
                _announce(fmt("主菜单。共%d项。%s", static_cast<int>(focus->size()),
                              current_text().value_or("")),
                          true, false);
                break;
            case GameState::ABOUT:
                build_about_focus();
                title_then_item("关于与新手教程。");
                break;
            case GameState::ACHIEVEMENTS:
                build_achievements_focus();
                title_then_item("成就界面。");
                break;
            case GameState::SETTINGS:
                build_settings_focus();
                title_then_item("设置界面。用上下键选择项目，左右键调整数值。");
                break;
            case GameState::PLAYING: {
                // The game is played through its zones; an empty ring keeps F2 to
                // the screen's name and the game status.
                _install({});
                zone = "board";
                board_cursor = {0, 0};
                hand_cursor = 0;
                board_nav = std::make_unique<BoardNavigator>(*this);
                const bool endless = c.game_logic && c.game_logic->mode == GameMode::ENDLESS;
                _announce(fmt("开始%s。用 Tab 在桌面、手牌、牌堆之间切换，方向键移动，回车确认。按 "
                              "I 可随时朗读整个局面，按 F1 "
                              "听键位说明。",
                              endless ? "无尽模式" : "普通模式"),
                          true, false);
                if (c.game_logic) _announce(board_nav->describe_board(), false, true);
                break;
            }
            case GameState::WIN:
            case GameState::LOSE:
                build_end_focus();
                // Behind the result that ended the game, when it was just said.
                if (const auto item = current_text()) _announce(*item, c.note_interrupts(), false);
                break;
        }
    } catch (const std::exception& e) {
        logging::get_logger("a11y").warning(fmt("界面切换播报失败：%s", e.what()));
    }
}

void A11yController::after_update() {
    // A text that the system voice refused on its own thread goes to the
    // output that takes over, and the status line shows the change this frame.
    try {
        speech->poll();
    } catch (const std::exception&) {
    }
    try {
        const AchievementNotice& notice = *c.achievement_notice;
        if (notice.state == "showing") {
            if (!_snap.ach || *_snap.ach != notice.title) {
                _snap.ach = notice.title;
                narrator->say(fmt("成就解锁。%s，%s。", notice.title,
                                  without_final_full_stop(notice.description)),
                              false);
            }
        } else if (notice.state == "hidden") {
            _snap.ach.reset();
        }
    } catch (const std::exception&) {
    }
    try {
        if (c.state == GameState::PLAYING && c.game_logic) {
            const bool full = c.game_logic->inspiration >= c.game_logic->max_inspiration;
            if (_snap.insp != full) {
                _snap.insp = full;
                if (full) narrator->say("KEY 已就绪。按 K 开启 KEY 模式，回车消除一张牌。", false);
            }
        }
    } catch (const std::exception&) {
    }
    // What the mouse did to the keyboard's selection shows on the next frame.
    try {
        _forget_lowered_selection();
    } catch (const std::exception&) {
    }
}

void A11yController::draw(SDL_Surface* screen) {
    try {
        // During a game the ring is empty, so the cursors are drawn from the controller's own
        // fields instead.
        if (c.state == GameState::PLAYING)
            _draw_play_cursor(screen);
        else
            focus->draw(screen);
    } catch (const std::exception&) {
    }
}

void A11yController::_draw_play_cursor(SDL_Surface* screen) {
    if (!c.game_logic) return;
    PlayCursors cursors;
    cursors.board_cursor = board_cursor;
    cursors.board_selected = board_selected;
    cursors.key_mode = key_mode;
    cursors.hand_zone = zone == "hand";
    cursors.hand_cursor = hand_cursor;
    cursors.hand_count = static_cast<int>(c.hand_cards.size());
    draw_play_cursors(screen, *c.game_ui, cursors);
}

void A11yController::shutdown() {
    // A narrator that fails to shut down must not keep the game from closing.
    try {
        narrator->shutdown();
    } catch (const std::exception&) {
    }
}

void A11yController::_toggle_key_mode() {
    if (!c.game_logic) return;
    const GameLogic& g = *c.game_logic;
    // KEY mode can be switched on only with a full meter. At 3 of 5 the player hears both numbers
    // and the mode is forced off, so one left on from an earlier full meter ends here as well.
    // Without a game the call does nothing.
    if (g.inspiration < g.max_inspiration) {
        narrator->say(fmt("灵感值还没满，暂时不能用 KEY。现在是%d，需要%d。", g.inspiration,
                          g.max_inspiration));
        key_mode = false;
        return;
    }
    key_mode = !key_mode;
    narrator->say(fmt("KEY 模式，%s。回车消除光标所在的那张牌。", key_mode ? "开" : "关"));
}

bool A11yController::say(const std::string& text, bool interrupt, bool dedupe) {
    return narrator->say(text, interrupt, dedupe);
}

std::string A11yController::speech_backend_name() {
    return speech->backend_name();
}

bool A11yController::speech_pending_retry() {
    return speech->pending_retry();
}

// ---- Every screen --------------------------------------------------------------

bool A11yController::global_key(const SDL_Event& event) {
    switch (event.key.keysym.sym) {
        case SDLK_F1:
            narrator->say(a11y_help_text());
            return true;
        case SDLK_F2:
            narrator->say(describe_state());
            return true;
        case SDLK_F3:
            if (!settings.a11y_enabled) {
                settings.a11y_enabled = true;
                c.save_settings();
                narrator->say("语音朗读已开启。");
            } else {
                // Silence what is being said, confirm while speech is still on,
                // and only then mute, so the player hears that it went off.
                narrator->stop();
                try {
                    speech->stop();
                } catch (const std::exception&) {
                }
                narrator->say("语音朗读已关闭。", true, false);
                settings.a11y_enabled = false;
                c.save_settings();
            }
            return true;
        case SDLK_F4: {
            const std::string msg = speech->cycle_backend(false);
            settings.a11y_speech_backend = speech->backend_name();
            c.save_settings();
            narrator->say(msg, true, false);
            return true;
        }
        case SDLK_F5:
            narrator->say(speech->diagnose(), true, false);
            return true;
        case SDLK_BACKSPACE:
            narrator->repeat();
            return true;
        case SDLK_TAB:
            if (c.state == GameState::PLAYING) {
                cycle_zone();
                return true;
            }
            focus->active = !focus->active;
            narrator->say(fmt("键盘导航模式：%s。", focus->active ? "开" : "关"), true, false);
            return true;
        default:
            return false;
    }
}

std::string A11yController::describe_state() {
    std::string name;
    switch (c.state) {
        case GameState::MENU:
            name = "主菜单";
            break;
        case GameState::ABOUT:
            name = "关于与新手教程";
            break;
        case GameState::ACHIEVEMENTS:
            name = "成就";
            break;
        case GameState::SETTINGS:
            name = "设置";
            break;
        case GameState::PLAYING:
            name = "对局中";
            break;
        case GameState::WIN:
            name = "胜利结算";
            break;
        case GameState::LOSE:
            name = "失败结算";
            break;
    }
    // Fetched before the position is formatted, because current() also clamps the index. With the
    // second of five menu entries focused, the text begins "主菜单。第2项，共5项。" and goes on with that
    // entry.
    const FocusEntry* cur = focus->current();
    const std::string position =
        focus->empty() ? std::string()
                       : fmt("第%d项，共%d项。", focus->index + 1, static_cast<int>(focus->size()));
    const std::string tail = cur ? cur->spoken_text() : std::string();
    const std::string extra = c.state == GameState::PLAYING && c.game_logic
                                  ? board_nav->describe_status()
                                  : std::string();
    return fmt("%s。%s%s%s", name, position, tail, extra);
}

// Returns true for a key of the ring even when the ring is empty and nothing moves, so the key
// counts as handled.
bool A11yController::_nav(const SDL_Event& event) {
    const SDL_Keycode key = event.key.keysym.sym;
    if (A11yKeys::in(A11yKeys::NAV_UP, key))
        focus->move(-1);
    else if (A11yKeys::in(A11yKeys::NAV_DOWN, key))
        focus->move(1);
    else if (A11yKeys::in(A11yKeys::NAV_LEFT, key))
        focus->adjust(-1);
    else if (A11yKeys::in(A11yKeys::NAV_RIGHT, key))
        focus->adjust(1);
    else if (key == SDLK_HOME)
        focus->jump("home");
    else if (key == SDLK_END)
        focus->jump("end");
    else if (key == SDLK_PAGEUP)
        focus->next_group(-1);
    else if (key == SDLK_PAGEDOWN)
        focus->next_group(1);
    else if (A11yKeys::in(A11yKeys::CONFIRM, key))
        focus->activate();
    else
        return false;
    return true;
}

// ---- Helpers of the screen lists -------------------------------------------------

void A11yController::_install(std::vector<FocusEntry> entries) {
    // Compared before _listed is updated below. At the first call _listed is empty, which differs
    // from any state and so counts as entering.
    const bool entering = _listed != c.state;
    focus->sync(std::move(entries));
    // sync keeps the focus by key or by position. Without this reset, leaving the fourth entry of
    // one screen could open the next screen on its fourth entry.
    if (entering) focus->index = 0;
    _listed = c.state;
}

void A11yController::_announce(const std::string& text, bool interrupt, bool dedupe) {
    // The interrupt flag is dropped for a held text: it is spoken later without interrupting,
    // behind the confirmation.
    if (_hold_back)
        _held_back.push_back({text, dedupe});
    else
        narrator->say(text, interrupt, dedupe);
}

void A11yController::_announce_after_confirmation(const std::function<void()>& change_screen) {
    _hold_back = true;
    // Released however the change ends.
    struct Release {
        // A reference to _hold_back, so the destructor lowers the real flag even when the change
        // throws. The texts collected so far stay in _held_back until the key has been handled.
        bool& flag;
        ~Release() { flag = false; }
    } release{_hold_back};
    if (change_screen)
        change_screen();
    else
        on_state_changed();
}

void A11yController::_speak_held_back() {
    // The list is taken over before speaking, so _held_back is already empty while the narrator
    // runs. The texts then go out in the order they were held.
    std::vector<Utterance> texts = std::move(_held_back);
    _held_back.clear();
    for (const Utterance& u : texts) narrator->say(u.text, false, u.dedupe);
}

}  // namespace quillbrook
