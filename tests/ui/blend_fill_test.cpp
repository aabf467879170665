// The one-colour translucent shapes against the pictures they stand in for: a
// per-pixel-alpha surface holding the shape, blitted; and the KEY-ready overlay
// against the same overlay drawn the old way, layer by layer through such surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "tests/ui/ui_test_support.h"
#include "ui/render/text_cache.h"
#include "ui/widgets/key_effect.h"

namespace quillbrook {
namespace {

// How far SDL's own per-pixel-alpha blender may round away from ours.
constexpr int kBlendTolerance = 3;

SurfacePtr noisy_surface(int w, int h, Uint32 format, unsigned seed) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format));
    std::mt19937 rng(seed);
    auto* bytes = static_cast<Uint8*>(s->pixels);
    for (int i = 0; i < s->pitch * s->h; ++i) bytes[i] = static_cast<Uint8>(rng());
    return s;
}

// The largest difference of one channel between two equally sized surfaces;
// the alpha channel counts only where the format has one.
int max_difference(SDL_Surface* a, SDL_Surface* b, std::string* where = nullptr) {
    int worst = 0;
    const bool with_alpha = a->format->Amask != 0;
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x) {
            const Rgba p = read_pixel(a, x, y), q = read_pixel(b, x, y);
            int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
            if (with_alpha) d = std::max(d, std::abs(p.a - q.a));
            if (d > worst) {
                worst = d;
                if (where) {
                    std::ostringstream out;
                    out << "pixel " << x << "," << y << ": " << int(p.r) << " " << int(p.g) << " "
                        << int(p.b) << " " << int(p.a) << " vs " << int(q.r) << " " << int(q.g)
                        << " " << int(q.b) << " " << int(q.a);
                    *where = out.str();
                }
            }
        }
    return worst;
}

// SDL blitting `layer` (a per-pixel-alpha surface) at `at`.
void sdl_blit(SDL_Surface* layer, SDL_Surface* dst, Point at) {
    SDL_Rect d{at.x, at.y, 0, 0};
    SDL_BlitSurface(layer, nullptr, dst, &d);
}

struct Target {
    Uint32 format;
    std::optional<Rect> clip;
};
const Target kTargets[] = {{SDL_PIXELFORMAT_XRGB8888, {}},
                           {SDL_PIXELFORMAT_ARGB8888, {}},
                           {SDL_PIXELFORMAT_RGB565, {}},
                           {SDL_PIXELFORMAT_XRGB8888, Rect{7, 5, 23, 17}},
                           {SDL_PIXELFORMAT_ARGB8888, Rect{7, 5, 23, 17}}};
const Rgba kColors[] = {{255, 255, 0, 0},   {255, 255, 0, 1}, {12, 200, 99, 128},
                        {255, 165, 0, 254}, {255, 0, 0, 255}, {255, 255, 100, 150}};

void set_clip(SDL_Surface* s, const std::optional<Rect>& clip) {
    if (!clip) return;
    const SDL_Rect r{clip->x, clip->y, clip->w, clip->h};
    SDL_SetClipRect(s, &r);
}

// Runs `ours` and `theirs` on equal noisy targets of every kind and in every
// colour and checks the pictures agree: exactly at alpha 0 and 255, else within
// the blender's tolerance.
template <typename Ours, typename Theirs>
void expect_same_as_blit(Ours ours, Theirs theirs) {
    for (const Target& t : kTargets) {
        SCOPED_TRACE(SDL_GetPixelFormatName(t.format));
        SCOPED_TRACE(t.clip ? "clipped" : "unclipped");
        for (const Rgba& c : kColors) {
            SCOPED_TRACE(::testing::Message() << "alpha " << int(c.a));
            SurfacePtr a = noisy_surface(40, 30, t.format, 5),
                       b = noisy_surface(40, 30, t.format, 5);
            set_clip(a.get(), t.clip);
            set_clip(b.get(), t.clip);
            ours(a.get(), c);
            theirs(b.get(), c);
            std::string where;
            const int tolerance = (c.a == 0 || c.a == 255) ? 0 : kBlendTolerance;
            EXPECT_LE(max_difference(a.get(), b.get(), &where), tolerance) << where;
        }
    }
}

