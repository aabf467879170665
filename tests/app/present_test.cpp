// The main loop draws every frame and shows it only when its picture changed:
// an idle screen is presented once, and a hover, an animation, the pop-up and
// the speech status line each present again.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/entry.h"
#include "platform/clock.h"
#include "tests/app/controller_fixture.h"
#include "ui/widgets/pointer.h"

namespace quillbrook::testing {
namespace {

class Presenting : public ControllerTest {
  protected:
    void SetUp() override {
        ControllerTest::SetUp();
        media::shutdown();  // the main opens the media library itself
    }
    // Runs the desktop main for `frames` frames; `each` acts after each one (its
    // index given). Returns how many frames were presented in each frame.
    std::vector<int> run(int frames, std::function<void(GameController&, int)> each = {}) {
        std::vector<int> presented;
        // present_count() counts the whole run; start from where it stands.
        std::uint64_t before = media::present_count();
        MainOptions o;
        o.parts = parts();
        int frame = 0;
        o.after_frame = [&](GameController& g) {
            const std::uint64_t now = media::present_count();
            presented.push_back(static_cast<int>(now - before));
            before = now;
            if (each) each(g, frame);
            if (++frame == frames) {
                SDL_Event e{};
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
            }
        };
        EXPECT_EQ(run_entry_guard(0, nullptr, o), 0);
        presented.resize(static_cast<std::size_t>(frames));  // the closing frame is not asked about
        return presented;
    }
    static int sum(const std::vector<int>& v, int from, int to) {
        int n = 0;
        for (int i = from; i < to; ++i) n += v[static_cast<std::size_t>(i)];
        return n;
    }
    ScopedFakePointer pointer{Point{1, 1}};
};

TEST_F(Presenting, AnIdleMenuIsPresentedOnceAndThenNotAgain) {
    const auto p = run(40);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(sum(p, 1, 40), 0);
}

TEST_F(Presenting, AHoverPresentsOnceAndLeavingItPresentsOnce) {
    Point button;
    const auto p = run(30, [&](GameController& g, int frame) {
        if (frame == 0) button = g.menu_ui->buttons.at("start").rect.center();
        if (frame == 9) pointer.pos = button;
        if (frame == 19) pointer.pos = Point{1, 1};
    });
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(sum(p, 1, 10), 0);
    EXPECT_EQ(p[10], 1) << "the hovered button";
    EXPECT_EQ(sum(p, 11, 20), 0);
    EXPECT_EQ(p[20], 1) << "the button left";
    EXPECT_EQ(sum(p, 21, 30), 0);
}

// A game's first hand flips into place: every frame of the flips is presented,
// and once the cards lie still nothing is.
TEST_F(Presenting, AnAnimationPresentsEveryFrameUntilItEnds) {
    clock::ScopedFakeWallClock clock(5000.0);
    const auto p = run(120, [&](GameController& g, int frame) {
        clock.now += 1.0 / 60;
        if (frame == 4) g.start_game(GameMode::NORMAL);
    });
    EXPECT_EQ(sum(p, 1, 5), 0);
    EXPECT_EQ(sum(p, 5, 15), 10) << "the flips";
    EXPECT_EQ(sum(p, 100, 120), 0) << "the cards lie still";
}

TEST_F(Presenting, TheKeyReadyOverlayPresentsEveryFrame) {
    clock::ScopedFakeWallClock clock(5000.0);
    const auto p = run(120, [&](GameController& g, int frame) {
        clock.now += 1.0 / 60;
        if (frame == 0) g.start_game(GameMode::NORMAL);
        if (frame == 60) g.game_logic->inspiration = g.game_logic->max_inspiration;
    });
    EXPECT_EQ(sum(p, 50, 60), 0) << "before KEY is ready";
    // Set by no input after a still second: shown within six frames.
    EXPECT_GE(sum(p, 61, 67), 1);
    EXPECT_EQ(sum(p, 67, 120), 53);
}

// A picture that stood still for half a second is drawn only every sixth
// frame; input is drawn in the frame it arrives in, a change no input made is
// shown within six frames, and either brings back every frame.
TEST_F(Presenting, AStillScreenIsDrawnLessOftenYetEveryChangeIsShownSoon) {
    Point button;
    std::vector<std::uint64_t> drawn;
    const auto p = run(120, [&](GameController& g, int frame) {
        drawn.push_back(g.frames_drawn);
        if (frame == 0) {
            button = g.menu_ui->buttons.at("start").rect.center();
            g.settings.a11y_enabled = true;
        }
        if (frame == 59) {
            pointer.pos = button;
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.x = button.x, e.motion.y = button.y;
            SDL_PushEvent(&e);
        }
        if (frame == 109) a11y->backend = "Tolk";
    });
    const auto drawn_in = [&](int from, int to) {
        return drawn[std::size_t(to)] - drawn[std::size_t(from)];
    };
    EXPECT_EQ(drawn_in(0, 30), 30u) << "every frame while the picture is new";
    EXPECT_LE(drawn_in(35, 59), 5u) << "a still screen";
    EXPECT_GE(drawn_in(35, 59), 3u);
    EXPECT_EQ(p[60], 1) << "the hover, in the frame its motion arrived";
    EXPECT_EQ(drawn_in(60, 90), 30u) << "every frame again";
    EXPECT_EQ(sum(p, 61, 110), 0);
    EXPECT_EQ(sum(p, 110, 116), 1) << "语音：Tolk, shown within six frames";
    EXPECT_EQ(sum(p, 116, 120), 0);
}

TEST_F(Presenting, ThePopUpPresentsWhileItMovesAndStopsWhenItIsGone) {
    clock::ScopedFakeWallClock clock(5000.0);
    const auto p = run(200, [&](GameController& g, int frame) {
        clock.now += 1.0 / 60;
        if (frame == 9) {
            g.achievement_notice->show_duration = 0.5;
            g.achievement_notice->show("初次胜利", "赢得第一局游戏");
        }
    });
    EXPECT_EQ(sum(p, 1, 10), 0);
    EXPECT_EQ(sum(p, 10, 15), 5) << "sliding in";
    EXPECT_GT(sum(p, 10, 200), 10);
    EXPECT_EQ(sum(p, 170, 200), 0) << "gone";
}

TEST_F(Presenting, AChangedStatusLinePresentsOnce) {
    const auto p = run(30, [&](GameController& g, int frame) {
        if (frame == 0) g.settings.a11y_enabled = true;
        if (frame == 14) a11y->backend = "Tolk";
    });
    EXPECT_EQ(sum(p, 2, 15), 0);
    EXPECT_EQ(p[15], 1) << "语音：Tolk";
    EXPECT_EQ(sum(p, 16, 30), 0);
}

// A window uncovered by the window system is shown whole again, even unchanged.
TEST_F(Presenting, AnExposedWindowIsPresentedAgain) {
    const auto p = run(20, [&](GameController&, int frame) {
        if (frame == 9) {
            SDL_Event e = window_event(SDL_WINDOWEVENT_EXPOSED);
            SDL_PushEvent(&e);
        }
    });
    EXPECT_EQ(sum(p, 1, 10), 0);
    EXPECT_EQ(p[10], 1);
    EXPECT_EQ(sum(p, 11, 20), 0);
}

}  // namespace
}  // namespace quillbrook::testing
