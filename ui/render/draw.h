#pragma once
// The drawing primitives the widgets and screens use on SDL surfaces.
//
// Shapes replace the pixels they cover (colour and alpha, no blending), honour
// the surface's clip rectangle and are drawn on 8-, 16- or 32-bit surfaces. On a
// surface without alpha (the window) they are therefore opaque whatever alpha the
// colour carries; translucency is made on a per-pixel-alpha surface that is then
// blitted, or, for a shape of one colour, with the blend_ shapes below, which
// blend it straight onto the target to the same picture. A pixel belongs to a
// disc or a rounded corner when its centre (px + 0.5, py + 0.5) lies within the
// radius, so a disc of radius r centred on (r, r) exactly fills a 2r by 2r
// surface. Outlines lie inside the shape's bounds.
#include <SDL.h>

#include <array>
#include <optional>

#include "ui/render/rect.h"
#include "ui/render/surface.h"

namespace quillbrook {

// Fills the whole surface (within its clip rectangle).
void fill(SDL_Surface* s, Rgba color);

// Fills the whole surface but `hole`, which the caller covers with an opaque
// fill of its own before the frame is shown (so it is not written twice).
void fill_except(SDL_Surface* s, Rgba color, const Rect& hole);

// A filled rectangle; with radius > 0 its corners are rounded (the radius is
// limited to half the shorter side).
void fill_rect(SDL_Surface* s, const Rect& r, Rgba color, int radius = 0);

// A rectangle outline `width` pixels wide, inside `r`; optionally with rounded
// corners. A width of 0 or less, or one that covers the whole rectangle, fills it.
void draw_rect(SDL_Surface* s, const Rect& r, Rgba color, int width, int radius = 0);

// A filled disc of `radius` centred on `center`; nothing when radius < 1.
void fill_circle(SDL_Surface* s, Point center, int radius, Rgba color);

// A ring between radius - width and radius; a width of 0 or less, or one of at
// least `radius`, fills the disc.
void draw_circle(SDL_Surface* s, Point center, int radius, Rgba color, int width);

// Blits `src` (or its part `src_rect`) with its top-left corner at `at`, using
// src's blend mode and its own alpha modulation.
void blit(SDL_Surface* src, SDL_Surface* dst, Point at, const Rect* src_rect = nullptr);
// The same with the source's colour modulated by `color`, as SDL's colour
// modulation does: a white text drawn so looks as that text rendered in `color`.
void blit_colored(SDL_Surface* src, SDL_Surface* dst, Point at, Rgb color);
// The same with a surface-wide alpha (multiplied with any per-pixel alpha).
void blit_alpha(SDL_Surface* src, SDL_Surface* dst, Point at, std::uint8_t alpha,
                const Rect* src_rect = nullptr);

// Translucent shapes of one colour, blended straight onto `s`: the picture is that
// of blitting a per-pixel-alpha surface that holds the shape in `color` (within
// the blit's rounding), without making one. They honour the clip rectangle; an
// alpha of 0 leaves `s` as it was and 255 replaces the pixels.
void blend_fill_rect(SDL_Surface* s, const Rect& r, Rgba color);
// A disc with fill_circle's pixels; nothing when radius < 1.
void blend_fill_circle(SDL_Surface* s, Point center, int radius, Rgba color);

// One shape of one colour for blend_shapes: a rectangle, or a disc (with
// fill_circle's pixels).
struct BlendShape {
    bool disc = false;
    Rect rect;       // a rectangle's area
    Point center;    // a disc's centre and radius
    int radius = 0;
    Rgba color;
    static BlendShape box(const Rect& r, Rgba c) { return {false, r, {}, 0, c}; }
    static BlendShape circle(Point center, int radius, Rgba c) { return {true, {}, center, radius, c}; }
};
// The most shapes blend_shapes blends in one pass.
inline constexpr int kMaxBlendShapes = 96;

// Where drawing touched one surface while it was recording: the bounding boxes
// of the primitives drawn onto it (clipped; one held by another is dropped).
// Records from construction until finish(); one at a time, main-loop thread only.
//
// Given an `under` pixel value, every part of the surface is set to it just
// before it is first drawn on: the surface can be filled with what its
// background becomes under an overlay (fill_blended), and drawing still lands on
// the plain background.
class DrawnArea {
  public:
    static constexpr int kCapacity = 96;
    explicit DrawnArea(SDL_Surface* s, std::optional<std::uint32_t> under = std::nullopt);
    ~DrawnArea();
    DrawnArea(const DrawnArea&) = delete;
    DrawnArea& operator=(const DrawnArea&) = delete;
    void finish();
    // Too many boxes to hold: treat the whole surface as drawn on.
    bool overflowed() const { return overflowed_; }
    int size() const { return count_; }
    const Rect& operator[](int i) const { return rects_[static_cast<std::size_t>(i)]; }
    SDL_Surface* surface() const { return surface_; }
    // `r` is drawn on; `replaced` when every pixel of it is overwritten, so the
    // plain background need not be put there first.
    void note(const Rect& r, bool replaced = false);