TEST(BlendFill, RectangleLooksLikeABlittedFilledSurface) {
    const Rect rects[] = {{3, 4, 20, 10},   {0, 0, 40, 30},  {-5, -6, 12, 15},
                          {30, 22, 25, 25}, {-10, 8, 70, 3}, {5, 5, 1, 1},
                          {5, 5, 3, 0},     {50, 0, 10, 10}, {9, 2, -4, 6}};
    for (const Rect& r : rects) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        expect_same_as_blit([&](SDL_Surface* s, Rgba c) { blend_fill_rect(s, r, c); },
                            [&](SDL_Surface* s, Rgba c) {
                                if (r.w <= 0 || r.h <= 0) return;
                                SurfacePtr layer = make_alpha_surface(r.w, r.h);
                                fill(layer.get(), c);
                                sdl_blit(layer.get(), s, Point{r.x, r.y});
                            });
    }
}

TEST(BlendFill, DiscLooksLikeABlittedSurfaceHoldingTheDisc) {
    struct Disc {
        Point center;
        int radius;
    };
    const Disc discs[] = {{{20, 15}, 9}, {{20, 15}, 40}, {{0, 0}, 7},
                          {{39, 29}, 6}, {{-3, 12}, 8},  {{12, 33}, 5},
                          {{10, 10}, 1}, {{10, 10}, 0},  {{70, 10}, 20}};
    for (const Disc& d : discs) {
        SCOPED_TRACE(::testing::Message() << d.center.x << "," << d.center.y << " r" << d.radius);
        expect_same_as_blit(
            [&](SDL_Surface* s, Rgba c) { blend_fill_circle(s, d.center, d.radius, c); },
            [&](SDL_Surface* s, Rgba c) {
                if (d.radius < 1) return;
                SurfacePtr layer = make_alpha_surface(2 * d.radius, 2 * d.radius);
                fill_circle(layer.get(), Point{d.radius, d.radius}, d.radius, c);
                sdl_blit(layer.get(), s, Point{d.center.x - d.radius, d.center.y - d.radius});
            });
    }
}

// Where the shape lies: the pixels it changes are exactly fill_circle's, and the
// clip rectangle is respected however large the disc.
TEST(BlendFill, ShapesChangeOnlyTheirPixelsInsideTheClip) {
    SurfacePtr s = testing::window(60, 50, Colors::BLACK);
    SurfacePtr mask = testing::window(60, 50, Colors::BLACK);
    const SDL_Rect clip{10, 12, 30, 20};
    SDL_SetClipRect(s.get(), &clip);
    SDL_SetClipRect(mask.get(), &clip);
    blend_fill_circle(s.get(), Point{25, 20}, 17, Rgba(255, 255, 255, 200));
    fill_circle(mask.get(), Point{25, 20}, 17, Colors::WHITE);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(testing::rgb_at(s, x, y) != Colors::BLACK,
                      testing::rgb_at(mask, x, y) != Colors::BLACK)
                << x << "," << y;
    SDL_SetClipRect(s.get(), nullptr);
    blend_fill_rect(s.get(), Rect{-100, -100, 1000, 1000}, Rgba(0, 0, 255, 0));
    EXPECT_EQ(testing::count_not(s.get(), Rect{0, 0, 60, 12}, Colors::BLACK), 0);
    const SDL_Rect band{0, 0, 60, 12};
    SDL_SetClipRect(s.get(), &band);
    blend_fill_rect(s.get(), Rect{-100, -100, 1000, 1000}, Rgba(0, 0, 255, 255));
    EXPECT_EQ(testing::count_not(s.get(), Rect{0, 0, 60, 12}, Colors::BLUE), 0);
    EXPECT_EQ(testing::count_not(s.get(), Rect{0, 12, 60, 38}, Colors::BLUE), 60 * 38);
}

