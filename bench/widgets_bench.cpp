// Frame costs of the card table, the KEY-ready overlay, the achievement pop-up
// and a screen's worth of cached labels, on the window surface of the dummy
// video driver at 900 by 700 and 1920 by 1080.
#include <SDL.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ui/style/fonts.h"
#include "platform/clock.h"
#include "ui/render/draw.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/achievement_notice.h"
#include "ui/widgets/button.h"
#include "ui/widgets/card.h"
#include "ui/widgets/explosion.h"
#include "ui/widgets/key_effect.h"
#include "ui/widgets/layout.h"

namespace quillbrook {
namespace {

// Times the drawing of game widgets straight into a window surface, without presenting it. Each
// benchmark opens its own hidden window at the width and height given by its two arguments, builds
// its widgets once, and then repeats a fill and redraw of that surface in the timed loop. The
// fonts are shared through this pointer, which main sets before it runs the benchmarks and which
// refers to a table local to main. Where time matters to the drawing, a fake clock and a fixed
// random seed keep the frames repeatable.
FontTable* g_fonts = nullptr;

// Owns the SDL window for one benchmark run. The surface belongs to the window and is released
// with it, so it must not be freed separately or used after this object is gone.
struct Window {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    Window(int w, int h) {
        window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_HIDDEN);
        if (!window) throw std::runtime_error(SDL_GetError());
        surface = SDL_GetWindowSurface(window);
    }
    ~Window() { SDL_DestroyWindow(window); }
};

// Reports the glyphs rendered per iteration since `before`, which has to be read just before the
// timed loop so that set-up work is not counted. A result of 0 means that no frame had to render a
// glyph.
void report_glyphs(benchmark::State& state, std::uint64_t before) {
    state.counters["glyph_renders"] = static_cast<double>(glyph_render_count() - before) /
                                      static_cast<double>(state.iterations());
}

// The play screen's cards: a 3 by 3 table and a hand of three, laid out as
// the screen does, one card lifted and one removed.
void BM_CardTable(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window win(w, h);
    const LayoutManager layout(w, h);
    const auto [cw, ch] = layout.get_card_size();
    std::vector<std::shared_ptr<Card>> cards;
    // Values run 1 to 9 for the table (indices 0 to 8) and then 1, 2, 3 for the hand (indices 9 to
    // 11).
    for (int i = 0; i < 12; ++i) cards.push_back(std::make_shared<Card>(i % 9 + 1));
    // Index 4 is the centre of the table; index 7 is the middle of the bottom row.
    cards[4]->is_dragging = true;
    cards[7]->is_visible = false;
    const Font& font = g_fonts->at("card");
    const auto before = glyph_render_count();
    for (auto _ : state) {
        fill(win.surface, Colors::SKY_BLUE);
        // Unscaled positions: card 5 is in column 2, row 1, so it sits at x 200 + 160 = 360 and y
        // 120 + 110 = 230 before the layout scales both to the window.
        for (int i = 0; i < 9; ++i)
            cards[i]->draw(win.surface, layout.scale_value(200 + 80 * (i % 3), "x"),
                           layout.scale_value(120 + 110 * (i / 3), "y"), &font, cw, ch);
        for (int i = 9; i < 12; ++i)
            cards[i]->draw(win.surface, layout.scale_value(200 + 80 * (i - 9), "x"),
                           layout.scale_value(500, "y"), &font, cw, ch);
        // Makes the compiler treat the pixels as read, so the drawing cannot be optimised away.
        benchmark::ClobberMemory();
    }
    report_glyphs(state, before);
}

// The same table while every card flips (restarted once a flip ends).
void BM_CardTableFlipping(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window win(w, h);
    const LayoutManager layout(w, h);
    const auto [cw, ch] = layout.get_card_size();
    std::vector<Card> cards;
    for (int i = 0; i < 12; ++i) cards.emplace_back(i % 9 + 1);
    const Font& font = g_fonts->at("card");
    for (auto _ : state) {
        fill(win.surface, Colors::SKY_BLUE);
        for (int i = 0; i < 12; ++i) {
            // Checked per card just before its draw, so a finished flip starts again in the same
            // frame and the loop does not drift into timing resting cards.
            if (!cards[i].is_flipping) cards[i].start_flip();
            cards[i].draw(win.surface, layout.scale_value(100 + 80 * i, "x"),
                          layout.scale_value(300, "y"), &font, cw, ch);
        }
        benchmark::ClobberMemory();
    }
}

// One frame of the KEY-ready overlay: update then draw, at 60 frames a second.
void BM_KeyEffect(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window win(w, h);
    // Created before the effect, so the effect sees fake time from its construction on. Each frame
    // then advances it by exactly 1/60 s, however long the frame really takes; the 120 warm-up
    // frames make two simulated seconds.
    clock::ScopedFakeWallClock clock(1'000'000.0);
    Rng rng(42);
    KeyEffect effect(w, h, rng);
    effect.activate();
    for (int i = 0; i < 120; ++i) {  // warm up: particles, fonts and text sizes
        clock.now += 1.0 / 60;
        effect.update();
        effect.draw(win.surface);
    }
    for (auto _ : state) {
        clock.now += 1.0 / 60;
        fill(win.surface, Colors::SKY_BLUE);
        effect.update();
        effect.draw(win.surface);
        benchmark::ClobberMemory();
    }
    // The count after the last frame, not an average over the run.
    state.counters["particles"] = static_cast<double>(effect.particles.size());
}

// A settings-like screen of labels, all cached after the first frame.
void BM_CachedLabels(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window win(w, h);
    const LayoutManager layout(w, h);
    const char* const texts[] = {"设置",         "音效",
                                 "背景音乐",     "音效音量",
                                 "音乐音量",     "语音朗读",
                                 "语音音量",     "显示特效",
                                 "全屏模式",     "窗口大小",
                                 "1280 x 720",   "开",
                                 "关",           "50%",
                                 "80%",          "100%",
                                 "应用",         "返回",
                                 "读屏输出",     "自动",
                                 "键盘操作提示", "回合数：12",
                                 "灵感：3/8",    "剩余牌数：27",
                                 "KEY READY!",   "作者：Quillbrook"};
    const char* const roles[] = {"title_small", "small", "button_small", "info", "body"};
    std::vector<Button> buttons;
    // The buttons reuse the first six label texts but draw them with the "button" font.
    for (int i = 0; i < 6; ++i)
        buttons.emplace_back(
            Rect{layout.scale_value(300, "x"), layout.scale_value(80 + 90 * i, "y"),
                 layout.scale_value(300, "x"), layout.scale_value(60, "y")},
            texts[i]);
    const auto draw = [&] {
        fill(win.surface, Colors::SKY_BLUE);
        int i = 0;
        for (const char* t : texts) {
            // Fonts rotate by index while labels alternate between two columns: label 7 gets
            // roles[2], "button_small", at unscaled x 440 and y 195.
            const Font& f = g_fonts->at(roles[i % 5]);
            draw_text(win.surface, f, t, Colors::BLACK,
                      Point{layout.scale_value(20 + 420 * (i % 2), "x"),
                            layout.scale_value(20 + 25 * i, "y")});
            ++i;
        }
        for (const Button& b : buttons) b.draw(win.surface, g_fonts->at("button"));
    };
    // One untimed draw fills the text cache before the glyph count is read; otherwise first-time
    // rendering would show up in the counter.
    draw();
    const auto before = glyph_render_count();
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
    report_glyphs(state, before);
}

// The achievement pop-up while it is shown, plus two bursts.
void BM_NoticeAndBursts(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Window win(w, h);
    clock::ScopedFakeWallClock clock(1'000'000.0);
    Rng rng(7);
    AchievementNotice notice(w, h, rng);
    notice.show("初次胜利", "赢得第一局游戏");
    // Updated once here and not in the loop, so every iteration draws the same moment of the
    // pop-up.
    notice.update(0.3);
    Explosion a(Point{w / 3, h / 2}), b(Point{2 * w / 3, h / 2});
    // The clock must move between constructing the bursts and updating them, so that the update
    // sees 0.2 s elapsed. It then stands still for the timed loop.
    clock.now += 0.2;
    a.update();
    b.update();
    for (auto _ : state) {
        fill(win.surface, Colors::SKY_BLUE);
        a.draw(win.surface);
        b.draw(win.surface);
        notice.draw(win.surface, *g_fonts);
        benchmark::ClobberMemory();
    }
}

// The baseline every frame pays: filling the window.
void BM_FillWindow(benchmark::State& state) {
    Window win(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        fill(win.surface, Colors::SKY_BLUE);
        benchmark::ClobberMemory();
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({900, 700})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

// Registration happens before main, while g_fonts is still null; the bodies run only from
// RunSpecifiedBenchmarks, after the pointer is set.
BENCHMARK(BM_FillWindow)->Apply(sizes);
BENCHMARK(BM_CardTable)->Apply(sizes);
BENCHMARK(BM_CardTableFlipping)->Apply(sizes);
BENCHMARK(BM_KeyEffect)->Apply(sizes);
BENCHMARK(BM_CachedLabels)->Apply(sizes);
BENCHMARK(BM_NoticeAndBursts)->Apply(sizes);

}  // namespace
}  // namespace quillbrook

int main(int argc, char** argv) {
    // Has to precede SDL_Init, which picks the video driver; the final 1 replaces a value already
    // in the environment.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "SDL start-up failed: %s\n", SDL_GetError());
        return 1;
    }
    int status = 0;
    {
        quillbrook::FontTable fonts = quillbrook::load_fonts();
        quillbrook::g_fonts = &fonts;
        benchmark::Initialize(&argc, argv);
        // A leftover argument only sets the exit status, so the clean-up below still runs.
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
            status = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        // Cached texts are dropped while the fonts are still loaded. The block then ends and
        // destroys the font table before shutdown_fonts and SDL_Quit take down what it relies on.
        quillbrook::text_cache().clear();
    }
    quillbrook::shutdown_fonts();
    SDL_Quit();
    return status;
}
