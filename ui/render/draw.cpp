#include "ui/render/draw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillbrook {
namespace {

DrawnArea* g_recording = nullptr;

// Tells a recording DrawnArea of the surface that `r` (before clipping) was
// drawn on; `replaced` when the drawing replaces every pixel of it.
inline void note(const SDL_Surface* s, const Rect& r, bool replaced = false) {
    if (g_recording && g_recording->surface() == s) g_recording->note(r, replaced);
}

// Row y of a 32-bit surface.
inline Uint32* row_pixels(SDL_Surface* s, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
}

// n copies of v from p: ordinary stores, four pixels at a time where SSE2 is there.
inline void fill32(Uint32* p, int n, Uint32 v) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi32(static_cast<int>(v));
    for (; i + 16 <= n; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), q);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), q);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 8), q);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 12), q);
    }
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), q);
#endif
    for (; i < n; ++i) p[i] = v;
}

// Writes pixel value v on row y from x0 (inclusive) to x1 (exclusive), clipped.
void span(SDL_Surface* s, int x0, int x1, int y, Uint32 v) {
    const SDL_Rect& c = s->clip_rect;
    if (y < c.y || y >= c.y + c.h) return;
    x0 = std::max(x0, c.x);
    x1 = std::min(x1, c.x + c.w);
    if (x0 >= x1) return;
    auto* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
    switch (s->format->BytesPerPixel) {
        case 4:
            fill32(reinterpret_cast<Uint32*>(row) + x0, x1 - x0, v);
            break;
        case 2: {
            auto* p = reinterpret_cast<Uint16*>(row) + x0;
            std::fill(p, p + (x1 - x0), static_cast<Uint16>(v));
            break;
        }
        case 1:
            std::memset(row + x0, static_cast<int>(v & 0xff), x1 - x0);
            break;
        default: {
            SDL_Rect r{x0, y, x1 - x0, 1};
            SDL_FillRect(s, &r, v);
            break;
        }
    }
}

// How far row `row` of an h-pixel-high rectangle with corners rounded by `radius`
// (already limited) is inset on each side.
int row_inset(int h, int radius, int row) {
    if (radius <= 0) return 0;
    // Distance of the pixel centre from the corner circles' centre line.
    double dy = 0;
    if (row < radius)
        dy = radius - (row + 0.5);
    else if (row >= h - radius)
        dy = (row + 0.5) - (h - radius);
    if (dy <= 0) return 0;
    const double dx = std::sqrt(std::max(0.0, double(radius) * radius - dy * dy));
    return std::max(0, static_cast<int>(std::ceil(radius - dx - 0.5)));
}

int limit_radius(const Rect& r, int radius) {
    return std::clamp(radius, 0, std::min(r.w, r.h) / 2);
}

// Runs `fn(y, x0, x1)` for the spans of a rectangle with rounded corners.
template <typename Fn>
void rounded_rows(const Rect& r, int radius, Fn fn) {
    if (r.w <= 0 || r.h <= 0) return;
    radius = limit_radius(r, radius);
    for (int row = 0; row < r.h; ++row) {
        const int inset = row_inset(r.h, radius, row);
        if (2 * inset < r.w) fn(r.y + row, r.x + inset, r.x + r.w - inset);
    }
}

// The span [x0, x1) of a disc on row py (which must lie in [c.y - r, c.y + r)).
inline void disc_span(Point c, int radius, int py, int& x0, int& x1) {
    const double rr = double(radius) * radius;
    const double dy = py + 0.5 - c.y;
    const double dx = std::sqrt(std::max(0.0, rr - dy * dy));
    x0 = static_cast<int>(std::ceil(c.x - dx - 0.5));
    x1 = 2 * c.x - x0;
}

// The square a disc of this radius lies in.
inline Rect disc_box(Point c, int radius) {
    return Rect{c.x - radius, c.y - radius, 2 * radius, 2 * radius};
}

// Spans of a disc: row and [x0, x1).
template <typename Fn>
void disc_rows(Point c, int radius, Fn fn) {
    if (radius < 1) return;
    for (int py = c.y - radius; py < c.y + radius; ++py) {
        int x0, x1;
        disc_span(c, radius, py, x0, x1);
        if (x0 < x1) fn(py, x0, x1);
    }
}

bool lock(SDL_Surface* s) {
    return !SDL_MUSTLOCK(s) || SDL_LockSurface(s) == 0;
}
void unlock(SDL_Surface* s) {
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

// A solid rectangle of pixel value v, clipped. SDL_FillRect writes 32-bit
// surfaces with non-temporal stores, which cost as much for a small window as
// for a large one and leave the frame out of the cache for the blends that
// follow; a plain row of stores is several times faster and gives the same pixels.
void solid_rect(SDL_Surface* s, const Rect& r, Uint32 v) {
    if (!s) return;
    const Rect a = intersect(r, clip_rect(s));
    if (a.w <= 0 || a.h <= 0) return;
    note(s, a, /*replaced=*/true);
    const int bpp = s->format->BytesPerPixel;
    if ((bpp != 4 && bpp != 2 && bpp != 1) || !lock(s)) {
        SDL_Rect sr{a.x, a.y, a.w, a.h};
        SDL_FillRect(s, &sr, v);
        return;
    }
    for (int y = a.y; y < a.bottom(); ++y) span(s, a.x, a.right(), y, v);
    unlock(s);
}
}  // namespace