// The overlay as it used to be drawn: every layer on a per-pixel-alpha surface
// of its own, then blitted; the particles move as they are drawn.
void draw_through_surfaces(KeyEffect& k, SDL_Surface* screen, DefaultFonts& fonts) {
    if (!k.active || k.intensity <= 0) return;
    const double I = k.intensity;
    const int W = k.screen_width, H = k.screen_height;
    if (W > 0 && H > 0) {
        SurfacePtr tint = make_alpha_surface(W, H);
        fill(tint.get(), Rgba(255, 255, 0, channel(static_cast<int>(30 * I))));
        blit(tint.get(), screen, Point{0, 0});
    }
    const int g = static_cast<int>(20 * I);
    if (g > 0 && W > 0 && H > 0) {
        SurfacePtr edges = make_alpha_surface(W, H);
        const Rgba bar(255, 255, 100, channel(static_cast<int>(150 * I)));
        fill_rect(edges.get(), Rect{0, 0, W, g}, bar);
        fill_rect(edges.get(), Rect{0, H - g, W, g}, bar);
        fill_rect(edges.get(), Rect{0, 0, g, H}, bar);
        fill_rect(edges.get(), Rect{W - g, 0, g, H}, bar);
        blit(edges.get(), screen, Point{0, 0});
    }
    for (KeyParticle& p : k.particles) {
        const double s = p.size;
        const int side = static_cast<int>(2 * s);
        SurfacePtr dot = make_alpha_surface(side, side);
        fill_circle(dot.get(), Point{static_cast<int>(s), static_cast<int>(s)}, static_cast<int>(s),
                    Rgba(p.color, channel(p.alpha)));
        blit(dot.get(), screen, Point{static_cast<int>(p.x - s), static_cast<int>(p.y - s)});
        p.x += p.dx;
        p.y += p.dy;
    }
    const int cx = W / 2, cy = H / 2;
    const int R = std::min(W, H) / 3;
    for (int i = 0; i < 3; ++i) {
        const int r = static_cast<int>(R * (1 - 0.2 * i) * I);
        const int a = static_cast<int>(100 * (1 - 0.3 * i) * I);
        if (r <= 0 || a <= 0) continue;
        SurfacePtr disc = make_alpha_surface(2 * r, 2 * r);
        fill_circle(disc.get(), Point{r, r}, r,
                    Rgba(k.colors[static_cast<std::size_t>(i)], channel(a)));
        blit(disc.get(), screen, Point{cx - r, cy - r});
    }
    if (I > 0.7) {
        const double t = clock::wall_seconds();
        const Font& font = fonts.at(static_cast<int>(48 + 10 * std::sin(5 * t)));
        draw_text_centered(screen, font, "KEY READY!", Rgb{0, 0, 0}, Point{cx + 2, cy + 2});
        const double cycle = 3 * t - 5 * std::floor(3 * t / 5);
        const int index = std::clamp(static_cast<int>(cycle), 0, 4);
        draw_text_centered(screen, font, "KEY READY!", k.colors[static_cast<std::size_t>(index)],
                           Point{cx, cy});
    }
}

// Two effects with the same random source and clock, one drawn by draw() and
// one the old way, frame after frame over a whole pulse: same pictures.
TEST(BlendFill, KeyOverlayLooksAsItDidThroughSurfaces) {
    struct Case {
        int w, h;  // effect and window
        int screen_w, screen_h;
        std::optional<Rect> clip;
    };
    const Case cases[] = {{900, 700, 900, 700, {}},
                          {320, 200, 360, 230, Rect{15, 10, 250, 170}},
                          {30, 24, 30, 24, {}},  // bars that meet
                          {4, 3, 8, 8, {}}};     // discs too small to draw
    DefaultFonts fonts;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        clock::ScopedFakeWallClock clock(1'000'000.0);
        Rng rng_a(21), rng_b(21);
        KeyEffect ours(c.w, c.h, rng_a), theirs(c.w, c.h, rng_b);
        ours.activate();
        theirs.activate();
        int changed_frames = 0;
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            clock.now += 1.0 / 60;
            ours.update();
            theirs.update();
            SurfacePtr a = testing::window(c.screen_w, c.screen_h, Colors::SKY_BLUE);
            SurfacePtr b = testing::window(c.screen_w, c.screen_h, Colors::SKY_BLUE);
            set_clip(a.get(), c.clip);
            set_clip(b.get(), c.clip);
            ours.draw(a.get());
            draw_through_surfaces(theirs, b.get(), fonts);
            std::string where;
            ASSERT_LE(max_difference(a.get(), b.get(), &where), kBlendTolerance) << where;
            ASSERT_EQ(ours.particles.size(), theirs.particles.size());
            for (std::size_t i = 0; i < ours.particles.size(); ++i) {
                EXPECT_EQ(ours.particles[i].x, theirs.particles[i].x);
                EXPECT_EQ(ours.particles[i].y, theirs.particles[i].y);
            }
            if (testing::count_not(a.get(), Rect{0, 0, c.screen_w, c.screen_h}, Colors::SKY_BLUE) >
                0)
                ++changed_frames;
        }
        EXPECT_EQ(changed_frames, 30);  // every frame drew something to compare
    }
}

