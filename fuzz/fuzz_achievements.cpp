// Arbitrary bytes as the stored achievements file and browser item: loading
// always ends in a usable store that counts and saves on, and never crashes.
#include <cstdint>
#include <cstdlib>

#include "core/achievement_manager.h"
#include "core/storage.h"
#include "fuzz/fuzz_common.h"
#include "platform/web_host.h"

using namespace quillbrook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The file's decoding (no signature accepted); the merge is the store's,
    // the same for file and item, and runs below.
    try {
        (void)storage::decode_json(bytes, /*skip_bom=*/false);
    } catch (const std::exception&) {
    }
    web::ScopedBrowserBuild browser;
    browser.storage->items[AchievementManager::kStorageKey] = bytes;
    AchievementManager store;
    if (store.get_total_count() != 8) std::abort();
    store.add_eliminate();
    store.add_key_used();
    store.add_endless_turn(store.stats.endless_turns + 1);
    store.add_game_played(GameMode::NORMAL, true, 3);
    while (store.pop_new_unlock()) {
    }
    return 0;
}