void fill(SDL_Surface* s, Rgba color) {
    if (!s) return;
    fill_value(s, map_color(s, color));
}

void fill_value(SDL_Surface* s, std::uint32_t value) {
    if (!s) return;
    solid_rect(s, clip_rect(s), value);
}

void fill_except(SDL_Surface* s, Rgba color, const Rect& hole) {
    if (!s) return;
    const Rect c = clip_rect(s);
    const Rect h = intersect(hole, c);
    const Uint32 v = map_color(s, color);
    if (h.w <= 0 || h.h <= 0) {
        solid_rect(s, c, v);
        return;
    }
    solid_rect(s, Rect{c.x, c.y, c.w, h.y - c.y}, v);                    // above
    solid_rect(s, Rect{c.x, h.bottom(), c.w, c.bottom() - h.bottom()}, v);  // below
    solid_rect(s, Rect{c.x, h.y, h.x - c.x, h.h}, v);                    // left
    solid_rect(s, Rect{h.right(), h.y, c.right() - h.right(), h.h}, v);   // right
}

void fill_rect(SDL_Surface* s, const Rect& r, Rgba color, int radius) {
    if (r.w <= 0 || r.h <= 0) return;
    const Uint32 v = map_color(s, color);
    if (radius <= 0) {
        solid_rect(s, r, v);
        return;
    }
    note(s, r);
    if (!lock(s)) return;
    rounded_rows(r, radius, [&](int y, int x0, int x1) { span(s, x0, x1, y, v); });
    unlock(s);
}

void draw_rect(SDL_Surface* s, const Rect& r, Rgba color, int width, int radius) {
    if (r.w <= 0 || r.h <= 0) return;
    if (width <= 0 || 2 * width >= r.w || 2 * width >= r.h) {
        fill_rect(s, r, color, radius);
        return;
    }
    const Uint32 v = map_color(s, color);
    if (radius <= 0) {
        const SDL_Rect parts[4] = {{r.x, r.y, r.w, width},
                                   {r.x, r.y + r.h - width, r.w, width},
                                   {r.x, r.y + width, width, r.h - 2 * width},
                                   {r.x + r.w - width, r.y + width, width, r.h - 2 * width}};
        for (const auto& p : parts) solid_rect(s, Rect{p.x, p.y, p.w, p.h}, v);
        return;
    }
    // The band between the outer rounded rectangle and the inner one.
    const Rect inner{r.x + width, r.y + width, r.w - 2 * width, r.h - 2 * width};
    const int inner_radius = limit_radius(inner, std::max(0, radius - width));
    note(s, r);
    if (!lock(s)) return;
    rounded_rows(r, radius, [&](int y, int x0, int x1) {
        const int row = y - inner.y;
        const int inset = row_inset(inner.h, inner_radius, row);
        if (row < 0 || row >= inner.h || 2 * inset >= inner.w) {
            span(s, x0, x1, y, v);
        } else {
            span(s, x0, inner.x + inset, y, v);
            span(s, inner.x + inner.w - inset, x1, y, v);
        }
    });
    unlock(s);
}

void fill_circle(SDL_Surface* s, Point center, int radius, Rgba color) {
    if (radius < 1) return;
    const Uint32 v = map_color(s, color);
    note(s, disc_box(center, radius));
    if (!lock(s)) return;
    disc_rows(center, radius, [&](int y, int x0, int x1) { span(s, x0, x1, y, v); });
    unlock(s);
}

void draw_circle(SDL_Surface* s, Point center, int radius, Rgba color, int width) {
    if (radius < 1) return;
    if (width <= 0 || width >= radius) {
        fill_circle(s, center, radius, color);
        return;
    }
    const Uint32 v = map_color(s, color);
    const int inner = radius - width;
    const double ir = double(inner) * inner;
    note(s, disc_box(center, radius));
    if (!lock(s)) return;
    disc_rows(center, radius, [&](int y, int x0, int x1) {
        const double dy = y + 0.5 - center.y;
        if (std::abs(dy) >= inner) {
            span(s, x0, x1, y, v);
            return;
        }
        const double dx = std::sqrt(std::max(0.0, ir - dy * dy));
        const int i0 = static_cast<int>(std::ceil(center.x - dx - 0.5));
        const int i1 = 2 * center.x - i0;
        if (i0 >= i1) {
            span(s, x0, x1, y, v);
        } else {
            span(s, x0, i0, y, v);
            span(s, i1, x1, y, v);
        }
    });
    unlock(s);
}

namespace {
bool is_rgb32(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rmask == 0xff0000 && f->Gmask == 0xff00 && f->Bmask == 0xff;
}

// The blits that dominate a frame (per-pixel-alpha ARGB8888 onto the window or
// onto another ARGB8888 surface) are done here rather than by SDL, whose blender
// for them is several times slower on this path. Each channel becomes
// (s * a + d * (255 - a)) / 255 rounded, as does the target's alpha with s = 255,
// so a transparent pixel leaves the target as it was and an opaque one replaces
// it exactly; SDL's own SIMD variants differ from this by at most 3 levels. Every
// other case (alpha or colour modulation, colour keys, other formats) goes to SDL.
inline Uint32 div255(Uint32 x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

void blend_row_scalar(const Uint32* sp, Uint32* dp, int n) {
    for (int i = 0; i < n; ++i) {
        const Uint32 s = sp[i], d = dp[i];
        const Uint32 a = s >> 24, na = 255 - a;
        if (a == 0) continue;
        const Uint32 r = div255(((s >> 16) & 0xff) * a + ((d >> 16) & 0xff) * na);
        const Uint32 g = div255(((s >> 8) & 0xff) * a + ((d >> 8) & 0xff) * na);
        const Uint32 b = div255((s & 0xff) * a + (d & 0xff) * na);
        const Uint32 out_a = div255(255 * a + (d >> 24) * na);
        dp[i] = (out_a << 24) | (r << 16) | (g << 8) | b;
    }
}

#if defined(__SSE2__)
// Two pixels widened to 16-bit lanes (B, G, R, A each), blended as above.
inline __m128i blend_two(__m128i s16, __m128i d16) {
    const __m128i c255 = _mm_set1_epi16(255);
    __m128i a = _mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    // The alpha lane blends 255 over the target's alpha.
    s16 = _mm_or_si128(s16, _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0));
    __m128i x =
        _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(c255, a)));
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