// n discs and rectangles of random colours (a quarter fully transparent) over
// and around a 40 by 30 surface.
std::vector<BlendShape> random_shapes(std::mt19937& rng, int n) {
    std::vector<BlendShape> shapes;
    for (int i = 0; i < n; ++i) {
        const Rgba c(static_cast<Uint8>(rng()), static_cast<Uint8>(rng()),
                     static_cast<Uint8>(rng()), static_cast<Uint8>(rng() % 4 == 0 ? 0 : rng()));
        if (rng() % 2)
            shapes.push_back(BlendShape::circle(
                Point{static_cast<int>(rng() % 60) - 10, static_cast<int>(rng() % 50) - 10},
                static_cast<int>(rng() % 25), c));
        else
            shapes.push_back(BlendShape::box(
                Rect{static_cast<int>(rng() % 50) - 5, static_cast<int>(rng() % 40) - 5,
                     static_cast<int>(rng() % 40), static_cast<int>(rng() % 30)},
                c));
    }
    return shapes;
}

// One pass of shapes gives exactly the picture of the shapes blended one by one.
TEST(BlendFill, ShapesInOnePassEqualTheShapesOneByOne) {
    std::mt19937 rng(77);
    for (const Target& t : kTargets) {
        SCOPED_TRACE(SDL_GetPixelFormatName(t.format));
        for (int round = 0; round < 20; ++round) {
            const std::vector<BlendShape> shapes =
                random_shapes(rng, 1 + static_cast<int>(rng() % 12));
            // A flat background (runs of one value) and a noisy one.
            for (const bool flat : {true, false}) {
                SurfacePtr a = noisy_surface(40, 30, t.format, 9), b = noisy_surface(40, 30, t.format, 9);
                if (flat) {
                    fill(a.get(), Colors::SKY_BLUE);
                    fill(b.get(), Colors::SKY_BLUE);
                    fill_rect(a.get(), Rect{10, 8, 9, 7}, Colors::WHITE);
                    fill_rect(b.get(), Rect{10, 8, 9, 7}, Colors::WHITE);
                }
                set_clip(a.get(), t.clip);
                set_clip(b.get(), t.clip);
                blend_shapes(a.get(), shapes.data(), static_cast<int>(shapes.size()));
                for (const BlendShape& sh : shapes) {
                    if (sh.disc)
                        blend_fill_circle(b.get(), sh.center, sh.radius, sh.color);
                    else
                        blend_fill_rect(b.get(), sh.rect, sh.color);
                }
                std::string where;
                ASSERT_EQ(max_difference(a.get(), b.get(), &where), 0) << where << " round " << round;
            }
        }
    }
}

