#pragma once
// The browser host: whether this run is the browser build, and the host's local
// storage of text items. The browser build talks to the real host; desktop runs
// can switch to an in-memory stand-in so that every browser branch is testable.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quillbrook::web {

// True when the browser host's support library is loaded into the process. The
// answer is the same throughout a run, unless a test overrides it.
bool is_browser_build();

// Tests only: force the answer (std::nullopt restores the real one).
void set_browser_build_override(std::optional<bool> value);

// The frame's one hand-back: tells the page that a frame was shown, then gives
// control to the host's event loop for `wait_ms` milliseconds (0: one turn of
// it). On the desktop it only counts the calls, so the browser main loop can
// run in tests.
void yield_to_host(std::uint32_t wait_ms);
int yield_count();

// Text items by key. Every operation throws std::runtime_error when the host's
// storage cannot be reached.
class LocalStorage {
public:
    virtual ~LocalStorage() = default;
    virtual std::optional<std::string> get_item(const std::string& key) = 0;
    virtual void set_item(const std::string& key, const std::string& value) = 0;
    // Stores the item `from` under `to` as it is stored, whatever its content
    // (the page's text may hold what no UTF-8 form keeps, such as a lone
    // surrogate). False, and nothing written, when `from` is missing or empty.
    virtual bool copy_item(const std::string& from, const std::string& to) = 0;
};

// The storage the program uses: the host's in the browser build, otherwise an
// in-memory store (or whatever a test installed).
LocalStorage& local_storage();

// Tests only: install a storage (nullptr restores the default).
void set_local_storage(std::shared_ptr<LocalStorage> storage);

// An in-memory storage with switches that make the host unreachable.
class MemoryStorage : public LocalStorage {
public:
    std::optional<std::string> get_item(const std::string& key) override;
    void set_item(const std::string& key, const std::string& value) override;
    bool copy_item(const std::string& from, const std::string& to) override;

    std::map<std::string, std::string> items;
    bool fail_get = false;
    bool fail_set = false;
    int set_count = 0;
};

// Tests only: for one scope, run as the browser build with a fresh memory storage.
class ScopedBrowserBuild {
public:
    ScopedBrowserBuild();
    ~ScopedBrowserBuild();
    ScopedBrowserBuild(const ScopedBrowserBuild&) = delete;
    ScopedBrowserBuild& operator=(const ScopedBrowserBuild&) = delete;
    std::shared_ptr<MemoryStorage> storage;
};

}  // namespace quillbrook::web
