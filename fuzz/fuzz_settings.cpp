// Arbitrary bytes as the stored settings file, as the browser's stored item and
// as the record's input: loading always ends in a record and never crashes.
#include <cstdint>
#include <cstdlib>

#include "base/json_text.h"
#include "core/settings_manager.h"
#include "fuzz/fuzz_common.h"
#include "platform/web_host.h"

using namespace quillbrook;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = fuzzing::scratch_path("settings.json");
    fuzzing::write_scratch(path, data, size);
    {
        SettingsManager store(path);
        // Whatever was read must be writable and read back to the same record.
        const Json doc = store.settings.to_dict();
        const GameSettings again = GameSettings::from_dict(json_text::parse(json_text::dump_pretty(doc)));
        if (!(again == store.settings)) std::abort();
    }
    try {
        (void)GameSettings::from_dict(json_text::parse(bytes));
    } catch (const std::exception&) {
    }
    {
        web::ScopedBrowserBuild browser;
        browser.storage->items[SettingsManager::kStorageKey] = bytes;
        SettingsManager store;
        (void)store.get_settings();
    }
    return 0;
}
