#pragma once
// A controller on the dummy video driver with a recording sound service, a
// recording accessibility layer and a data directory of its own.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/game_controller.h"
#include "base/logging.h"
#include "app/media.h"
#include "base/json_text.h"
#include "core/paths.h"
#include "platform/random.h"
#include "tests/support/fake_audio.h"
#include "tests/support/sdl_events.h"
#include "tests/support/temp_dir.h"
#include "ui/widgets/pointer.h"

namespace quillbrook::testing {

// Records what the controller asks of the accessibility layer; any operation
// can be made to throw.
class FakeA11y : public AccessibilityLayer {
public:
    // The journal is optional and not owned. When given, it must outlive the layer, which writes
    // to it during shutdown.
    explicit FakeA11y(std::vector<std::string>* journal = nullptr) : journal_(journal) {}
    bool handle_key(const SDL_Event& e) override {
        // Recorded before the throw, so a test can see that the call arrived even when it fails.
        calls.push_back("handle_key");
        if (throw_on == "handle_key") throw std::runtime_error("key boom");
        return consume_keys.count(e.key.keysym.sym) > 0;
    }
    void on_state_changed() override {
        calls.push_back("on_state_changed");
        // A marker among the spoken texts, so a test can check whether a message came before or
        // after the screen's announcement.
        spoken.push_back("<announce>");
        if (throw_on == "on_state_changed") throw std::runtime_error("announce boom");
    }
    void after_update() override {
        if (throw_on == "after_update") throw std::runtime_error("update boom");
    }
    void draw(SDL_Surface*) override {
        ++draws;
        if (throw_on == "draw") throw std::runtime_error("draw boom");
    }
    void shutdown() override {
        calls.push_back("shutdown");
        // The layer must go before the media library it speaks and draws through.
        if (journal_) journal_->push_back(media::is_initialised() ? "shutdown, media up" : "shutdown, media down");
        if (throw_on == "shutdown") throw std::runtime_error("shutdown boom");
    }
    void _toggle_key_mode() override {
        calls.push_back("toggle_key_mode");
        key_mode = !key_mode;
    }
    bool say(const std::string& text, bool, bool) override {
        spoken.push_back(text);
        return true;
    }
    std::string speech_backend_name() override { return backend; }
    // Follows from the backend name, so the default state is a layer without speech that still has
    // a retry pending.
    bool speech_pending_retry() override { return backend == "无"; }

    std::vector<std::string> calls;
    std::vector<std::string> spoken;
    std::set<SDL_Keycode> consume_keys;
    // Holds the name of one method that should throw; empty means none does.
    std::string throw_on;
    std::string backend = "无";
    int draws = 0;

private:
    std::vector<std::string>* journal_;
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramPaths p;
        p.app_dir = dir.str();
        p.data_dir = dir.str();
        p.settings_path = dir.file("settings.json");
        p.achievements_path = dir.file("achievements.json");
        p.log_path = dir.file("game.log");
        init_program_paths(p);
        // The generator is shared, so it is seeded again for each test to make the random choices
        // repeat from run to run.
        default_rng().seed(20261221);
        media::init();
        surface = media::set_mode(900, 700, false);
    }
    void TearDown() override {
        // The layer holds a pointer to the journal, a member declared after the controller and so
        // destroyed before it. Resetting the controller here lets the layer shut down while the
        // journal and the media library still exist.
        game.reset();
        media::shutdown();
    }

    GameController& make(bool with_a11y = true) {
        // On a second call the new controller is built before the old one is destroyed, and the
        // pointers to the fakes already refer to the new one.
        game = std::make_unique<GameController>(surface, parts(with_a11y));
        return *game;
    }
    ControllerParts parts(bool with_a11y = true) {
        ControllerParts parts;
        parts.audio = [this](GameSettings&) {
            auto a = std::make_unique<RecordingAudio>();
            audio = a.get();
            return a;
        };
        if (with_a11y)
            parts.a11y = [this](GameController&) {
                auto f = std::make_unique<FakeA11y>(&journal);
                a11y = f.get();
                // Set before the controller receives the layer, so that even its first call can
                // throw.
                if (!a11y_throw_on.empty()) f->throw_on = a11y_throw_on;
                return f;
            };
        return parts;
    }

