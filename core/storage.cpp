#include "core/storage.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/logging.h"
#include "base/message.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/web_host.h"

namespace quillbrook::storage {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throw_errno(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " '" + path + "'");
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string read_bytes(const std::string& path) {
    if (fs::is_directory(path)) {
        errno = EISDIR;
        throw_errno("cannot read", path);
    }
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) throw_errno("cannot open", path);
    std::string data;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.append(buf, n);
    if (std::ferror(f.get())) throw_errno("cannot read", path);
    return data;
}

}  // namespace

Json read_json_file(const std::string& path, bool skip_bom) {
    std::string data = read_bytes(path);
    if (skip_bom && text::starts_with_bom(data)) data.erase(0, 3);
    if (auto bad = text::find_invalid_utf8(data)) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "'utf-8' codec can't decode byte 0x%02x in position %zu",
                      static_cast<unsigned char>(data[*bad]), *bad);
        throw std::runtime_error(msg);
    }
    if (text::starts_with_bom(data))
        throw std::runtime_error("Unexpected UTF-8 BOM (decode using utf-8-sig)");
    return json_text::parse(data);
}

void save_atomically(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    {
        FilePtr f(std::fopen(tmp.c_str(), "wb"));
        if (!f) throw_errno("cannot open", tmp);
        if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size())
            throw_errno("cannot write", tmp);
        std::FILE* raw = f.release();
        if (std::fclose(raw) != 0) throw_errno("cannot write", tmp);
    }
    fs::rename(tmp, path);
}

void backup_corrupt(const std::string& path, const BackupMessages& messages) {
    try {
        if (!fs::exists(path)) return;
        std::string copy = path + ".corrupt.bak";
        if (fs::exists(copy))
            copy = fmt("%s.%d.bak", path, static_cast<long long>(std::trunc(clock::wall_seconds())));
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        logging::root().warning(fmt(messages.copied, copy));
    } catch (const std::exception& e) {
        logging::root().warning(fmt(messages.failed, e.what()));
    }
}

bool backup_corrupt_item(const std::string& key, const std::string& value) {
    try {
        web::local_storage().set_item(key + ".corrupt.bak", value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quillbrook::storage