void blend_row(const Uint32* sp, Uint32* dp, int n) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + i));
        const __m128i alpha = _mm_srli_epi32(s, 24);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xffff) continue;  // all clear
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + i));
        const __m128i lo = blend_two(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i hi = blend_two(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + i), _mm_packus_epi16(lo, hi));
    }
    blend_row_scalar(sp + i, dp + i, n - i);
}
#else
void blend_row(const Uint32* sp, Uint32* dp, int n) {
    blend_row_scalar(sp, dp, n);
}
#endif

// Each colour channel of n pixels times the colour's, over 255 rounded down,
// the alpha kept: SDL's colour modulation ((s * m) / 255).
void modulate_row_scalar(const Uint32* sp, Uint32* out, int n, Rgb color) {
    for (int i = 0; i < n; ++i) {
        const Uint32 v = sp[i];
        out[i] = (v & 0xff000000u) | ((((v >> 16) & 0xff) * color.r / 255) << 16) |
                 ((((v >> 8) & 0xff) * color.g / 255) << 8) | ((v & 0xff) * color.b / 255);
    }
}

#if defined(__SSE2__)
void modulate_row(const Uint32* sp, Uint32* out, int n, Rgb color) {
    const __m128i zero = _mm_setzero_si128();
    // The alpha lane times 255 over 255 keeps it; x / 255 is (x * 0x8081) >> 23
    // for every x below 2^16.
    const __m128i m = _mm_set_epi16(255, color.r, color.g, color.b, 255, color.r, color.g, color.b);
    const __m128i magic = _mm_set1_epi16(static_cast<short>(0x8081));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + i));
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        lo = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(lo, m), magic), 7);
        hi = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(hi, m), magic), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    modulate_row_scalar(sp + i, out + i, n - i, color);
}
#else
void modulate_row(const Uint32* sp, Uint32* out, int n, Rgb color) {
    modulate_row_scalar(sp, out, n, color);
}
#endif

// Whether src blends onto dst the way blend_row does: a per-pixel-alpha
// ARGB8888 source without alpha or colour modulation or a colour key, onto
// another XRGB/ARGB8888 surface, neither needing a lock.
bool plain_blend(SDL_Surface* src, SDL_Surface* dst) {
    if (src->format->format != SDL_PIXELFORMAT_ARGB8888 || !is_rgb32(dst->format)) return false;
    SDL_BlendMode mode;
    Uint8 am = 0, rm = 0, gm = 0, bm = 0;
    SDL_GetSurfaceBlendMode(src, &mode);
    SDL_GetSurfaceAlphaMod(src, &am);
    SDL_GetSurfaceColorMod(src, &rm, &gm, &bm);
    return mode == SDL_BLENDMODE_BLEND && am == 255 && rm == 255 && gm == 255 && bm == 255 &&
           !SDL_HasColorKey(src) && !SDL_MUSTLOCK(src) && !SDL_MUSTLOCK(dst) && src != dst;
}

bool fast_blend(SDL_Surface* src, SDL_Surface* dst, SDL_Rect sr, Point at) {
    if (!plain_blend(src, dst)) return false;
    // Clip as SDL_BlitSurface does: the source rectangle to the source, then the
    // target rectangle to the target's clip rectangle.
    int dx = at.x, dy = at.y;
    if (sr.x < 0) {
        sr.w += sr.x;
        dx -= sr.x;
        sr.x = 0;
    }
    if (sr.y < 0) {
        sr.h += sr.y;
        dy -= sr.y;
        sr.y = 0;
    }
    sr.w = std::min(sr.w, src->w - sr.x);
    sr.h = std::min(sr.h, src->h - sr.y);
    const SDL_Rect& c = dst->clip_rect;
    if (dx < c.x) {
        sr.x += c.x - dx;
        sr.w -= c.x - dx;
        dx = c.x;
    }
    if (dy < c.y) {
        sr.y += c.y - dy;
        sr.h -= c.y - dy;
        dy = c.y;
    }
    sr.w = std::min(sr.w, c.x + c.w - dx);
    sr.h = std::min(sr.h, c.y + c.h - dy);
    if (sr.w <= 0 || sr.h <= 0) return true;
    for (int row = 0; row < sr.h; ++row) {
        blend_row(row_pixels(src, sr.y + row) + sr.x, row_pixels(dst, dy + row) + dx, sr.w);
    }
    return true;
}
}  // namespace

