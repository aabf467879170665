#include "platform/web_host.h"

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
// The host's window.localStorage. A null answer means no item; a thrown error
// (storage disabled, quota) becomes a C++ error for the caller.
class HostStorage : public LocalStorage {
public:
    std::optional<std::string> get_item(const std::string& key) override {
        int status = 0;
        char* text = static_cast<char*>(EM_ASM_PTR(
            {
                try {
                    var v = window.localStorage.getItem(UTF8ToString($0));
                    if (v === null) { setValue($1, 1, 'i32'); return 0; }
                    return stringToNewUTF8(v);
                } catch (e) { setValue($1, 2, 'i32'); return 0; }
            },
            key.c_str(), &status));
        if (status == 2) throw std::runtime_error("localStorage.getItem failed");
        if (status == 1 || text == nullptr) return std::nullopt;
        std::string out(text);
        free(text);
        return out;
    }
    void set_item(const std::string& key, const std::string& value) override {
        int ok = EM_ASM_INT(
            {
                try { window.localStorage.setItem(UTF8ToString($0), UTF8ToString($1)); return 1; }
                catch (e) { return 0; }
            },
            key.c_str(), value.c_str());
        if (!ok) throw std::runtime_error("localStorage.setItem failed");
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

void yield_to_host() {
    ++g_yields;
#ifdef __EMSCRIPTEN__
    emscripten_sleep(0);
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

ScopedBrowserBuild::ScopedBrowserBuild() : storage(std::make_shared<MemoryStorage>()) {
    set_browser_build_override(true);
    set_local_storage(storage);
}

ScopedBrowserBuild::~ScopedBrowserBuild() {
    set_browser_build_override(std::nullopt);
    set_local_storage(nullptr);
}

}  // namespace quillbrook::web
