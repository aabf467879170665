#include "base/logging.h"

#include <cxxabi.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#endif
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <typeinfo>

#include "base/open_file.h"
#include "base/utf8_path.h"

namespace quillbrook::logging {
namespace {

// One lock for every logger: the speech worker thread logs too.
std::recursive_mutex& lock() {
    // Recursive because emit and configure hold it while calling root(), add_sink or set_level,
    // which lock again; a plain mutex would deadlock there. Being a local static, it exists from
    // the first call on, even during static initialisation.
    static std::recursive_mutex m;
    return m;
}

// The transparent std::less<> lets find take a string_view without building a string first.
std::map<std::string, std::unique_ptr<Logger>, std::less<>>& registry() {
    static std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
    return loggers;
}

std::string demangle(const char* name) {
    int status = 0;
    // The result is malloc'ed, hence the std::free below, which accepts null. When demangling
    // fails the raw name is kept.
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && out ? out : name;
    std::free(out);
    return result;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::DEBUG: return "DEBUG";
        case Level::INFO: return "INFO";
        case Level::WARNING: return "WARNING";
        case Level::ERROR: return "ERROR";
        case Level::CRITICAL: return "CRITICAL";
        default: return "NOTSET";
    }
}

namespace {

// Opens the log for appending, but only as a regular file: a pipe in its place
// would block the start until someone reads it (without a reader the
// non-blocking open fails at once), and a device is no log.
#ifdef _WIN32
// On Windows a path names a regular file or a device ("CON", "NUL"); only a
// file on a disk is a log. The name is UTF-8, opened through the wide call.
std::FILE* open_log(const std::string& path) {
    // "N": not inherited by programs this one starts.
    std::FILE* f = _wfsopen(path_from_utf8(path).c_str(), L"abN", _SH_DENYNO);
    if (!f) return nullptr;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (GetFileType(h) != FILE_TYPE_DISK) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}
#else
std::FILE* open_log(const std::string& path) {
    // Never on a standard stream's descriptor: started with one closed, the
    // log would take its number and receive what is written there.
    const int fd =
        files::open_fd(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);  // ordinary blocking writes from here on
    std::FILE* f = ::fdopen(fd, "ab");
    if (!f) ::close(fd);
    return f;
}
#endif

}  // namespace

// configure_desktop relies on this exception to fall back to standard error.
FileSink::FileSink(const std::string& path) : file_(open_log(path)) {
    if (!file_) throw std::runtime_error("cannot open log file " + path);
}

FileSink::~FileSink() {
    if (file_) std::fclose(file_);
}

void FileSink::write(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    // Flushing after each line hands it to the system, so the last records survive a crash of the
    // process.
    std::fflush(file_);
}

void StreamSink::write(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

void CaptureSink::write(std::string_view line) { lines.emplace_back(line); }

void Logger::log(Level level, std::string_view message) {
    if (!enabled_for(level)) return;
    emit(level, message, {});
}

void Logger::log_error(Level level, std::string_view message, std::exception_ptr error) {
    if (!enabled_for(level)) return;
    // Runs after the threshold test, so a dropped record costs no rethrow. A null error must not
    // reach describe, since rethrowing a null pointer is undefined; it gives an ordinary record
    // instead.
    emit(level, message, error ? describe(error) : std::string());
}

void Logger::emit(Level level, std::string_view message, const std::string& error_text) {
    // Held until the last sink has returned, so lines from two threads cannot mix.
    std::lock_guard guard(lock());
    std::string line;
    // The 12 covers the longest level name, "CRITICAL" with 8 characters, and two colons; an error
    // text makes the string grow further.
    line.reserve(message.size() + name_.size() + 12);
    line += level_name(level);
    line += ':';
    line += name_;
    line += ':';
    line += message;
    if (!error_text.empty()) {
        line += '\n';
        line += error_text;
    }
    // Own sinks first, then the root logger's, as a named logger's records
    // propagate to the root whatever the root's threshold.
    const Record record{level, name_, message, error_text, line};
    // The record holds views into `line` and the caller's texts, valid only during these calls. A
    // sink that keeps anything must copy it, as CaptureSink does.
    for (auto& s : sinks_) s->write_record(record);
    // Without this test the root's own records would be written twice.
    if (this != &root())
        for (auto& s : root().sinks_) s->write_record(record);
}

void Logger::set_level(Level level) {
    std::lock_guard guard(lock());
    level_ = level;
}

Level Logger::level() const { return level_; }

void Logger::add_sink(std::shared_ptr<Sink> sink) {
    std::lock_guard guard(lock());
    sinks_.push_back(std::move(sink));
}

void Logger::clear_sinks() {
    std::lock_guard guard(lock());
    sinks_.clear();
}

bool Logger::has_sinks() const { return !sinks_.empty(); }

std::vector<std::shared_ptr<Sink>> Logger::sinks() const {
    std::lock_guard guard(lock());
    // A copy, so its holder keeps the sinks alive even after clear_sinks.
    return sinks_;
}

bool Logger::enabled_for(Level level) const {
    // Own threshold first, then the root's, then WARNING. With a logger at NOTSET and the root at
    // WARNING (30), INFO (20) is refused and ERROR (40) passes.
    Level threshold = level_;
    if (threshold == Level::NOTSET && this != &root()) threshold = root().level_;
    if (threshold == Level::NOTSET) threshold = Level::WARNING;
    return static_cast<int>(level) >= static_cast<int>(threshold);
}

Logger& get_logger(std::string_view name) {
    std::lock_guard guard(lock());
    auto& loggers = registry();
    // The first call creates the root whatever name was asked for. It is built directly, as root()
    // would come back here while the registry is still empty.
    if (loggers.empty()) {
        auto r = std::make_unique<Logger>("root");
        r->set_level(Level::WARNING);
        loggers.emplace("root", std::move(r));
    }
    if (name.empty()) name = "root";
    auto it = loggers.find(name);
    if (it == loggers.end()) it = loggers.emplace(std::string(name), std::make_unique<Logger>(std::string(name))).first;
    return *it->second;
}

void configure(Level level, std::shared_ptr<Sink> sink) {
    Logger& r = root();
    // Held over all three steps, so emit in another thread meets the old sinks or the new ones,
    // never the gap between. A null sink leaves the root without any.
    std::lock_guard guard(lock());
    r.clear_sinks();
    if (sink) r.add_sink(std::move(sink));
    r.set_level(level);
}

void configure_desktop(const std::string& path) {
    try {
        // The file is opened before configure runs, so a failed open has not yet touched the
        // earlier set-up.
        configure(Level::DEBUG, std::make_shared<FileSink>(path));
    } catch (const std::exception&) {
        configure(Level::WARNING, std::make_shared<StreamSink>(stderr));
    }
}

void configure_browser() { configure(Level::WARNING, std::make_shared<StreamSink>(stdout)); }

// typeid looks through the base reference to the thrown type: a std::runtime_error caught as
// std::exception keeps its own name.
std::string type_name(const std::exception& error) { return demangle(typeid(error).name()); }

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return type_name(e) + ": " + e.what();
    } catch (...) {
        // Must be asked inside this handler, while the value is being handled. A thrown int gives
        // "int: (no description)".
        const std::string type = current_exception_type();
        return (type.empty() ? std::string("unknown error") : type) + ": (no description)";
    }
}