// The play screen under the overlay: the sky laid with the overlay over it in
// one pass, each part put back to plain sky just before it is drawn on, the
// overlay blended afterwards over those parts only. The picture is exactly the
// one drawn the plain way, also when more parts are drawn than the record holds.
TEST(BlendFill, AnOverlayLaidWithItsBackgroundGivesThePlainPicture) {
    DefaultFonts fonts;
    const Font& font = fonts.at(24);
    for (const int parts : {12, 150}) {
        SCOPED_TRACE(parts);
        clock::ScopedFakeWallClock clock(1'000'000.0);
        Rng rng_a(5), rng_b(5);
        KeyEffect plain(320, 240, rng_a), folded(320, 240, rng_b);
        plain.activate();
        folded.activate();
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            clock.now += 1.0 / 60;
            plain.update();
            folded.update();
            const auto content = [&](SDL_Surface* s) {
                for (int i = 0; i < parts; ++i) {
                    const int x = (i * 37) % 300, y = (i * 53) % 220;
                    if (i % 3 == 0) fill_rect(s, Rect{x, y, 30, 24}, Colors::WHITE, 6);
                    if (i % 3 == 1) draw_rect(s, Rect{x, y, 28, 20}, Colors::BLACK, 2);
                    if (i % 3 == 2) draw_text(s, font, "KEY 就绪!", Colors::ORANGE, Point{x, y});
                }
                blend_fill_circle(s, Point{160, 120}, 30, Rgba(255, 0, 0, 90));
            };
            SurfacePtr a = testing::window(320, 240, Colors::SKY_BLUE);
            content(a.get());
            plain.draw(a.get());

            SurfacePtr b = testing::window(320, 240, Colors::BLACK);
            const std::uint32_t sky = map_color(b.get(), Colors::SKY_BLUE);
            const std::span<const BlendShape> overlay = folded.begin_frame();
            ASSERT_GE(overlay.size(), 6u);  // tint, four bars and a disc at least
            ASSERT_TRUE(
                fill_blended(b.get(), sky, overlay.data(), static_cast<int>(overlay.size())));
            DrawnArea drawn(b.get(), sky);
            content(b.get());
            drawn.finish();
            EXPECT_EQ(drawn.overflowed(), parts > DrawnArea::kCapacity);
            folded.draw_over(b.get(), &drawn);
            std::string where;
            ASSERT_EQ(max_difference(a.get(), b.get(), &where), 0) << where;
        }
    }
}

// Laying shapes with the background equals filling then blending them, on
// every clip, and is refused where one pass cannot take them.
TEST(BlendFill, FillingWithShapesEqualsFillingThenBlending) {
    std::mt19937 rng(31);
    const std::optional<Rect> clips[] = {std::nullopt, Rect{5, 3, 28, 20}, Rect{50, 50, 5, 5}};
    for (const auto& clip : clips) {
        for (int round = 0; round < 20; ++round) {
            const int n = static_cast<int>(rng() % 10);
            const std::vector<BlendShape> shapes = random_shapes(rng, n);
            SurfacePtr a = noisy_surface(40, 30, SDL_PIXELFORMAT_XRGB8888, 4);
            SurfacePtr b = noisy_surface(40, 30, SDL_PIXELFORMAT_XRGB8888, 4);
            set_clip(a.get(), clip);
            set_clip(b.get(), clip);
            const std::uint32_t under = map_color(a.get(), Colors::SKY_BLUE);
            ASSERT_TRUE(fill_blended(a.get(), under, shapes.data(), n));
            fill_value(b.get(), under);
            blend_shapes(b.get(), shapes.data(), n);
            std::string where;
            ASSERT_EQ(max_difference(a.get(), b.get(), &where), 0) << where << " round " << round;
        }
    }
    const std::vector<BlendShape> many(kMaxBlendShapes + 1,
                                       BlendShape::box(Rect{0, 0, 4, 4}, Rgba(255, 0, 0, 40)));
    SurfacePtr s = noisy_surface(10, 10, SDL_PIXELFORMAT_XRGB8888, 2);
    SurfacePtr untouched = noisy_surface(10, 10, SDL_PIXELFORMAT_XRGB8888, 2);
    EXPECT_FALSE(fill_blended(s.get(), 0, many.data(), static_cast<int>(many.size())));
    SurfacePtr small = noisy_surface(10, 10, SDL_PIXELFORMAT_RGB565, 2);
    EXPECT_FALSE(fill_blended(small.get(), 0, many.data(), 1));
    EXPECT_EQ(max_difference(s.get(), untouched.get()), 0);
}

}  // namespace
}  // namespace quillbrook
