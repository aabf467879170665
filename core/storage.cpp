#include "core/storage.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "base/logging.h"
#include "base/message.h"
#include "base/open_file.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/web_host.h"

namespace quillbrook::storage {
namespace fs = std::filesystem;
namespace {

// Never destroyed: a writer thread may still save while the process ends.
std::mutex& hooks_lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<const SaveHooks>& hooks_slot() {
    static auto* slot = new std::shared_ptr<const SaveHooks>;
    return *slot;
}
std::shared_ptr<const SaveHooks> current_hooks() {
    const std::lock_guard<std::mutex> hold(hooks_lock());
    return hooks_slot();
}

void before_flush(const std::string& path) {
    if (const auto hooks = current_hooks(); hooks && hooks->before_flush) hooks->before_flush(path);
}

bool replace_refused_by_hook(const std::string& tmp, const std::string& path) {
    const auto hooks = current_hooks();
    return hooks && hooks->refuse_replace && hooks->refuse_replace(tmp, path);
}

// The process that wrote a temporary file, from the name's part after ".tmp.":
// "<process>.<n>", both in decimal; nothing when the name is not of that form.
std::optional<unsigned long> writer_process(std::string_view rest) {
    const auto dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) return std::nullopt;
    for (const char c : rest.substr(dot + 1))
        if (c < '0' || c > '9') return std::nullopt;
    unsigned long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (ec != std::errc() || end != rest.data() + dot) return std::nullopt;
    return pid;
}

[[noreturn]] void throw_errno(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " '" + path + "'");
}

[[noreturn]] void throw_too_large(const std::string& path) {
    throw std::runtime_error("cannot read '" + path + "': larger than " +
                             std::to_string(kMaxRecordBytes) +
                             " bytes, not a record of this program");
}

#ifdef _WIN32
[[noreturn]] void throw_win32(const std::string& what, const std::string& path,
                              DWORD code = GetLastError()) {
    throw std::system_error(static_cast<int>(code), std::system_category(),
                            what + " '" + path + "'");
}

class WinHandle {
  public:
    explicit WinHandle(HANDLE h) : h_(h) {}
    ~WinHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
    HANDLE get() const { return h_; }
    void close(const std::string& path) {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h)) throw_win32("cannot write", path);
    }

  private:
    HANDLE h_;
};

// Only a regular file on a disk is ours to read: a directory, a pipe or a
// device is refused before anything is read from it.
std::string read_record(const std::string& path) {
    const std::wstring wide = win::widen(path);
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info))
        throw_win32("cannot open", path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        throw_errno("cannot read", path);
    }
    const WinHandle file(CreateFileW(wide.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) throw_win32("cannot open", path);
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        throw std::runtime_error("cannot read '" + path + "': not a regular file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) throw_win32("cannot read", path);
    if (static_cast<std::uintmax_t>(size.QuadPart) > kMaxRecordBytes) throw_too_large(path);
    std::string data;
    data.reserve(static_cast<std::size_t>(size.QuadPart));
    char buf[8192];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) throw_win32("cannot read", path);
        if (n == 0) break;
        data.append(buf, n);
        if (data.size() > kMaxRecordBytes) throw_too_large(path);  // it grew while being read
    }
    return data;
}

using ErrorCode = DWORD;
constexpr ErrorCode kRenamed = ERROR_SUCCESS;
// What a rename refused by the test hook counts as.
constexpr ErrorCode kHeld = ERROR_SHARING_VIOLATION;

// A program that has the record open without sharing it for deletion (a virus
// scanner, a sync tool) makes the rename fail until it lets go.
bool held_by_another(ErrorCode code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
           code == ERROR_LOCK_VIOLATION;
}

ErrorCode rename_once(const std::string& tmp, const std::string& path) {
    // Write-through: the rename is on the disk when the call returns.
    return MoveFileExW(win::widen(tmp).c_str(), win::widen(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? kRenamed
               : GetLastError();
}

[[noreturn]] void throw_replace(const std::string& tmp, const std::string& path, ErrorCode code) {
    throw_win32("cannot replace '" + path + "' with", tmp, code);
}
#else
// Only a regular file is ours to read: a pipe would block the start, a device
// such as /dev/zero would never end. Tested before opening, so that no device
// is even opened, and again on the open descriptor, in case the name changed.
void require_regular(const struct stat& st, const std::string& path) {
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        throw_errno("cannot read", path);
    }
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("cannot read '" + path + "': not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxRecordBytes) throw_too_large(path);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error that a deferred write may surface here.
    void close(const std::string& path) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw_errno("cannot write", path);
    }

  private:
    int fd_;
};

std::string read_record(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw_errno("cannot open", path);
    require_regular(st, path);
    // Not blocking: should a pipe take the file's place after the test above,
    // the open returns at once and the second test refuses it.
    const Descriptor fd(files::open_fd(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) throw_errno("cannot open", path);
    if (::fstat(fd.get(), &st) != 0) throw_errno("cannot read", path);
    require_regular(st, path);
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("cannot read", path);
        }
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > kMaxRecordBytes) throw_too_large(path);  // it grew while being read
    }
    return data;
}

