#include "platform/web_host.h"

#include <cstdlib>
#include <stdexcept>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace quillbrook::web {
namespace {

std::optional<bool>& override_flag() {
    static std::optional<bool> flag;
    return flag;
}

#ifdef __EMSCRIPTEN__
// The bodies below are JavaScript, which clang-format would mangle.
// clang-format off
// The page's window.localStorage. An item comes back as a malloc'ed UTF-8 copy
// with its length, or null when there is none; `failed` is set when the
// storage cannot be reached at all (turned off in the browser, a sandboxed frame).
EM_JS(char*, qb_storage_get, (const char* key, int* length, int* failed), {
    try {
        var value = window.localStorage.getItem(UTF8ToString(key));
        if (value === null) return 0;
        var size = lengthBytesUTF8(value) + 1;
        var copy = _malloc(size);
        stringToUTF8(value, copy, size);
        HEAP32[length >> 2] = size - 1;
        return copy;
    } catch (e) {
        HEAP32[failed >> 2] = 1;
        return 0;
    }
});

// Texts pass with their length, so an item holding a NUL character is neither
// cut short on reading nor on copying.
EM_JS(int, qb_storage_set, (const char* key, const char* value, int length), {
    try {
        var text = new TextDecoder().decode(HEAPU8.subarray(value, value + length));
        window.localStorage.setItem(UTF8ToString(key), text);
        return 1;
    } catch (e) {
        return 0;
    }
});

// The copy is made in the page, from the item's own text: through UTF-8 a
// lone surrogate would not survive. 1 copied, 0 nothing to copy, -1 unreachable.
EM_JS(int, qb_storage_copy, (const char* from, const char* to), {
    try {
        var value = window.localStorage.getItem(UTF8ToString(from));
        if (value === null || value === '') return 0;
        window.localStorage.setItem(UTF8ToString(to), value);
        return 1;
    } catch (e) {
        return -1;
    }
});

// Tells the page that a frame has been shown (its ready signal and frame count).
EM_JS(void, qb_frame_shown, (), {
    if (Module.onFrame) Module.onFrame();
});
// clang-format on

class HostStorage : public LocalStorage {
public:
    std::optional<std::string> get_item(const std::string& key) override {
        int length = 0;
        int failed = 0;
        char* text = qb_storage_get(key.c_str(), &length, &failed);
        if (failed)
            throw std::runtime_error("localStorage.getItem failed: the storage cannot be reached");
        if (text == nullptr) return std::nullopt;
        std::string out(text, static_cast<std::size_t>(length));
        std::free(text);
        return out;
    }
    void set_item(const std::string& key, const std::string& value) override {
        if (!qb_storage_set(key.c_str(), value.data(), static_cast<int>(value.size())))
            throw std::runtime_error(
                "localStorage.setItem failed: the storage cannot be reached or is full");
    }
    bool copy_item(const std::string& from, const std::string& to) override {
        const int copied = qb_storage_copy(from.c_str(), to.c_str());
        if (copied < 0)
            throw std::runtime_error(
                "localStorage copy failed: the storage cannot be reached or is full");
        return copied == 1;
    }
};
#endif

std::shared_ptr<LocalStorage>& installed() {
    static std::shared_ptr<LocalStorage> storage;
    return storage;
}

LocalStorage& default_storage() {
#ifdef __EMSCRIPTEN__
    static HostStorage host;
    return host;
#else
    static MemoryStorage memory;
    return memory;
#endif
}

}  // namespace

namespace {
int g_yields = 0;
}  // namespace

void yield_to_host(std::uint32_t wait_ms) {
    ++g_yields;
#ifdef __EMSCRIPTEN__
    qb_frame_shown();
    emscripten_sleep(wait_ms);  // the browser runs its event loop meanwhile
#else
    (void)wait_ms;
#endif
}

int yield_count() { return g_yields; }

bool is_browser_build() {
    if (override_flag()) return *override_flag();
#ifdef __EMSCRIPTEN__
    return true;
#else
    return false;
#endif
}

void set_browser_build_override(std::optional<bool> value) { override_flag() = value; }

LocalStorage& local_storage() {
    if (installed()) return *installed();
    return default_storage();
}

void set_local_storage(std::shared_ptr<LocalStorage> storage) { installed() = std::move(storage); }

std::optional<std::string> MemoryStorage::get_item(const std::string& key) {
    if (fail_get) throw std::runtime_error("local storage unavailable");
    auto it = items.find(key);
    if (it == items.end()) return std::nullopt;
    return it->second;
}

void MemoryStorage::set_item(const std::string& key, const std::string& value) {
    if (fail_set) throw std::runtime_error("local storage unavailable");
    items[key] = value;
    ++set_count;
}

bool MemoryStorage::copy_item(const std::string& from, const std::string& to) {
    if (fail_get || fail_set) throw std::runtime_error("local storage unavailable");
    auto it = items.find(from);
    if (it == items.end() || it->second.empty()) return false;
    set_item(to, it->second);
    return true;
}

ScopedBrowserBuild::ScopedBrowserBuild() : storage(std::make_shared<MemoryStorage>()) {
    set_browser_build_override(true);
    set_local_storage(storage);
}

ScopedBrowserBuild::~ScopedBrowserBuild() {
    set_browser_build_override(std::nullopt);
    set_local_storage(nullptr);
}

}  // namespace quillbrook::web