    // One frame as the main loop runs it (lays cards out for hit tests).
    void frame() {
        game->update();
        game->draw();
    }
    void send(const SDL_Event& e) {
        game->handle_event(e);
    }
    // A record as the stores left it on the disk, once their writes are done.
    Json stored(const std::string& name) {
        EXPECT_TRUE(game->settings_manager.flush());
        EXPECT_TRUE(game->achievement_manager.flush());
        return json_text::parse(testing::read_file(dir.file(name)));
    }
    static SDL_Event key(SDL_Keycode k, bool repeat = false) { return key_down(k, repeat); }
    static SDL_Event press(Point p, int button = SDL_BUTTON_LEFT) { return mouse_down(p.x, p.y, button); }
    static SDL_Event release(Point p, int button = SDL_BUTTON_LEFT) { return mouse_up(p.x, p.y, button); }
    static SDL_Event motion(Point p) { return mouse_motion(p.x, p.y); }
    void click(Point p) {
        send(press(p));
        send(release(p));
        frame();
    }
    // Drags a hand card onto a table cell through real mouse events.
    void drag(const CardPtr& card, int row, int col) {
        const Point from = card->rect.center();
        const Point to = game->game_ui->cell_rect(row, col).center();
        send(press(from));
        send(motion(to));
        frame();
        send(release(to));
        frame();
    }
    // Plays a normal game with the mouse alone until it is settled: pairs what
    // it can, places only cards that pair, spends KEY on leftovers, else draws.
    void play_to_end(int max_steps = 3000) {
        for (int step = 0; step < max_steps && game->state == GameState::PLAYING; ++step) play_step();
    }
    void play_step() {
        GameLogic& g = *game->game_logic;
        std::vector<std::pair<int, int>> taken, free;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) (g.rows_list[r][c] ? taken : free).push_back({r, c});
        auto at = [&](std::pair<int, int> cell) { return g.rows_list[cell.first][cell.second]; };
        for (std::size_t i = 0; i < taken.size(); ++i)
            for (std::size_t j = i + 1; j < taken.size(); ++j)
                if (GameLogic::can_match(at(taken[i])->value, at(taken[j])->value)) {
                    const CardPtr b = at(taken[j]);
                    click(at(taken[i])->rect.center());
                    click(b->rect.center());
                    return;
                }
        const std::vector<CardPtr> hand = game->hand_cards;
        if (!free.empty()) {
            for (const auto& h : hand)
                for (const auto& cell : taken)
                    if (GameLogic::can_match(h->value, at(cell)->value)) return drag(h, free[0].first, free[0].second);
            if (free.size() >= 2)
                for (std::size_t i = 0; i < hand.size(); ++i)
                    for (std::size_t j = i + 1; j < hand.size(); ++j)
                        if (GameLogic::can_match(hand[i]->value, hand[j]->value))
                            return drag(hand[i], free[0].first, free[0].second);
        }
        if (g.inspiration == g.max_inspiration && !taken.empty()) {
            const CardPtr victim = at(taken[0]);
            send(press(victim->rect.center(), SDL_BUTTON_RIGHT));
            return click(victim->rect.center());
        }
        if (!g.deck.empty()) return click(game->game_ui->deck_rect().center());
        if (!hand.empty() && !free.empty()) return drag(hand[0], free[0].first, free[0].second);
        click(game->game_ui->deck_rect().center());
    }

    std::size_t count(const std::vector<std::string>& v, const std::string& s) {
        return static_cast<std::size_t>(std::count(v.begin(), v.end(), s));
    }

    TempDir dir;
    SDL_Surface* surface = nullptr;
    std::unique_ptr<GameController> game;
    RecordingAudio* audio = nullptr;
    FakeA11y* a11y = nullptr;
    std::string a11y_throw_on;
    std::vector<std::string> journal;  // outlives the layer: what it did at the end
    ScopedFakePointer pointer{{0, 0}};
};

}  // namespace quillbrook::testing
