// The system's registry: RegOpenKeyExW, RegEnumKeyExW, RegQueryValueExW and
// RegCloseKey, names and text values as UTF-8.
#include <windows.h>

#include <mutex>
#include <set>

#include "platform/registry.h"
#include "platform/win_text.h"

namespace quillbrook::registry {

namespace {

class WindowsRegistry : public Reader {
  public:
    std::optional<Key> open(Root root, const std::string& path, std::uint32_t access) override {
        return open_under(root == Root::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                          path, access);
    }

    std::optional<Key> open(Key parent, const std::string& name, std::uint32_t access) override {
        if (!is_open(parent)) return std::nullopt;
        return open_under(reinterpret_cast<HKEY>(parent), name, access);
    }

    std::optional<std::string> sub_key(Key key, std::uint32_t index) override {
        if (!is_open(key)) return std::nullopt;
        // A key name holds at most 255 characters.
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(reinterpret_cast<HKEY>(key), index, name, &length, nullptr, nullptr,
                          nullptr, nullptr) != ERROR_SUCCESS)
            return std::nullopt;
        return win::narrow(std::wstring_view(name, length));
    }

    std::optional<Value> value(Key key, const std::string& name) override {
        if (!is_open(key)) return std::nullopt;
        const HKEY hkey = reinterpret_cast<HKEY>(key);
        const std::wstring wide = win::widen(name);
        std::string bytes;
        DWORD type = 0;
        DWORD size = 0;
        // The value may grow between the two calls: ask again until it fits.
        for (int attempt = 0; attempt < 4; ++attempt) {
            LONG rc = RegQueryValueExW(hkey, wide.c_str(), nullptr, &type, nullptr, &size);
            if (rc != ERROR_SUCCESS) return std::nullopt;
            bytes.assign(size, '\0');
            rc = RegQueryValueExW(hkey, wide.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(bytes.data()), &size);
            if (rc == ERROR_MORE_DATA) continue;
            if (rc != ERROR_SUCCESS) return std::nullopt;
            bytes.resize(size);
            Value v;
            v.type = type;
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                // UTF-16 up to the first NUL (a stored value need not end with one).
                std::wstring_view text(reinterpret_cast<const wchar_t*>(bytes.data()),
                                       bytes.size() / sizeof(wchar_t));
                const std::size_t nul = text.find(L'\0');
                if (nul != std::wstring_view::npos) text = text.substr(0, nul);
                v.data = win::narrow(text);
            } else {
                v.data = std::move(bytes);
            }
            return v;
        }
        return std::nullopt;
    }

    bool close(Key key) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (open_.erase(key) == 0) return false;
        }
        return RegCloseKey(reinterpret_cast<HKEY>(key)) == ERROR_SUCCESS;
    }

  private:
    std::optional<Key> open_under(HKEY parent, const std::string& path, std::uint32_t access) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, win::widen(path).c_str(), 0, access, &key) != ERROR_SUCCESS)
            return std::nullopt;
        const Key handle = reinterpret_cast<Key>(key);
        std::lock_guard<std::mutex> guard(lock_);
        open_.insert(handle);
        return handle;
    }

    // Only keys this reader opened are handed to the system: a stale or made-up
    // key is refused instead of touching whatever handle has that number.
    bool is_open(Key key) {
        std::lock_guard<std::mutex> guard(lock_);
        return open_.count(key) > 0;
    }

    std::mutex lock_;
    std::set<Key> open_;
};

}  // namespace

Reader* system_reader() {
    static WindowsRegistry reader;
    return &reader;
}

}  // namespace quillbrook::registry
