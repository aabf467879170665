/*
 * Checks the drawing layer pixel by pixel on small off-screen surfaces. The first tests draw
 * shapes and read chosen pixels just inside and just outside each border, then cover alpha, nested
 * clipping and the reusable layer. The later ones paint the same scene twice, once through this
 * layer and once through SDL or a simpler sequence of calls, and compare the two surfaces. Both
 * copies must start with identical pixels and the same clip, which is why the random backgrounds
 * are seeded afresh for each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

#include "tests/ui/ui_test_support.h"
#include "ui/render/draw.h"

namespace quillbrook {
namespace {
using testing::px;
using testing::rgb_at;
using testing::window;

// The far edges are exclusive: 20 columns from 10 end at 29, and 10 rows from 5 end at 14.
TEST(Render, FilledRectangleCoversExactlyItsArea) {
    auto s = window(50, 40, Colors::WHITE);
    fill_rect(s.get(), Rect{10, 5, 20, 10}, Colors::RED);
    EXPECT_EQ(rgb_at(s, 10, 5), Colors::RED);
    EXPECT_EQ(rgb_at(s, 29, 14), Colors::RED);
    EXPECT_EQ(rgb_at(s, 30, 14), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 29, 15), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 9, 5), Colors::WHITE);
}

TEST(Render, OutlineLiesInsideTheRectangleWithItsWidth) {
    struct Case {
        int width;
    };
    for (const Case c : {Case{1}, Case{2}, Case{3}}) {
        auto s = window(60, 60, Colors::WHITE);
        draw_rect(s.get(), Rect{10, 10, 40, 30}, Colors::BLACK, c.width);
        SCOPED_TRACE(c.width);
        // Walks inward from each border, the last column being 10 + 40 - 1 = 49 and the last row
        // 10 + 30 - 1 = 39. The checks after the loop show that the band neither grows inward nor
        // spills outside.
        for (int i = 0; i < c.width; ++i) {
            EXPECT_EQ(rgb_at(s, 10 + i, 25), Colors::BLACK);  // left band
            EXPECT_EQ(rgb_at(s, 49 - i, 25), Colors::BLACK);  // right band
            EXPECT_EQ(rgb_at(s, 30, 10 + i), Colors::BLACK);  // top band
            EXPECT_EQ(rgb_at(s, 30, 39 - i), Colors::BLACK);  // bottom band
        }
        EXPECT_EQ(rgb_at(s, 10 + c.width, 25), Colors::WHITE);
        EXPECT_EQ(rgb_at(s, 30, 10 + c.width), Colors::WHITE);
        EXPECT_EQ(rgb_at(s, 9, 25), Colors::WHITE);
        EXPECT_EQ(rgb_at(s, 50, 25), Colors::WHITE);
        EXPECT_EQ(rgb_at(s, 30, 40), Colors::WHITE);
    }
}

TEST(Render, RoundedCornersLeaveTheCornerPixelsAlone) {
    auto s = window(80, 50, Colors::WHITE);
    // The radius is half the height, so each short side is a half circle that touches the bounds
    // just around its middle, which is why the left and right edges are read at row 25.
    fill_rect(s.get(), Rect{10, 10, 60, 30}, Colors::GREEN, 15);
    EXPECT_EQ(rgb_at(s, 10, 10), Colors::WHITE);  // cut-off corners
    EXPECT_EQ(rgb_at(s, 69, 10), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 10, 39), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 69, 39), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 40, 10), Colors::GREEN);  // straight edges reach the bounds
    EXPECT_EQ(rgb_at(s, 10, 25), Colors::GREEN);
    EXPECT_EQ(rgb_at(s, 69, 25), Colors::GREEN);
    EXPECT_EQ(rgb_at(s, 40, 39), Colors::GREEN);

    auto o = window(80, 50, Colors::WHITE);
    draw_rect(o.get(), Rect{10, 10, 60, 30}, Colors::BLACK, 2, 15);
    EXPECT_EQ(rgb_at(o, 10, 10), Colors::WHITE);
    EXPECT_EQ(rgb_at(o, 40, 10), Colors::BLACK);
    EXPECT_EQ(rgb_at(o, 40, 11), Colors::BLACK);
    EXPECT_EQ(rgb_at(o, 40, 12), Colors::WHITE);
    EXPECT_EQ(rgb_at(o, 40, 25), Colors::WHITE);  // hollow
    EXPECT_EQ(rgb_at(o, 10, 25), Colors::BLACK);
    EXPECT_EQ(rgb_at(o, 12, 25), Colors::WHITE);
    // The corner arc: the diagonal of the top-left corner crosses the band.
    int black_on_diagonal = 0;
    for (int i = 0; i < 15; ++i)
        if (rgb_at(o, 10 + i, 10 + i) == Colors::BLACK) ++black_on_diagonal;
    // Along the diagonal a band two pixels thick spans about 2 / 1.41 = 1.4 steps. None would mean
    // a gap in the arc, and more than three a corner filled too thickly.
    EXPECT_GE(black_on_diagonal, 1);
    EXPECT_LE(black_on_diagonal, 3);
}

TEST(Render, WideOutlineFillsASmallRectangle) {
    auto s = window(20, 20, Colors::WHITE);
    // Two bands of 2 need four columns and there are three, so no hollow is left and columns 5, 6
    // and 7 are all black.
    draw_rect(s.get(), Rect{5, 5, 3, 10}, Colors::BLACK, 2);
    for (int x = 5; x < 8; ++x) EXPECT_EQ(rgb_at(s, x, 10), Colors::BLACK);
}

TEST(Render, DiscOfRadiusRFillsA2RSquareCentredOnR) {
    auto s = make_alpha_surface(20, 20);
    // The centre (10, 10) is the grid corner between pixels 9 and 10, not the middle of a pixel.
    // That is why the disc spans 0 to 19 and has two full middle rows.
    fill_circle(s.get(), Point{10, 10}, 10, Rgba(255, 0, 0, 255));
    // Every row and column through the centre is covered from edge to edge.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(px(s, i, 9).a, 255) << i;
        EXPECT_EQ(px(s, i, 10).a, 255) << i;
        EXPECT_EQ(px(s, 9, i).a, 255) << i;
    }
    EXPECT_EQ(px(s, 0, 0).a, 0);
    EXPECT_EQ(px(s, 19, 19).a, 0);
    // The middle of pixel (2, 2) is 7.5 away on both axes, a distance of about 10.6 and beyond the
    // radius of 10. Pixel (4, 4) is 5.5 away on both, about 7.8, and so inside.
    EXPECT_EQ(px(s, 2, 2).a, 0);
    EXPECT_EQ(px(s, 4, 4).a, 255);
    // Nothing at all for a radius below 1.
    auto t = window(5, 5, Colors::WHITE);
    fill_circle(t.get(), Point{2, 2}, 0, Colors::BLACK);
    EXPECT_EQ(testing::count_not(t.get(), Rect{0, 0, 5, 5}, Colors::WHITE), 0);
}

TEST(Render, RingHasItsWidthAndAHole) {
    auto s = window(40, 40, Colors::WHITE);
    // The disc spans columns 8 to 31, one fewer to the right of 20 than to the left. The two pixel
    // band is therefore 8 and 9 on the left and ends at 31 on the right.
    draw_circle(s.get(), Point{20, 20}, 12, Colors::BLACK, 2);
    EXPECT_EQ(rgb_at(s, 20, 20), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 8, 20), Colors::BLACK);  // leftmost column of the disc
    EXPECT_EQ(rgb_at(s, 9, 20), Colors::BLACK);
    EXPECT_EQ(rgb_at(s, 10, 20), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 31, 20), Colors::BLACK);
    EXPECT_EQ(rgb_at(s, 29, 20), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 20, 8), Colors::BLACK);
    EXPECT_EQ(rgb_at(s, 7, 20), Colors::WHITE);
}

TEST(Render, ShapesOnAnAlphaSurfaceReplaceColourAndAlpha) {
    auto s = make_alpha_surface(30, 30);
    EXPECT_EQ(px(s, 5, 5), Rgba(0, 0, 0, 0));
    fill_rect(s.get(), Rect{0, 0, 30, 30}, Rgba(0, 0, 0, 200));
    fill_circle(s.get(), Point{15, 15}, 10, Rgba(255, 215, 0, 40));
    // Blending would have kept the alpha at 200 or more. Overwriting lets a lower alpha replace a
    // higher one, so where shapes overlap the last one drawn decides.
    EXPECT_EQ(px(s, 15, 15), Rgba(255, 215, 0, 40));  // replaced, not blended
    EXPECT_EQ(px(s, 1, 1), Rgba(0, 0, 0, 200));
}

TEST(Render, ShapesOnTheWindowAreOpaqueWhateverTheirAlpha) {
    auto s = window(10, 10, Colors::WHITE);
    // An alpha of 10 does not thin the red here. To get translucency on a window, draw to an alpha
    // surface and blit that, as the next test does.
    fill_rect(s.get(), Rect{0, 0, 5, 5}, Rgba(255, 0, 0, 10));
    EXPECT_EQ(rgb_at(s, 2, 2), Colors::RED);
}

TEST(Render, BlitBlendsByPerPixelAlphaAndBySurfaceAlpha) {
    auto layer = make_alpha_surface(10, 10);
    fill_rect(layer.get(), Rect{0, 0, 5, 10}, Rgba(255, 255, 255, 255));
    fill_rect(layer.get(), Rect{5, 0, 5, 10}, Rgba(255, 255, 255, 128));
    auto s = window(20, 20, Colors::BLACK);
    // The layer lands on columns 2 to 11, its opaque half on 2 to 6 and its half-transparent one
    // on 7 to 11.
    blit(layer.get(), s.get(), Point{2, 3});
    EXPECT_EQ(rgb_at(s, 3, 5), Colors::WHITE);
    EXPECT_NEAR(rgb_at(s, 9, 5).r, 128, 2);
    EXPECT_EQ(rgb_at(s, 1, 5), Colors::BLACK);   // left of the blit
    EXPECT_EQ(rgb_at(s, 12, 5), Colors::BLACK);  // right of it: transparent nowhere drawn
    auto t = window(20, 20, Colors::BLACK);
    blit_alpha(layer.get(), t.get(), Point{0, 0}, 128);
    EXPECT_NEAR(rgb_at(t, 2, 2).r, 128, 2);
    // The two alphas multiply: 255 * (128 / 255) * (128 / 255) is about 64.
    EXPECT_NEAR(rgb_at(t, 7, 2).r, 64, 2);
    Uint8 mod = 0;
    SDL_GetSurfaceAlphaMod(layer.get(), &mod);
    // The alpha passed to blit_alpha must not stay on the source, or later plain blits of the same
    // surface would be faded too.
    EXPECT_EQ(mod, 255);  // restored
}

TEST(Render, ClipScopeLimitsDrawingAndRestoresTheClip) {
    auto s = window(30, 30, Colors::WHITE);
    {
        ClipScope clip(s.get(), Rect{10, 10, 10, 10});
        fill_rect(s.get(), Rect{0, 0, 30, 30}, Colors::RED);
        // Unclipped, this disc would cover columns 1 to 28, so the white pixels at 9 and 20 come
        // from the clip.
        fill_circle(s.get(), Point{15, 15}, 14, Colors::BLUE);
        {
            ClipScope inner(s.get(), Rect{0, 0, 12, 12});  // intersected with the outer one
            // The inner scope cannot widen the outer one: 0 to 11 and 10 to 19 share just 10 and
            // 11 on each axis. When it ends, the outer clip has to come back rather than the full
            // surface.
            EXPECT_EQ(clip_rect(s.get()), (Rect{10, 10, 2, 2}));
        }
        EXPECT_EQ(clip_rect(s.get()), (Rect{10, 10, 10, 10}));
    }
    EXPECT_EQ(clip_rect(s.get()), (Rect{0, 0, 30, 30}));
    EXPECT_EQ(rgb_at(s, 15, 15), Colors::BLUE);
    EXPECT_EQ(rgb_at(s, 9, 15), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 20, 15), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 15, 20), Colors::WHITE);
}

TEST(Render, AlphaLayerHandsOutAFreshTransparentAreaAndBlitsOnlyIt) {
    AlphaLayer layer;
    SDL_Surface* a = layer.begin(20, 20);
    fill(a, Rgba(255, 0, 0, 255));  // the whole clipped area
    // The second begin() shrinks the area to 8 by 6 and clears that part alone. Callers must not
    // rely on pixels beyond the size they asked for, since old content may still be there.
    SDL_Surface* b = layer.begin(8, 6);
    EXPECT_EQ(a, b);  // storage reused
    EXPECT_EQ(read_pixel(b, 3, 3), Rgba(0, 0, 0, 0));
    fill_rect(b, Rect{0, 0, 100, 100}, Rgba(0, 0, 255, 255));  // cut at 8 by 6
    EXPECT_EQ(read_pixel(b, 9, 3).a, 255);  // left over from the red fill, outside the area
    auto s = window(30, 30, Colors::WHITE);
    // Copies the 8 by 6 area of the latest begin(), columns 5 to 12 and rows 5 to 10, although the
    // storage behind it is larger and holds red further out.
    layer.blit(s.get(), Point{5, 5});
    EXPECT_EQ(rgb_at(s, 5, 5), Colors::BLUE);
    EXPECT_EQ(rgb_at(s, 12, 10), Colors::BLUE);
    EXPECT_EQ(rgb_at(s, 13, 10), Colors::WHITE);
    EXPECT_EQ(rgb_at(s, 12, 11), Colors::WHITE);
    // Growing keeps working.
    SDL_Surface* c = layer.begin(40, 10);
    EXPECT_GE(c->w, 40);
    EXPECT_EQ(read_pixel(c, 39, 9), Rgba(0, 0, 0, 0));
}

}  // namespace
}  // namespace quillbrook

namespace quillbrook {
namespace {

// blit() takes a faster road for per-pixel-alpha blits: within 3 levels of SDL's
// own blender, exact where the source is transparent or opaque, and clipped alike.
TEST(Render, BlitMatchesSdlsPixels) {
    // A fixed seed gives the same pixels in each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (const Uint32 dst_format : {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(dst_format));
        SurfacePtr src = make_alpha_surface(37, 23);
        auto* sp = static_cast<Uint32*>(src->pixels);
        // The index is split into row and column because a row may be longer in memory than its 37
        // pixels; pitch / 4 is that length in 32-bit pixels. Where i is a multiple of both 7 and
        // 11 the opaque step comes last and wins.
        for (int i = 0; i < src->w * src->h; ++i) {
            Uint32 v = rng();
            if (i % 7 == 0) v &= 0x00ffffff;   // some transparent
            if (i % 11 == 0) v |= 0xff000000;  // some opaque
            sp[(i / src->w) * (src->pitch / 4) + i % src->w] = v;
        }
        auto make_dst = [&] {
            SurfacePtr d(SDL_CreateRGBSurfaceWithFormat(0, 50, 40, 32, dst_format));
            // The generator is created anew in each call, so both destinations start with the same
            // noise and any later difference comes from the blits.
            std::mt19937 fill_rng(99);
            auto* dp = static_cast<Uint32*>(d->pixels);
            for (int i = 0; i < (d->pitch / 4) * d->h; ++i) dp[i] = fill_rng();
            return d;
        };
        struct Case {
            Point at;
            std::optional<Rect> part;
            std::optional<Rect> clip;
        };
        // In order: fully inside, cut at the top left, cut at the bottom right, part of the
        // source, a part reaching beyond the source on all sides, and a clipped destination. In
        // the fifth case the missing three columns and two rows shift the first drawn pixel from
        // (3, 2) to (6, 4).
        const Case cases[] = {{{5, 6}, {}, {}},
                              {{-10, -4}, {}, {}},
                              {{30, 30}, {}, {}},
                              {{3, 2}, Rect{4, 5, 20, 10}, {}},
                              {{3, 2}, Rect{-3, -2, 60, 60}, {}},
                              {{1, 1}, {}, Rect{10, 8, 15, 9}}};
        for (const Case& c : cases) {
            SurfacePtr ours = make_dst(), theirs = make_dst();
            if (c.clip) {
                const SDL_Rect r{c.clip->x, c.clip->y, c.clip->w, c.clip->h};
                SDL_SetClipRect(ours.get(), &r);
                SDL_SetClipRect(theirs.get(), &r);
            }
            blit(src.get(), ours.get(), c.at, c.part ? &*c.part : nullptr);
            // Built anew for each case because SDL_BlitSurface writes the clipped rectangle back
            // into it. Just the position is read on input, so the zero size does no harm.
            SDL_Rect d{c.at.x, c.at.y, 0, 0};
            SDL_Rect s = c.part ? SDL_Rect{c.part->x, c.part->y, c.part->w, c.part->h}
                                : SDL_Rect{0, 0, src->w, src->h};
            SDL_BlitSurface(src.get(), &s, theirs.get(), &d);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 50; ++x) {
                    const Rgba a = read_pixel(ours.get(), x, y), b = read_pixel(theirs.get(), x, y);
                    const int sx = x - c.at.x + (c.part ? c.part->x : 0);
                    const int sy = y - c.at.y + (c.part ? c.part->y : 0);
                    const Uint8 src_alpha = read_pixel(src.get(), sx, sy).a;
                    // Transparent pixels leave the destination as it was and opaque ones replace
                    // it, so neither involves rounding and both must match exactly.
                    const int tol = (src_alpha == 0 || src_alpha == 255) ? 0 : 3;
                    // XRGB8888 has an unused byte in place of alpha, and the two blitters may
                    // leave different values there.
                    const bool alpha_matters = dst_format == SDL_PIXELFORMAT_ARGB8888;
                    const bool close = std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol &&
                                       std::abs(a.b - b.b) <= tol &&
                                       (!alpha_matters || std::abs(a.a - b.a) <= tol);
                    ASSERT_TRUE(close)
                        << c.at.x << "," << c.at.y << " pixel " << x << "," << y << ": " << int(a.r)
                        << " " << int(a.g) << " " << int(a.b) << " " << int(a.a) << " vs "
                        << int(b.r) << " " << int(b.g) << " " << int(b.b) << " " << int(b.a);
                }
        }
    }
}

// A colour-modulated blit is SDL's modulation ((s * m) / 255 per channel, alpha
// kept) of every source pixel, then the plain blit, exactly; widths that are no
// multiple of four and clipped edges included.
TEST(Render, AColouredBlitIsSdlsModulationThenThePlainBlit) {
    std::mt19937 rng(4242);
    // Black wipes out the colour and keeps the alpha, 255 and 0 are the ends of the range, and 1,
    // 254 and 128 show the truncation: 200 * 128 / 255 is 100.4 and becomes 100.
    const Rgb colours[] = {{0, 0, 0}, {255, 165, 0}, {1, 254, 128}, {255, 0, 0}};
    for (const int w : {1, 3, 13, 37}) {
        SurfacePtr src = make_alpha_surface(w, 9);
        auto* sp = static_cast<Uint32*>(src->pixels);
        for (int i = 0; i < (src->pitch / 4) * src->h; ++i) sp[i] = rng();
        for (const Rgb& c : colours) {
            SCOPED_TRACE(::testing::Message()
                         << w << " wide, " << int(c.r) << " " << int(c.g) << " " << int(c.b));
            SurfacePtr modulated = make_alpha_surface(w, 9);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < w; ++x) {
                    const Rgba v = read_pixel(src.get(), x, y);
                    SDL_Rect one{x, y, 1, 1};
                    // A one pixel fill stores the mapped value as it is, alpha included. Blitting
                    // here would blend and spoil the reference.
                    SDL_FillRect(modulated.get(), &one,
                                 SDL_MapRGBA(modulated->format, Uint8(v.r * c.r / 255),
                                             Uint8(v.g * c.g / 255), Uint8(v.b * c.b / 255), v.a));
                }
            // At (45, 35) three columns and five rows of the window remain. At (-2, -1) the source
            // one pixel wide falls wholly outside, so both windows must stay unchanged.
            for (const Point at : {Point{2, 3}, Point{-2, -1}, Point{45, 35}}) {
                SurfacePtr ours = window(48, 40, Colors::SKY_BLUE);
                SurfacePtr theirs = window(48, 40, Colors::SKY_BLUE);
                blit_colored(src.get(), ours.get(), at, c);
                blit(modulated.get(), theirs.get(), at);
                // Both sides end in this layer's own blending, so no tolerance is needed. The
                // comparison runs over the full pitch of all 40 rows.
                ASSERT_EQ(std::memcmp(ours->pixels, theirs->pixels,
                                      static_cast<std::size_t>(ours->pitch) * 40),
                          0)
                    << "at " << at.x << "," << at.y;
            }
        }
    }
}

// The drawing layer fills solid rectangles itself rather than through
// SDL_FillRect: the bytes must be exactly SDL's, on every pixel size, clipped alike.
TEST(Render, SolidFillsMatchSdlFillRectByteForByte) {
    // These cover pixels of four, two, three and one bytes.
    const Uint32 formats[] = {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888,
                              SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24,
                              SDL_PIXELFORMAT_INDEX8};
    // Besides fills inside and across each border, the list has a strip wider than the surface, a
    // single pixel, an empty height, a rectangle wholly outside and a negative width. The last
    // three must leave the surface untouched.
    const Rect rects[] = {{3, 4, 20, 10}, {0, 0, 41, 29}, {-5, -6, 12, 15}, {30, 22, 25, 25},
                          {-10, 8, 70, 3}, {5, 5, 1, 1},  {5, 5, 3, 0},     {60, 0, 10, 10},
                          {9, 2, -4, 6}};
    // The empty clip is not the same as no clip: it allows no drawing at all, while nullopt leaves
    // the whole surface open.
    const std::optional<Rect> clips[] = {std::nullopt, Rect{7, 5, 23, 17}, Rect{0, 0, 0, 0}};
    const Rgba color(200, 30, 140, 170);
    for (const Uint32 format : formats) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        // Noise rather than a plain colour as background, so a byte written by mistake is very
        // likely to show. The seed is the same in each call, which makes the two copies equal.
        auto make = [&] {
            SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 41, 29, SDL_BITSPERPIXEL(format), format));
            std::mt19937 rng(3);
            auto* b = static_cast<Uint8*>(s->pixels);
            for (int i = 0; i < s->pitch * s->h; ++i) b[i] = static_cast<Uint8>(rng());
            return s;
        };
        const auto same = [](SDL_Surface* a, SDL_Surface* b) {
            // Compares row by row and leaves out the padding at the end: 41 pixels of RGB24 take
            // 123 bytes, while the pitch may be larger.
            for (int y = 0; y < a->h; ++y)
                if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch,
                                static_cast<Uint8*>(b->pixels) + y * b->pitch,
                                std::size_t(a->w) * a->format->BytesPerPixel) != 0)
                    return false;
            return true;
        };
        for (const auto& clip : clips) {
            SCOPED_TRACE(clip ? "clipped" : "unclipped");
            const auto set_clip = [&](SDL_Surface* s) {
                if (!clip) return;
                const SDL_Rect c{clip->x, clip->y, clip->w, clip->h};
                SDL_SetClipRect(s, &c);
            };
            {
                SurfacePtr ours = make(), theirs = make();
                set_clip(ours.get());
                set_clip(theirs.get());
                fill(ours.get(), color);
                SDL_FillRect(theirs.get(), nullptr, map_color(theirs.get(), color));
                EXPECT_TRUE(same(ours.get(), theirs.get())) << "whole surface";
            }
            for (const Rect& r : rects) {
                SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
                SurfacePtr ours = make(), theirs = make();
                set_clip(ours.get());
                set_clip(theirs.get());
                fill_rect(ours.get(), r, color);
                // Sets the expectation that an empty or negative rectangle draws nothing, without
                // asking SDL to interpret one.
                if (r.w > 0 && r.h > 0) {
                    const SDL_Rect sr{r.x, r.y, r.w, r.h};
                    SDL_FillRect(theirs.get(), &sr, map_color(theirs.get(), color));
                }
                EXPECT_TRUE(same(ours.get(), theirs.get())) << "filled rectangle";
                // A square outline is its four bands.
                SurfacePtr ours2 = make(), theirs2 = make();
                set_clip(ours2.get());
                set_clip(theirs2.get());
                draw_rect(ours2.get(), r, color, 2);
                // An outline of width 2 has a hollow only if both sides exceed 4. The 20 by 10
                // rectangle at (3, 4) gets rows 4, 5, 12 and 13 and, between them, sides six rows
                // high. The strip of height 3 has no room for a hollow and is expected solid.
                if (r.w > 4 && r.h > 4) {
                    const Uint32 v = map_color(theirs2.get(), color);
                    const SDL_Rect bands[4] = {{r.x, r.y, r.w, 2},
                                               {r.x, r.y + r.h - 2, r.w, 2},
                                               {r.x, r.y + 2, 2, r.h - 4},
                                               {r.x + r.w - 2, r.y + 2, 2, r.h - 4}};
                    for (const SDL_Rect& b : bands) SDL_FillRect(theirs2.get(), &b, v);
                } else if (r.w > 0 && r.h > 0) {
                    const SDL_Rect sr{r.x, r.y, r.w, r.h};
                    SDL_FillRect(theirs2.get(), &sr, map_color(theirs2.get(), color));
                }
                EXPECT_TRUE(same(ours2.get(), theirs2.get())) << "outline";
            }
        }
    }
}

// A fill around a hole that is then filled itself gives the picture of the whole
// fill under that fill, clipped or not, for holes inside, across and outside.
TEST(Render, FillAroundAHoleThenTheHoleEqualsTheWholeFillThenTheHole) {
    const Rect holes[] = {{10, 8, 20, 12}, {-5, -5, 20, 20}, {30, 20, 40, 40},
                          {0, 0, 41, 29},  {50, 50, 5, 5},   {12, 3, 0, 9}};
    const std::optional<Rect> clips[] = {std::nullopt, Rect{7, 5, 23, 17}};
    for (const auto& clip : clips)
        for (const Rect& h : holes) {
            SCOPED_TRACE(::testing::Message() << h.x << "," << h.y << " " << h.w << "x" << h.h);
            // Black appears in neither fill, so a pixel that fill_except misses outside the hole
            // stays black and differs from the reference.
            SurfacePtr a = window(41, 29, Colors::BLACK), b = window(41, 29, Colors::BLACK);
            if (clip) {
                const SDL_Rect c{clip->x, clip->y, clip->w, clip->h};
                SDL_SetClipRect(a.get(), &c);
                SDL_SetClipRect(b.get(), &c);
            }
            // The hole may stick out of the surface or the clip, or be empty. With the hole
            // covering everything there is nothing to fill, and with one outside or of zero width
            // the whole clip must be filled. What is left inside the hole does not matter, as the
            // white fill covers it next.
            fill_except(a.get(), Colors::SKY_BLUE, h);
            fill_rect(a.get(), h, Colors::WHITE);
            fill(b.get(), Colors::SKY_BLUE);
            fill_rect(b.get(), h, Colors::WHITE);
            for (int y = 0; y < 29; ++y)
                for (int x = 0; x < 41; ++x) ASSERT_EQ(rgb_at(a, x, y), rgb_at(b, x, y)) << x << "," << y;
        }
}

}  // namespace
}  // namespace quillbrook
