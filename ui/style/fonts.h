#pragma once
// Fonts: an owning wrapper over TTF_Font, the font table of named roles, the
// program's bundled default face and the table's loader.
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbrook {

// Raised when a font file cannot be opened; what() is SDL_ttf's error text.
class FontError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One face opened at one point size. Move-only. Every open face is known to
// shutdown_fonts, which closes it before SDL_ttf goes away; a Font that
// outlives that is empty and its release does nothing.
class Font {
  public:
    Font() = default;
    // Takes ownership of an opened font.
    Font(TTF_Font* font, int point_size);
    TTF_Font* get() const { return handle_ ? handle_->font : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    int point_size() const { return point_size_; }
    // Never reused within a run, so caches can key on it safely.
    std::uint64_t id() const { return id_; }
    // Height of a rendered line in pixels.
    int height() const;

  private:
    friend void shutdown_fonts();
    struct Handle {
        explicit Handle(TTF_Font* f);
        ~Handle();
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        TTF_Font* font;
    };
    std::unique_ptr<Handle> handle_;
    int point_size_ = 0;
    std::uint64_t id_ = 0;
};

// Closes every open face, then shuts SDL_ttf down. Fonts still held elsewhere
// become empty, so nothing leaks and nothing is closed twice.
void shutdown_fonts();

// Opens the first face of a font file at a point size; throws FontError.
Font open_font(const std::string& path, int point_size);

// Opens a face bundled with the program, at its path beside the executable;
// throws FontError. Its callers draw on without it (the speech status line,
// the pop-up's trophy), so the first failure for a path is logged as an error
// naming the face and where it was sought.
Font open_bundled_face(const std::string& path, int point_size);

// The bundled default face: a file installed beside the executable (the build
// copies a face that has Chinese and Latin glyphs; the first face of a collection).
inline constexpr const char* DEFAULT_FACE_FILE = "quillbrook-default-face.ttc";
// Its full path: SDL_GetBasePath() followed by DEFAULT_FACE_FILE.
std::string default_face_path();
// Opens the default face at a point size (open_bundled_face); throws FontError
// when it is missing.
Font open_default_font(int point_size);

// The bundled symbol face, beside the executable like the default face: it draws
// the pictographs the default face lacks (the pop-up's trophy).
inline constexpr const char* SYMBOL_FACE_FILE = "quillbrook-symbol-face.ttf";
std::string symbol_face_path();
// Opens the symbol face at a point size (open_bundled_face); throws FontError
// when it is missing.
Font open_symbol_font(int point_size);

// The font table: role name -> font. Lookups accept std::string_view.
using FontTable = std::map<std::string, Font, std::less<>>;

// The font of a role, or null when the table lacks it.
const Font* find_font(const FontTable& fonts, std::string_view role);

// Default-face fonts by point size, opened on first use and kept by the owner
// (a widget or screen that falls back to the default face on every frame).
class DefaultFonts {
  public:
    const Font& at(int point_size);
    // The table's font for `role`, else the default face at `fallback_size`.
    const Font& role_or_default(const FontTable& fonts, std::string_view role, int fallback_size);

  private:
    std::map<int, Font> fonts_;
};

// The roles of the table and their point sizes, in loading order.
const std::vector<std::pair<std::string, int>>& font_roles();

// Where load_fonts looks; the defaults are the program's own.
struct FontSources {
    // Candidate files, tried in order.
    std::vector<std::string> candidates = default_candidates();
    // The default face used when no candidate fills every role.
    std::string default_face = default_face_path();
    // Opens a file at a size; throws on failure (tests inject failures here).
    std::function<Font(const std::string& path, int point_size)> open = open_font;

    static std::vector<std::string> default_candidates();
};

// Builds the font table: the first candidate that opens at every role's size
// supplies all roles; otherwise the default face does. Writes its two messages to
// `out` (standard output by default). A failure to open the default face is
// raised.
FontTable load_fonts(const FontSources& sources = FontSources{});
FontTable load_fonts(const FontSources& sources, std::ostream& out);

}  // namespace quillbrook