void blit(SDL_Surface* src, SDL_Surface* dst, Point at, const Rect* src_rect) {
    if (!src || !dst) return;
    const SDL_Rect whole{0, 0, src->w, src->h};
    const SDL_Rect sr =
        src_rect ? SDL_Rect{src_rect->x, src_rect->y, src_rect->w, src_rect->h} : whole;
    note(dst, Rect{at.x, at.y, sr.w, sr.h});
    if (fast_blend(src, dst, sr, at)) return;
    SDL_Rect d{at.x, at.y, 0, 0};
    SDL_Rect s = sr;
    SDL_BlitSurface(src, &s, dst, &d);
}

void blit_colored(SDL_Surface* src, SDL_Surface* dst, Point at, Rgb color) {
    if (!src || !dst) return;
    if (color == Rgb{255, 255, 255}) {
        blit(src, dst, at);
        return;
    }
    // The text renders are of one colour with coverage in alpha: the modulated
    // row is made on the stack, SDL's way ((s * m) / 255), then blended as above.
    if (!plain_blend(src, dst)) {
        Uint8 rm = 255, gm = 255, bm = 255;
        SDL_GetSurfaceColorMod(src, &rm, &gm, &bm);
        SDL_SetSurfaceColorMod(src, color.r, color.g, color.b);
        note(dst, Rect{at.x, at.y, src->w, src->h});
        SDL_Rect d{at.x, at.y, 0, 0};
        SDL_BlitSurface(src, nullptr, dst, &d);
        SDL_SetSurfaceColorMod(src, rm, gm, bm);
        return;
    }
    const Rect area = intersect(Rect{at.x, at.y, src->w, src->h}, clip_rect(dst));
    if (area.w <= 0 || area.h <= 0) return;
    note(dst, area);
    constexpr int kChunk = 512;
    Uint32 buf[kChunk];
    for (int y = area.y; y < area.bottom(); ++y) {
        const Uint32* sp = row_pixels(src, y - at.y) + (area.x - at.x);
        Uint32* dp = row_pixels(dst, y) + area.x;
        for (int x = 0; x < area.w; x += kChunk) {
            const int n = std::min(kChunk, area.w - x);
            modulate_row(sp + x, buf, n, color);
            blend_row(buf, dp + x, n);
        }
    }
}

void blit_alpha(SDL_Surface* src, SDL_Surface* dst, Point at, std::uint8_t alpha,
                const Rect* src_rect) {
    if (!src) return;
    Uint8 old = 255;
    SDL_GetSurfaceAlphaMod(src, &old);
    SDL_SetSurfaceAlphaMod(src, alpha);
    blit(src, dst, at, src_rect);
    SDL_SetSurfaceAlphaMod(src, old);
}

namespace {
// One source pixel blended over a row: each channel becomes
// (c * a + d * (255 - a)) / 255 rounded, the target's alpha with c = 255, exactly
// as the per-pixel-alpha blit above computes it for a pixel of that colour.
struct ConstBlend {
    Uint32 sa[4];  // c * a for B, G, R and A (the bytes of one pixel, low first)
    Uint32 na;     // 255 - a
    explicit ConstBlend(Rgba c)
        : sa{Uint32(c.b) * c.a, Uint32(c.g) * c.a, Uint32(c.r) * c.a, 255u * c.a}, na(255u - c.a) {}
    // The colour over one pixel value.
    Uint32 apply(Uint32 d) const {
        Uint32 out = 0;
        for (int c = 0; c < 4; ++c) out |= div255(sa[c] + ((d >> (8 * c)) & 0xff) * na) << (8 * c);
        return out;
    }
#if defined(__SSE2__)
    // The factors for eight 16-bit channels (two pixels): 255 - a, and c * a + 128
    // per lane; then (x * 257) >> 16 is the same rounding as div255.
    __m128i na_lanes() const {
        return _mm_set1_epi16(static_cast<short>(na));
    }
    __m128i add_lanes() const {
        const auto lane = [&](int c) { return static_cast<short>(sa[c] + 128); };
        return _mm_set_epi16(lane(3), lane(2), lane(1), lane(0), lane(3), lane(2), lane(1),
                             lane(0));
    }
#endif
};

#if defined(__SSE2__)
// The colour with those factors over eight widened channels (m257: 257 per lane).
inline __m128i over_lanes(__m128i x, __m128i na, __m128i add, __m128i m257) {
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(x, na), add), m257);
}
#endif

void blend_const_row_scalar(Uint32* dp, int n, const ConstBlend& k) {
    for (int i = 0; i < n; ++i) dp[i] = k.apply(dp[i]);
}

#if defined(__SSE2__)
void blend_const_row(Uint32* dp, int n, const ConstBlend& k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i na = k.na_lanes(), add = k.add_lanes();
    const __m128i m257 = _mm_set1_epi16(257);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(dp + i);
        const __m128i d = _mm_loadu_si128(p);
        __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
        lo = over_lanes(lo, na, add, m257);
        hi = over_lanes(hi, na, add, m257);
        _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
    }
    blend_const_row_scalar(dp + i, n - i, k);
}
#else
void blend_const_row(Uint32* dp, int n, const ConstBlend& k) {
    blend_const_row_scalar(dp, n, k);
}
#endif

// Blends row y from x0 to x1 (exclusive), clipped; the surface is locked and rgb32.
void blend_span(SDL_Surface* s, int x0, int x1, int y, const ConstBlend& k) {
    const SDL_Rect& c = s->clip_rect;
    if (y < c.y || y >= c.y + c.h) return;
    x0 = std::max(x0, c.x);
    x1 = std::min(x1, c.x + c.w);
    if (x0 >= x1) return;
    blend_const_row(row_pixels(s, y) + x0, x1 - x0, k);
}

