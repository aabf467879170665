#pragma once
// Rendered text, cached. Rendering glyphs is the costly part of a frame, so every
// widget and screen draws text through here: a label drawn again with the same
// font, text and colour reuses the surface rendered before. The cache holds a
// bounded number of surfaces and pixels and drops the least recently used first.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/style/fonts.h"
#include "ui/style/palette.h"
#include "ui/render/rect.h"

namespace quillbrook {

// A rendered text: anti-aliased, one colour, transparent background (ARGB8888,
// blend mode BLEND). Shared with the cache: hold it while using it.
using TextSurface = std::shared_ptr<SDL_Surface>;

class TextCache {
  public:
    // Every screen together draws about 130 texts in 4.5 MB of pixels (the
    // largest single frame, the achievements screen, 24 in 0.8 MB); the bounds
    // hold them all with room for the numbers a game changes, which are what
    // would otherwise pile up in a long game.
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxBytes = 8u << 20;

    explicit TextCache(std::size_t max_entries = kMaxEntries, std::size_t max_bytes = kMaxBytes);
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The text rendered with `font` in `color`; renders only on a miss. An empty
    // text gives a transparent surface 0 pixels wide and one line high. Throws
    // std::runtime_error when SDL_ttf fails.
    TextSurface render(const Font& font, std::string_view text, Rgb color);

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    void clear();

  private:
    struct Key {
        std::uint64_t font = 0;
        std::uint32_t color = 0;
        std::string_view text;  // points into the entry's own string
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    struct Entry {
        std::uint64_t font;
        std::uint32_t color;
        std::string text;
        TextSurface surface;
        std::size_t bytes;
    };
    void evict();

    std::size_t max_entries_, max_bytes_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

// The process-wide cache the widgets and screens use (main-loop thread only).
TextCache& text_cache();

// How many times glyphs were rendered (TTF_Render calls) since the start of the
// run, by every cache. An idle redraw leaves it unchanged.
std::uint64_t glyph_render_count();

// Tests only: sees every text as its glyphs are rendered, with its font (null
// stops watching).
using RenderWatcher = std::function<void(const Font& font, std::string_view text)>;
void watch_text_renders(RenderWatcher watcher);

// Width and height of a rendered text.
struct TextSize {
    int w = 0, h = 0;
};
TextSize text_size(const Font& font, std::string_view text, Rgb color);

// Blits a text with its top-left corner at `topleft`; returns its size.
TextSize draw_text(SDL_Surface* dst, const Font& font, std::string_view text, Rgb color,
                   Point topleft);
// Blits a text centred on `center`: top-left (cx - w / 2, cy - h / 2), halves
// truncated. Returns its size.
TextSize draw_text_centered(SDL_Surface* dst, const Font& font, std::string_view text, Rgb color,
                            Point center);

}  // namespace quillbrook
