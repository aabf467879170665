// Arbitrary bytes as the stored settings file and as the browser's stored item:
// loading always ends in a record that saves and reads back the same, and
// never crashes.
#include <cstdint>
#include <cstdlib>

#include "base/json_text.h"
#include "core/settings_manager.h"
#include "core/storage.h"
#include "fuzz/fuzz_common.h"
#include "platform/web_host.h"

using namespace quillbrook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The file, as the desktop store decodes it; a file it cannot read means
    // the defaults.
    GameSettings record;
    try {
        record = GameSettings::from_dict(storage::decode_json(bytes, /*skip_bom=*/true));
    } catch (const std::exception&) {
    }
    // Whatever was read must be writable and read back to the same record.
    const GameSettings again =
        GameSettings::from_dict(json_text::parse(json_text::dump_pretty(record.to_dict())));
    if (!(again == record)) std::abort();
    // The browser item, through the store's own load and save.
    web::ScopedBrowserBuild browser;
    browser.storage->items[SettingsManager::kStorageKey] = bytes;
    SettingsManager store;
    store.get_settings().music_volume = 0.5;
    store.save();
    return 0;
}