std::string current_exception_type() {
#ifdef __EMSCRIPTEN__
    const std::type_info* t = nullptr;  // its exceptions do not tell their type
#else
    const std::type_info* t = abi::__cxa_current_exception_type();
#endif
    return t ? demangle(t->name()) : std::string();
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CaptureSink>()) {
    Logger& r = root();
    // Keep the previous set-up so that it is restored exactly afterwards.
    saved_level_ = r.level();
    // These shared pointers keep the former sinks alive once configure has cleared the root's
    // list.
    saved_sinks_ = r.sinks();
    configure(Level::DEBUG, sink_);
}

ScopedCapture::~ScopedCapture() {
    Logger& r = root();
    r.clear_sinks();
    for (auto& s : saved_sinks_) r.add_sink(s);
    r.set_level(saved_level_);
}

std::vector<std::string> ScopedCapture::at(Level level) const {
    std::vector<std::string> out;
    // Matched only at the start of a line, so a message that merely contains "ERROR:" is not taken
    // for an error record.
    const std::string prefix = std::string(level_name(level)) + ":";
    for (const auto& l : sink_->lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

bool ScopedCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

// Counts records, not occurrences: a fragment found twice in one record adds one.
std::size_t ScopedCapture::count(std::string_view fragment) const {
    std::size_t n = 0;
    for (const auto& l : sink_->lines)
        if (l.find(fragment) != std::string::npos) ++n;
    return n;
}

}  // namespace quillbrook::logging
