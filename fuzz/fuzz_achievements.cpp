// Arbitrary bytes as the stored achievements file and browser item: loading
// always ends in a usable store and never crashes.
#include <cstdint>
#include <cstdlib>

#include "core/achievement_manager.h"
#include "fuzz/fuzz_common.h"
#include "platform/web_host.h"

using namespace quillbrook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = fuzzing::scratch_path("achievements.json");
    fuzzing::write_scratch(path, data, size);
    {
        AchievementManager store(path);
        if (store.get_total_count() != 8) std::abort();
        store.add_eliminate();
        store.add_endless_turn(store.stats.endless_turns + 1);
        while (store.pop_new_unlock()) {
        }
    }
    {
        web::ScopedBrowserBuild browser;
        browser.storage->items[AchievementManager::kStorageKey] = bytes;
        AchievementManager store;
        store.add_key_used();
    }
    return 0;
}