  private:
    void restore(const Rect& a);
    SDL_Surface* surface_;
    std::array<Rect, kCapacity> rects_;
    int count_ = 0;
    bool overflowed_ = false;
    bool recording_ = true;
    std::optional<std::uint32_t> under_;
};

// Fills the whole surface (within its clip) with one pixel value.
void fill_value(SDL_Surface* s, std::uint32_t value);

// The picture of blend_fill_rect and blend_fill_circle called for each shape in
// order, made in one pass over the rows the shapes cover: each pixel is read and
// written once, however many shapes lie over it.
//
// With `within`: the surface was filled by fill_blended with these same shapes
// and drawn on since only inside `within` (which recorded from that fill on), so
// only those parts are blended; the rest holds the shapes already.
void blend_shapes(SDL_Surface* s, const BlendShape* shapes, int count,
                  const DrawnArea* within = nullptr);

// Fills the whole surface (within its clip) with the pixel value `under` and the
// shapes blended over it, as fill_value then blend_shapes would, writing each
// pixel once and reading none. An overlay's background is laid so in one pass.
// False, drawing nothing, where blend_shapes could not take the shapes in one
// pass (a surface not XRGB/ARGB8888, or more than kMaxBlendShapes shapes).
bool fill_blended(SDL_Surface* s, std::uint32_t under, const BlendShape* shapes, int count);

// The surface's clip rectangle as a Rect.
Rect clip_rect(const SDL_Surface* s);
// Intersection of two rectangles (empty size when they do not overlap).
Rect intersect(const Rect& a, const Rect& b);

// Narrows the clip rectangle of a surface for one scope (intersected with the
// current one) and restores the previous clip rectangle afterwards.
class ClipScope {
  public:
    ClipScope(SDL_Surface* s, const Rect& r);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

  private:
    SDL_Surface* s_;
    SDL_Rect old_;
};

// A reusable per-pixel-alpha drawing surface. begin(w, h) hands out a surface
// whose area (0, 0, w, h) is fully transparent and clipped to that size, as a
// freshly made w by h alpha surface would be; blit() then blends exactly that
// area. The storage only grows, so a frame that repeats the last one allocates
// nothing. Each owner uses one layer for one drawing at a time.
class AlphaLayer {
  public:
    SDL_Surface* begin(int w, int h);
    // The surface of the latest begin (null before the first).
    SDL_Surface* surface() const { return surface_.get(); }
    int width() const { return w_; }
    int height() const { return h_; }
    // Blends the area of the latest begin onto dst at `at`, optionally with a
    // surface-wide alpha.
    void blit(SDL_Surface* dst, Point at, std::optional<std::uint8_t> alpha = std::nullopt);
    // Blends only the part `part` (in layer coordinates) of that area, at at + part.xy.
    void blit_part(SDL_Surface* dst, Point at, const Rect& part);

  private:
    SurfacePtr surface_;
    int w_ = 0, h_ = 0;
};

// One layer shared by the effects for drawings that end before they return
// (card flip face, burst glow, KEY particles and discs). Main-loop thread only.
AlphaLayer& scratch_layer();

}  // namespace quillbrook