void write_all(int fd, const std::string& text, const std::string& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("cannot write", path);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Makes a finished rename survive a power loss.
void sync_folder(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const Descriptor fd(files::open_fd(folder.string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throw_errno("cannot flush folder", folder.string());
    before_flush(folder.string());
    // Some file systems cannot flush a folder at all; they say so with EINVAL.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        throw_errno("cannot flush folder", folder.string());
}

using ErrorCode = int;
constexpr ErrorCode kRenamed = 0;
constexpr ErrorCode kHeld = EBUSY;

// The one refusal that passes: the name is in use (EBUSY).
bool held_by_another(ErrorCode code) {
    return code == EBUSY;
}

ErrorCode rename_once(const std::string& tmp, const std::string& path) {
    return ::rename(tmp.c_str(), path.c_str()) == 0 ? kRenamed : errno;
}

[[noreturn]] void throw_replace(const std::string& tmp, const std::string& path, ErrorCode code) {
    errno = code;
    throw_errno("cannot replace '" + path + "' with", tmp);
}
#endif

// A name of its own for every save of this process (read back by
// writer_process); other processes differ by their process id, and the
// exclusive creation settles any collision.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned long> counter{0};
    return path + ".tmp." + std::to_string(process::current_id()) + "." + std::to_string(++counter);
}

// Renames the written temporary file onto the record; a rename refused because
// another program holds the record is tried again while `retry` agrees.
void replace_record(const std::string& tmp, const std::string& path,
                    const std::function<bool(int)>& retry) {
    for (int attempt = 0;; ++attempt) {
        const ErrorCode code = replace_refused_by_hook(tmp, path) ? kHeld : rename_once(tmp, path);
        if (code == kRenamed) return;
        if (!held_by_another(code) || !retry || !retry(attempt)) throw_replace(tmp, path, code);
    }
}

}  // namespace

Json decode_json(std::string data, bool skip_bom) {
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

Json read_json_file(const std::string& path, bool skip_bom) {
    return decode_json(read_record(path), skip_bom);
}

#ifdef _WIN32
void save_atomically(const std::string& path, const std::string& text, const SaveControl& control) {
    std::string tmp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = temporary_name(path);
        // CREATE_NEW never opens what is already there, a link included.
        raw = CreateFileW(win::widen(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (raw == INVALID_HANDLE_VALUE) throw_win32("cannot create", tmp);
    WinHandle file(raw);
    try {
        std::size_t done = 0;
        while (done < text.size()) {
            const std::size_t left = text.size() - done;
            const DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
            DWORD n = 0;
            if (!WriteFile(file.get(), text.data() + done, chunk, &n, nullptr))
                throw_win32("cannot write", tmp);
            done += n;
        }
        before_flush(tmp);
        if (!FlushFileBuffers(file.get())) throw_win32("cannot flush", tmp);
        file.close(tmp);
        replace_record(tmp, path, control.retry);
    } catch (...) {
        DeleteFileW(win::widen(tmp).c_str());
        throw;
    }
}
#else
void save_atomically(const std::string& path, const std::string& text, const SaveControl& control) {
    std::string tmp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        tmp = temporary_name(path);
        // O_EXCL with O_CREAT never follows a link planted at the name.
        raw = files::open_fd(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (raw < 0 && errno != EEXIST) break;
    }
    if (raw < 0) throw_errno("cannot create", tmp);
    Descriptor fd(raw);
    try {
        write_all(fd.get(), text, tmp);
        before_flush(tmp);
        if (::fsync(fd.get()) != 0) throw_errno("cannot flush", tmp);
        fd.close(tmp);
        replace_record(tmp, path, control.retry);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    if (control.superseded && control.superseded()) return;
    sync_folder(path);
}

#endif

void remove_leftovers(const std::string& path) {
    const fs::path record = path_from_utf8(path);
    const fs::path folder = record.has_parent_path() ? record.parent_path() : fs::path(".");
    const std::string prefix = utf8_of(record.filename()) + ".tmp.";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_of(it->path().filename());
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const auto pid = writer_process(std::string_view(name).substr(prefix.size()));
        if (!pid || process::is_running(*pid)) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        std::error_code ignored;  // what cannot go now is tried at the next start
        fs::remove(it->path(), ignored);
    }
}

void set_save_hooks(SaveHooks hooks) {
    auto next = (hooks.before_flush || hooks.refuse_replace)
                    ? std::make_shared<const SaveHooks>(std::move(hooks))
                    : nullptr;
    const std::lock_guard<std::mutex> hold(hooks_lock());
    hooks_slot() = std::move(next);
}

namespace {
// Where a damaged record is copied: its name with ".corrupt.bak", or, once that
// is taken, with the Unix seconds, so an earlier copy is never overwritten.
template <class Taken>
std::string backup_name(const std::string& name, Taken taken) {
    std::string copy = name + ".corrupt.bak";
    if (taken(copy))
        copy = fmt("%s.%d.bak", name, static_cast<long long>(std::trunc(clock::wall_seconds())));
    return copy;
}
}  // namespace

void backup_corrupt(const std::string& path, const BackupMessages& messages) {
    try {
        if (!fs::exists(path_from_utf8(path))) return;
        const std::string copy =
            backup_name(path, [](const std::string& p) { return fs::exists(path_from_utf8(p)); });
        // Refuses anything but a regular file, so a pipe or a device is not read.
        fs::copy_file(path_from_utf8(path), path_from_utf8(copy),
                      fs::copy_options::overwrite_existing);
        logging::root().warning(fmt(messages.copied, copy));
    } catch (const std::exception& e) {
        logging::root().warning(fmt(messages.failed, text::cut_for_log(e.what())));
    }
}

void UnreadItem::protect(const std::string& key) {
    if (!pending_) return;
    std::string aside = key + ".corrupt.bak";
    try {
        aside = backup_name(
            key, [](const std::string& k) { return web::local_storage().get_item(k).has_value(); });
        // Copied in the page from the item itself, so the copy is exactly what
        // was stored; an item that is gone or empty has nothing to lose.
        web::local_storage().copy_item(key, aside);
    } catch (const std::exception& e) {
        throw std::runtime_error("the unreadable item " + key + " could not be kept as " + aside +
                                 " (" + e.what() + "), so it is left as it is");
    }
    pending_ = false;
}

}  // namespace quillbrook::storage