// Other formats go the long way: the shape on a layer of its own (the shared
// scratch layer may be the very target), blitted by SDL.
AlphaLayer& fallback_layer() {
    static AlphaLayer layer;
    return layer;
}
}  // namespace

void blend_fill_rect(SDL_Surface* s, const Rect& r, Rgba color) {
    if (!s || color.a == 0) return;
    const Rect area = intersect(r, clip_rect(s));
    if (area.w <= 0 || area.h <= 0) return;
    note(s, area);
    if (!is_rgb32(s->format)) {
        AlphaLayer& layer = fallback_layer();
        fill(layer.begin(area.w, area.h), color);
        layer.blit(s, Point{area.x, area.y});
        return;
    }
    if (!lock(s)) return;
    const ConstBlend k(color);
    for (int y = area.y; y < area.bottom(); ++y)
        blend_const_row(row_pixels(s, y) + area.x, area.w, k);
    unlock(s);
}

void blend_fill_circle(SDL_Surface* s, Point center, int radius, Rgba color) {
    if (!s || radius < 1 || color.a == 0) return;
    const Rect box = disc_box(center, radius);
    const Rect area = intersect(box, clip_rect(s));
    if (area.w <= 0 || area.h <= 0) return;
    note(s, area);
    if (!is_rgb32(s->format)) {
        AlphaLayer& layer = fallback_layer();
        fill_circle(layer.begin(area.w, area.h), Point{center.x - area.x, center.y - area.y},
                    radius, color);
        layer.blit(s, Point{area.x, area.y});
        return;
    }
    if (!lock(s)) return;
    const ConstBlend k(color);
    disc_rows(center, radius, [&](int y, int x0, int x1) { blend_span(s, x0, x1, y, k); });
    unlock(s);
}

namespace {
// One shape of blend_shapes, ready to blend.
struct Prepared {
    ConstBlend k;
#if defined(__SSE2__)
    __m128i na, add;
#endif
    explicit Prepared(Rgba c) : k(c) {
#if defined(__SSE2__)
        na = k.na_lanes();
        add = k.add_lanes();
#endif
    }
    Uint32 apply(Uint32 d) const {
        return k.apply(d);
    }
};

// Results of a stack of shapes over one pixel value, remembered: the same stacks
// over the same background meet row after row. Keyed by the stack's shapes (as
// bits of their indices) and the value.
class StackMemo {
  public:
    Uint32 apply(const std::uint64_t (&mask)[2], Uint32 v, const Prepared* const* stack, int depth) {
        const std::uint64_t h = (mask[0] * 0x9E3779B97F4A7C15ull) ^ (mask[1] * 0xC2B2AE3D27D4EB4Full) ^
                                (std::uint64_t(v) * 0x165667B19E3779F9ull);
        Entry& e = entries_[(h >> 58) & (kEntries - 1)];
        if (e.used && e.mask[0] == mask[0] && e.mask[1] == mask[1] && e.in == v) return e.out;
        Uint32 out = v;
        for (int i = 0; i < depth; ++i) out = stack[i]->apply(out);
        e = Entry{true, {mask[0], mask[1]}, v, out};
        return out;
    }

  private:
    static constexpr int kEntries = 64;
    struct Entry {
        bool used = false;
        std::uint64_t mask[2] = {0, 0};
        Uint32 in = 0, out = 0;
    };
    std::array<Entry, kEntries> entries_{};
};

// Blends the stack of shapes over n pixels from p, in order, each pixel loaded
// and stored once. Runs of the segment's first value (the background, mostly)
// get that value's result without the arithmetic; the result is the same.
void blend_stack(Uint32* p, int n, const Prepared* const* stack, int depth, StackMemo& memo,
                 const std::uint64_t (&mask)[2]) {
    Uint32 probe = p[0];
    Uint32 probe_out = memo.apply(mask, probe, stack, depth);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), m257 = _mm_set1_epi16(257);
    __m128i probe4 = _mm_set1_epi32(static_cast<int>(probe));
    __m128i out4 = _mm_set1_epi32(static_cast<int>(probe_out));
    // Four pixels with the stack over them.
    const auto blend4 = [&](__m128i d) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, probe4)) == 0xffff) return out4;
        // Four equal pixels start a new run (a card's face after its border).
        const __m128i first = _mm_shuffle_epi32(d, 0);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(d, first)) == 0xffff) {
            probe = static_cast<Uint32>(_mm_cvtsi128_si32(d));
            probe_out = memo.apply(mask, probe, stack, depth);
            probe4 = first;
            out4 = _mm_set1_epi32(static_cast<int>(probe_out));
            return out4;
        }
        __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
        for (int i = 0; i < depth; ++i) {
            const Prepared& k = *stack[i];
            lo = over_lanes(lo, k.na, k.add, m257);
            hi = over_lanes(hi, k.na, k.add, m257);
        }
        return _mm_packus_epi16(lo, hi);
    };
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        auto* q = reinterpret_cast<__m128i*>(p + x);
        _mm_storeu_si128(q, blend4(_mm_loadu_si128(q)));
    }
    if (x < n) {  // the last one to three pixels, as a group padded with the run's value
        alignas(16) Uint32 tail[4] = {probe, probe, probe, probe};
        for (int i = 0; x + i < n; ++i) tail[i] = p[x + i];
        auto* q = reinterpret_cast<__m128i*>(tail);
        _mm_store_si128(q, blend4(_mm_load_si128(q)));
        for (int i = 0; x + i < n; ++i) p[x + i] = tail[i];
    }
