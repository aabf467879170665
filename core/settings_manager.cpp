#include "core/settings_manager.h"

#include <filesystem>

#include "base/logging.h"
#include "base/message.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "core/paths.h"
#include "platform/web_host.h"

namespace quillbrook {
namespace {
constexpr const char* kSaveFailed = "保存设置失败: ";
}  // namespace

SettingsManager::SettingsManager(std::string path)
    : file_path(path.empty() ? program_paths().settings_path : std::move(path)),
      is_web(web::is_browser_build()),
      writer_(kSaveFailed) {
    load();
}

void SettingsManager::load() {
    if (is_web) _load_browser();
    else _load_desktop();
}

void SettingsManager::_load_browser() {
    std::optional<std::string> item;
    try {
        item = web::local_storage().get_item(kStorageKey);
    } catch (const std::exception&) {
        // The storage cannot be reached: defaults for this run, and the stored
        // item is not overwritten before it could be kept aside.
        settings = GameSettings{};
        unread_.remember();
        return;
    }
    if (!item || item->empty()) return;
    try {
        settings = GameSettings::from_dict(json_text::parse(*item));
    } catch (const std::exception&) {
        settings = GameSettings{};
        // Replaced by the defaults at once, once it is kept aside (save does that).
        unread_.remember();
        save();
    }
}

void SettingsManager::_load_desktop() {
    std::error_code ec;
    storage::remove_leftovers(file_path);
    if (!std::filesystem::exists(path_from_utf8(file_path), ec) && !ec) {
        _save(/*wait=*/true);
        return;
    }
    try {
        const Json data = storage::read_json_file(file_path, /*skip_bom=*/true);
        settings = GameSettings::from_dict(data);
        logging::root().info(fmt("已加载设置：%s", file_path));
    } catch (const std::exception& e) {
        logging::root().error("读取设置文件失败: " + text::cut_for_log(e.what()));
        _backup_corrupt();
        settings = GameSettings{};
    }
}

void SettingsManager::_backup_corrupt() {
    storage::backup_corrupt(file_path, {"设置文件已损坏，已备份到 %s", "备份损坏的设置文件失败：%s"});
}

void SettingsManager::save() {
    _save(/*wait=*/false);
}

void SettingsManager::_save(bool wait) {
    try {
        const Json doc = settings.to_dict();
        if (is_web) {
            unread_.protect(kStorageKey);
            web::local_storage().set_item(kStorageKey, json_text::dump_line(doc));
        } else if (wait) {
            storage::save_atomically(file_path, json_text::dump_pretty(doc));
        } else {
            writer_.write(file_path, json_text::dump_pretty(doc));
        }
    } catch (const std::exception& e) {
        logging::root().error(kSaveFailed + text::cut_for_log(e.what()));
    }
}

void SettingsManager::update_settings(const GameSettings& new_settings) {
    if (&new_settings != &settings) settings = new_settings;
    save();
}

}  // namespace quillbrook
