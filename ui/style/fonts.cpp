#include "ui/style/fonts.h"

#include <SDL.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>

#include "base/logging.h"
#include "base/message.h"
#include "base/utf8_path.h"

namespace quillbrook {
namespace {
// Counting starts at 1, which leaves 0 to mark a Font built without a face.
std::uint64_t next_font_id() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// The open faces (main-loop thread only). Never destroyed, so fonts held in
// static objects may still unregister at exit.
template <class Handle>
std::unordered_set<Handle*>& open_handles() {
    static auto* handles = new std::unordered_set<Handle*>;
    return *handles;
}
}  // namespace

Font::Handle::Handle(TTF_Font* f) : font(f) { open_handles<Handle>().insert(this); }

Font::Handle::~Handle() {
    open_handles<Handle>().erase(this);
    if (font && TTF_WasInit()) TTF_CloseFont(font);
}

void shutdown_fonts() {
    // The loop nulls pointers but destroys no Handle: a Handle's destructor erases from this same
    // set and would invalidate the iteration.
    for (Font::Handle* h : open_handles<Font::Handle>()) {
        if (h->font && TTF_WasInit()) TTF_CloseFont(h->font);
        h->font = nullptr;
    }
    if (TTF_WasInit()) TTF_Quit();
}

Font::Font(TTF_Font* font, int point_size)
    : handle_(font ? std::make_unique<Handle>(font) : nullptr),
      point_size_(point_size),
      id_(font ? next_font_id() : 0) {}

int Font::height() const {
    return get() ? TTF_FontHeight(get()) : 0;
}

Font open_font(const std::string& path, int point_size) {
    if (!TTF_WasInit()) throw FontError("Library not initialized");
    TTF_Font* f = TTF_OpenFont(path.c_str(), point_size);
    if (!f) throw FontError(TTF_GetError());
    return Font(f, point_size);
}

namespace {
std::string beside_executable(const char* file) {
    std::string dir;
    if (char* base = SDL_GetBasePath()) {
        dir = base;
        SDL_free(base);
    }
    return dir + file;
}

// Once per path: the status line asks for its face again on every frame.
bool first_failure(const std::string& path) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard lock(mutex);
    return reported.insert(path).second;
}
}  // namespace

Font open_bundled_face(const std::string& path, int point_size) {
    try {
        return open_font(path, point_size);
    } catch (const FontError& e) {
        if (TTF_WasInit() && first_failure(path)) {
            const std::filesystem::path file = path_from_utf8(path);
            const std::string face = utf8_of(file.filename());
            std::error_code ec;
            if (!std::filesystem::exists(file, ec))
                logging::root().error(fmt("缺少随程序提供的字体 %s（查找位置：%s）", face, path));
            else
                logging::root().error(
                    fmt("无法打开随程序提供的字体 %s（%s）：%s", face, path, e.what()));
        }
        throw;
    }
}

std::string default_face_path() {
    return beside_executable(DEFAULT_FACE_FILE);
}

Font open_default_font(int point_size) {
    return open_bundled_face(default_face_path(), point_size);
}

std::string symbol_face_path() {
    return beside_executable(SYMBOL_FACE_FILE);
}

Font open_symbol_font(int point_size) {
    return open_bundled_face(symbol_face_path(), point_size);
}

const Font* find_font(const FontTable& fonts, std::string_view role) {
    // An entry whose face is empty or already closed counts as missing, so callers get either a
    // usable font or null.
    const auto it = fonts.find(role);
    return it == fonts.end() || !it->second ? nullptr : &it->second;
}

const Font& DefaultFonts::at(int point_size) {
    auto it = fonts_.find(point_size);
    // If opening throws, nothing is inserted and the next call tries again. Map nodes do not move,
    // so references returned earlier survive the adding of other sizes.
    if (it == fonts_.end()) it = fonts_.emplace(point_size, open_default_font(point_size)).first;
    return it->second;
}

const Font& DefaultFonts::role_or_default(const FontTable& fonts, std::string_view role,
                                          int fallback_size) {
    if (const Font* f = find_font(fonts, role)) return *f;
    return at(fallback_size);
}

const std::vector<std::pair<std::string, int>>& font_roles() {
    static const std::vector<std::pair<std::string, int>> roles = {
        {"title", 96},     {"title_small", 72}, {"button", 36}, {"button_small", 28},
        {"body", 28},      {"small", 20},       {"info", 28},   {"card", 40},
        {"key_ready", 32}, {"step_title", 32},  {"content", 24}};
    return roles;
}

std::vector<std::string> FontSources::default_candidates() {
    return {"C:/Windows/Fonts/msyh.ttc", "C:/Windows/Fonts/simhei.ttf",
            "/System/Library/Fonts/PingFang.ttc", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"};
}

FontTable load_fonts(const FontSources& sources) {
    return load_fonts(sources, std::cout);
}

FontTable load_fonts(const FontSources& sources, std::ostream& out) {
    FontTable fonts;
    bool complete = false;
    for (const std::string& path : sources.candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(path_from_utf8(path), ec)) continue;
        try {
            for (const auto& [role, size] : font_roles()) fonts[role] = sources.open(path, size);
            complete = true;
            break;
        } catch (const std::exception& e) {
            out << "加载字体失败 " << path << ": " << e.what() << '\n' << std::flush;
        }
    }
    if (!complete) {
        // Every role is replaced, so no table mixes two sources.
        for (const auto& [role, size] : font_roles())
            fonts[role] = sources.open(sources.default_face, size);
        // The bundled face draws Chinese too: the line names the face in use.
        const Font& first = fonts[font_roles().front().first];
        const char* family = first ? TTF_FontFaceFamilyName(first.get()) : nullptr;
        out << "未找到系统中文字体，使用自带字体 " << (family ? family : "") << "（"
            << sources.default_face << "）" << '\n'
            << std::flush;
    }
    return fonts;
}

}  // namespace quillbrook