#else
    for (int x = 0; x < n; ++x) {
        Uint32 v = p[x];
        if (v == probe) {
            p[x] = probe_out;
            continue;
        }
        for (int i = 0; i < depth; ++i) v = stack[i]->apply(v);
        p[x] = v;
    }
#endif
}

// The shapes of one pass, clipped and ready to blend, walked row by row: each
// row splits into runs over which the same shapes lie.
class ShapePass {
  public:
    // At most kMaxBlendShapes shapes.
    ShapePass(const BlendShape* shapes, int count, const Rect& clip)
        : shapes_(shapes), clip_(clip), top_(clip.bottom()), bottom_(clip.y) {
        for (int i = 0; i < count; ++i) {
            const BlendShape& b = shapes[i];
            if (b.color.a == 0 || (b.disc && b.radius < 1)) continue;  // changes nothing
            const Rect box = intersect(b.disc ? disc_box(b.center, b.radius) : b.rect, clip);
            if (box.w <= 0 || box.h <= 0) continue;
            prepared_[i].emplace(b.color);
            live_[n_++] = Live{i, box.y, box.bottom()};
            top_ = std::min(top_, box.y);
            bottom_ = std::max(bottom_, box.bottom());
        }
    }
    bool empty() const { return n_ == 0; }
    // The rows any shape covers: [top, bottom).
    int top() const { return top_; }
    int bottom() const { return bottom_; }

    // Gathers the shapes' spans on row y; true when they are those of the row
    // gathered before, whose picture this row then repeats.
    bool gather(int y) {
        // Each span gives two events, its start and its end, as x * kSlots + index.
        auto& events = raw_[which_ ^= 1];
        int e = 0;
        for (int j = 0; j < n_; ++j) {
            const Live& l = live_[static_cast<std::size_t>(j)];
            if (y < l.y0 || y >= l.y1) continue;
            const BlendShape& b = shapes_[l.index];
            int x0 = b.rect.x, x1 = b.rect.right();
            if (b.disc) disc_span(b.center, b.radius, y, x0, x1);
            x0 = std::max(x0, clip_.x);
            x1 = std::min(x1, clip_.right());
            if (x0 >= x1) continue;
            events[static_cast<std::size_t>(e++)] = static_cast<unsigned>(x0) * kSlots + l.index;
            events[static_cast<std::size_t>(e++)] = static_cast<unsigned>(x1) * kSlots + l.index;
        }
        // Compared by hand: a row has too few events for a library call to pay.
        const auto& last = raw_[which_ ^ 1];
        bool same = e == count_[which_ ^ 1];
        for (int i = 0; same && i < e; ++i)
            same = events[static_cast<std::size_t>(i)] == last[static_cast<std::size_t>(i)];
        count_[which_] = e;
        return same;
    }

    // Calls fn(x0, x1, stack, depth, mask) for each run [x0, x1) of the row
    // gathered last that at least one shape covers, left to right: the stack
    // holds the run's shapes in drawing order, the mask their indices as bits.
    template <typename Fn>
    void walk(Fn&& fn) {
        const int e = count_[which_];
        n_runs_ = 0;
        // Insertion sort into sorted_: a row has few events.
        for (int i = 0; i < e; ++i) {
            const unsigned v = raw_[which_][static_cast<std::size_t>(i)];
            int k = i;
            for (; k > 0 && sorted_[static_cast<std::size_t>(k - 1)] > v; --k)
                sorted_[static_cast<std::size_t>(k)] = sorted_[static_cast<std::size_t>(k - 1)];
            sorted_[static_cast<std::size_t>(k)] = v;
        }
        // Sweeping the events in order toggles each shape's bit at its start and end.
        std::uint64_t mask[2] = {0, 0};
        for (int i = 0; i < e;) {
            const int x = static_cast<int>(sorted_[static_cast<std::size_t>(i)] / kSlots);
            for (; i < e && static_cast<int>(sorted_[static_cast<std::size_t>(i)] / kSlots) == x;
                 ++i) {
                const unsigned index = sorted_[static_cast<std::size_t>(i)] % kSlots;
                mask[index >> 6] ^= std::uint64_t(1) << (index & 63);
            }
            if (i == e || (mask[0] | mask[1]) == 0) continue;
            const Run run{x,
                          static_cast<int>(sorted_[static_cast<std::size_t>(i)] / kSlots),
                          {mask[0], mask[1]}};
            runs_[static_cast<std::size_t>(n_runs_++)] = run;
            call(run, fn);
        }
    }

    // walk() again over the runs it found last, for a row whose gather() found
    // the same spans as the row walked last.
    template <typename Fn>
    void replay(Fn&& fn) {
        for (int i = 0; i < n_runs_; ++i) call(runs_[static_cast<std::size_t>(i)], fn);
    }

    template <typename Fn>
    void row(int y, Fn&& fn) {
        if (gather(y))
            replay(fn);
        else
            walk(fn);
    }

