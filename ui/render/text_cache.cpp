/*
 * Measures and draws text from rendered surfaces kept in least-recently-used order. A lookup that
 * hits moves its entry to the front of a list; a miss renders the text, puts it in front and
 * evicts from the back. A hash index points into that list and its keys view the strings the
 * entries own, so the two must change together. The free functions share one cache, so measuring a
 * text also prepares its drawing.
 */
#include "ui/render/text_cache.h"

#include <SDL_ttf.h>

#include <functional>
#include <stdexcept>

#include "ui/render/draw.h"
#include "ui/render/surface.h"

namespace quillbrook {
namespace {
std::uint64_t& render_counter() {
    static std::uint64_t count = 0;
    return count;
}

RenderWatcher& watcher() {
    static RenderWatcher w;
    return w;
}

// Gives 0xRRGGBB: (255, 128, 0) becomes 0xFF8000.
std::uint32_t pack(Rgb c) {
    return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

TextSurface render_uncached(const Font& font, std::string_view text, Rgb color) {
    if (!font) throw std::runtime_error("text drawn without a font");
    SDL_Surface* s = nullptr;
    if (text.empty()) {
        // SDL_ttf refuses empty text; an empty label still has a line's height.
        s = make_alpha_surface(0, font.height()).release();
    } else {
        ++render_counter();
        if (watcher()) watcher()(font, text);
        const std::string owned(text);  // SDL_ttf wants a terminated string
        s = TTF_RenderUTF8_Blended(font.get(), owned.c_str(),
                                   SDL_Color{color.r, color.g, color.b, 255});
        if (!s) throw std::runtime_error(std::string("TTF_RenderUTF8_Blended: ") + TTF_GetError());
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    }
    return TextSurface(s, SurfaceDeleter{});
}
}  // namespace

std::size_t TextCache::KeyHash::operator()(const Key& k) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(k.text);
    // The multiplication keeps font 1 with colour 2 apart from font 2 with colour 1, which a plain
    // XOR would both turn into 3.
    h ^= std::hash<std::uint64_t>{}(k.font * 0x9E3779B97F4A7C15ull ^ k.color) + 0x9e3779b9 +
         (h << 6) + (h >> 2);
    return h;
}

TextCache::TextCache(std::size_t max_entries, std::size_t max_bytes)
    : max_entries_(max_entries < 1 ? 1 : max_entries), max_bytes_(max_bytes) {}

TextSurface TextCache::render(const Font& font, std::string_view text, Rgb color) {
    // Views the caller's text, so a hit copies no string; this key must not be stored.
    const Key probe{font.id(), pack(color), text};
    if (auto it = index_.find(probe); it != index_.end()) {
        // Splicing relinks the node without invalidating iterators, so the index stays right.
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->surface;
    }
    TextSurface surface = render_uncached(font, text, color);
    const std::size_t bytes = std::size_t(surface->pitch) * std::size_t(surface->h);
    entries_.push_front(Entry{font.id(), pack(color), std::string(text), surface, bytes});
    Entry& e = entries_.front();
    // The stored key views the entry's own string, which stays put because list nodes do not move.
    index_.emplace(Key{e.font, e.color, e.text}, entries_.begin());
    bytes_ += bytes;
    evict();
    return surface;
}

void TextCache::evict() {
    // The newest entry always stays, even when it alone exceeds the byte bound.
    while (entries_.size() > 1 && (entries_.size() > max_entries_ || bytes_ > max_bytes_)) {
        Entry& last = entries_.back();
        // Must come before pop_back, since hashing and comparing the key read the entry's string.
        // A surface still held by a caller outlives its entry.
        index_.erase(Key{last.font, last.color, last.text});
        bytes_ -= last.bytes;
        entries_.pop_back();
    }
}

void watch_text_renders(RenderWatcher w) {
    watcher() = std::move(w);
}

void TextCache::clear() {
    // The index goes first because its keys view strings in the entries.
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

TextCache& text_cache() {
    static TextCache cache;
    return cache;
}

std::uint64_t glyph_render_count() {
    return render_counter();
}

// Colour is part of the key, so measuring in another colour than the drawing renders the text
// twice.
TextSize text_size(const Font& font, std::string_view text, Rgb color) {
    const TextSurface s = text_cache().render(font, text, color);
    return {s->w, s->h};
}

TextSize draw_text(SDL_Surface* dst, const Font& font, std::string_view text, Rgb color,
                   Point topleft) {
    const TextSurface s = text_cache().render(font, text, color);
    if (s->w > 0) blit(s.get(), dst, topleft);
    return {s->w, s->h};
}

TextSize draw_text_centered(SDL_Surface* dst, const Font& font, std::string_view text, Rgb color,
                            Point center) {
    const TextSurface s = text_cache().render(font, text, color);
    // With center.x 100 and a width of 31 the left edge is 100 - 15 = 85.
    if (s->w > 0) blit(s.get(), dst, Point{center.x - s->w / 2, center.y - s->h / 2});
    return {s->w, s->h};
}

}  // namespace quillbrook