  private:
    struct Live {
        int index, y0, y1;
    };
    struct Run {
        int x0, x1;
        std::uint64_t mask[2];
    };
    // fn over one run, with its stack: the shapes whose bits are set, in order.
    template <typename Fn>
    void call(const Run& run, Fn& fn) {
        int depth = 0;
        for (int w = 0; w < 2; ++w)
            for (std::uint64_t bits = run.mask[w]; bits != 0; bits &= bits - 1)
                stack_[static_cast<std::size_t>(depth++)] =
                    &*prepared_[static_cast<std::size_t>(64 * w + std::countr_zero(bits))];
        fn(run.x0, run.x1, stack_.data(), depth, run.mask);
    }
    static constexpr unsigned kSlots = 128;  // more than any shape index
    static_assert(kMaxBlendShapes <= static_cast<int>(kSlots));
    using Events = std::array<unsigned, 2 * kMaxBlendShapes>;
    const BlendShape* shapes_;
    Rect clip_;
    int n_ = 0, top_, bottom_;
    std::array<Live, kMaxBlendShapes> live_;
    std::array<std::optional<Prepared>, kMaxBlendShapes> prepared_;
    std::array<Events, 2> raw_;  // this row's events and the last row's, as gathered
    std::array<int, 2> count_{-1, -1};
    int which_ = 0;
    Events sorted_;
    std::array<Run, 2 * kMaxBlendShapes> runs_;  // of the row walked last
    int n_runs_ = 0;
    std::array<const Prepared*, kMaxBlendShapes> stack_;
};

// The parts of each row a DrawnArea covers, sorted and merged, for rows asked
// for from top to bottom; worked out again only where a box begins or ends.
class DrawnRows {
  public:
    using Part = std::pair<int, int>;  // [first, second)
    DrawnRows(const DrawnArea& area, const Rect& clip) : area_(area), clip_(clip) {}
    std::span<const Part> at(int y) {
        if (y < from_ || y >= until_) recompute(y);
        return {parts_.data(), count_};
    }

  private:
    void recompute(int y) {
        from_ = y;
        until_ = std::numeric_limits<int>::max();
        count_ = 0;
        for (int i = 0; i < area_.size(); ++i) {
            const Rect& b = area_[i];
            if (b.y > y) {
                until_ = std::min(until_, b.y);
            } else if (b.bottom() > y) {
                until_ = std::min(until_, b.bottom());
                const Part p{std::max(b.x, clip_.x), std::min(b.right(), clip_.right())};
                if (p.first < p.second) parts_[count_++] = p;
            }
        }
        std::sort(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(count_));
        std::size_t merged = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            if (merged > 0 && parts_[i].first <= parts_[merged - 1].second)
                parts_[merged - 1].second = std::max(parts_[merged - 1].second, parts_[i].second);
            else
                parts_[merged++] = parts_[i];
        }
        count_ = merged;
    }
    const DrawnArea& area_;
    Rect clip_;
    int from_ = 0, until_ = 0;  // the parts hold for rows [from_, until_)
    std::array<Part, DrawnArea::kCapacity> parts_;
    std::size_t count_ = 0;
};
}  // namespace

DrawnArea::DrawnArea(SDL_Surface* s, std::optional<std::uint32_t> under)
    : surface_(s), under_(under) {
    g_recording = this;
}

DrawnArea::~DrawnArea() {
    finish();
}

void DrawnArea::finish() {
    if (recording_ && g_recording == this) g_recording = nullptr;
    recording_ = false;
}

void DrawnArea::note(const Rect& r, bool replaced) {
    if (!recording_ || overflowed_) return;
    const Rect a = intersect(r, clip_rect(surface_));
    if (a.w <= 0 || a.h <= 0) return;
    for (int i = 0; i < count_; ++i) {
        const Rect& b = rects_[static_cast<std::size_t>(i)];
        if (a.x >= b.x && a.y >= b.y && a.right() <= b.right() && a.bottom() <= b.bottom()) return;
    }
    if (count_ == kCapacity) {
        // Past what it holds the area would be told wrong: the whole surface
        // gets its plain background back, and the overlay reads everything.
        if (under_) {
            const SDL_Rect old = surface_->clip_rect;
            SDL_SetClipRect(surface_, nullptr);
            restore(clip_rect(surface_));
            SDL_SetClipRect(surface_, &old);
        }
        overflowed_ = true;
        return;
    }
    // What replaces every pixel needs nothing put back under it.
    if (under_ && !replaced) restore(a);
    rects_[static_cast<std::size_t>(count_++)] = a;
}

void DrawnArea::restore(const Rect& a) {
    // The parts of `a` not drawn on before still hold the overlay's colour:
    // put the plain background there.
    if (!lock(surface_)) return;
    for (int y = a.y; y < a.bottom(); ++y) {
        int x = a.x;
        while (x < a.right()) {
            int next = a.right();  // the end of the free run from x
            bool covered = false;
            for (int i = 0; i < count_; ++i) {
                const Rect& b = rects_[static_cast<std::size_t>(i)];
                if (y < b.y || y >= b.bottom() || b.right() <= x) continue;
                if (b.x <= x) {
                    covered = true;
                    x = b.right();
                    break;
                }
                next = std::min(next, b.x);
            }
            if (covered) continue;
            span(surface_, x, next, y, *under_);
            x = next;
        }
    }
    unlock(surface_);
}

void blend_shapes(SDL_Surface* s, const BlendShape* shapes, int count, const DrawnArea* within) {
    if (!s || count <= 0) return;
    // An area of another surface, or one that overflowed, tells nothing.
    if (within && (within->surface() != s || within->overflowed())) within = nullptr;
    if (!is_rgb32(s->format) || count > kMaxBlendShapes) {
        for (int i = 0; i < count; ++i) {
            const BlendShape& b = shapes[i];
            if (b.disc)
                blend_fill_circle(s, b.center, b.radius, b.color);
            else
                blend_fill_rect(s, b.rect, b.color);
        }
        return;
    }
    const Rect clip = clip_rect(s);
    ShapePass pass(shapes, count, clip);
    if (pass.empty()) return;
    note(s, Rect{clip.x, pass.top(), clip.w, pass.bottom() - pass.top()});
    if (!lock(s)) return;
    StackMemo memo;
    std::optional<DrawnRows> drawn;
    if (within) drawn.emplace(*within, clip);
    for (int y = pass.top(); y < pass.bottom(); ++y) {
        Uint32* row = row_pixels(s, y);
        if (!drawn) {
            pass.row(y, [&](int x0, int x1, const Prepared* const* stack, int depth,
                            const std::uint64_t(&mask)[2]) {
                blend_stack(row + x0, x1 - x0, stack, depth, memo, mask);
            });
            continue;
        }
        // Only the drawn parts: the rest holds the shapes already.
        const std::span<const DrawnRows::Part> parts = drawn->at(y);
        if (parts.empty()) continue;
        std::size_t first = 0;
        pass.row(y, [&](int x0, int x1, const Prepared* const* stack, int depth,
                        const std::uint64_t(&mask)[2]) {
            while (first < parts.size() && parts[first].second <= x0) ++first;
            for (std::size_t k = first; k < parts.size() && parts[k].first < x1; ++k) {
                const int a = std::max(x0, parts[k].first), b = std::min(x1, parts[k].second);
                blend_stack(row + a, b - a, stack, depth, memo, mask);
            }
        });
    }
    unlock(s);
}

bool fill_blended(SDL_Surface* s, std::uint32_t under, const BlendShape* shapes, int count) {
    if (!s || !is_rgb32(s->format) || count > kMaxBlendShapes) return false;
    const Rect clip = clip_rect(s);
    if (clip.w <= 0 || clip.h <= 0) return true;
    if (!lock(s)) return false;
    note(s, clip);
    ShapePass pass(shapes, count, clip);
    StackMemo memo;
    const std::size_t row_bytes = sizeof(Uint32) * static_cast<std::size_t>(clip.w);
    for (int y = clip.y; y < clip.bottom(); ++y) {
        Uint32* row = row_pixels(s, y) + clip.x;
        // A row under the same spans as the one above is a copy of it (mostly
        // outside the discs).
        if (pass.gather(y) && y > clip.y) {
            std::memcpy(row, row_pixels(s, y - 1) + clip.x, row_bytes);
            continue;
        }
        int x = clip.x;
        pass.walk([&](int x0, int x1, const Prepared* const* stack, int depth,
                      const std::uint64_t(&mask)[2]) {
            fill32(row + (x - clip.x), x0 - x, under);
            fill32(row + (x0 - clip.x), x1 - x0, memo.apply(mask, under, stack, depth));
            x = x1;
        });
        fill32(row + (x - clip.x), clip.right() - x, under);
    }
    unlock(s);
    return true;
}

Rect clip_rect(const SDL_Surface* s) {
    return {s->clip_rect.x, s->clip_rect.y, s->clip_rect.w, s->clip_rect.h};
}

Rect intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

ClipScope::ClipScope(SDL_Surface* s, const Rect& r) : s_(s), old_(s->clip_rect) {
    const Rect c = intersect(clip_rect(s), r);
    SDL_Rect sr{c.x, c.y, c.w, c.h};
    SDL_SetClipRect(s, &sr);
}

ClipScope::~ClipScope() {
    SDL_SetClipRect(s_, &old_);
}

SDL_Surface* AlphaLayer::begin(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (!surface_ || surface_->w < w || surface_->h < h) {
        const int cw = surface_ ? std::max(surface_->w, w) : w;
        const int ch = surface_ ? std::max(surface_->h, h) : h;
        surface_ = make_alpha_surface(cw, ch);
    }
    w_ = w;
    h_ = h;
    SDL_Rect area{0, 0, w, h};
    SDL_SetClipRect(surface_.get(), &area);
    solid_rect(surface_.get(), Rect{0, 0, w, h}, 0);
    SDL_SetSurfaceAlphaMod(surface_.get(), 255);
    return surface_.get();
}

void AlphaLayer::blit(SDL_Surface* dst, Point at, std::optional<std::uint8_t> alpha) {
    if (!surface_ || w_ <= 0 || h_ <= 0) return;
    const Rect area{0, 0, w_, h_};
    if (alpha)
        blit_alpha(surface_.get(), dst, at, *alpha, &area);
    else
        quillbrook::blit(surface_.get(), dst, at, &area);
}

void AlphaLayer::blit_part(SDL_Surface* dst, Point at, const Rect& part) {
    if (!surface_) return;
    const Rect p = intersect(part, Rect{0, 0, w_, h_});
    if (p.w <= 0 || p.h <= 0) return;
    quillbrook::blit(surface_.get(), dst, Point{at.x + p.x, at.y + p.y}, &p);
}

AlphaLayer& scratch_layer() {
    static AlphaLayer layer;
    return layer;
}

}  // namespace quillbrook
