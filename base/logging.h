#pragma once
// The logging facility: named loggers whose records pass to the root logger's
// sink, one line per record, "LEVEL:name:message", no time stamp.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::logging {

enum class Level : int { NOTSET = 0, DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

std::string_view level_name(Level level);

// One record on its way to the sinks; `line` is its standard form
// ("LEVEL:name:message", then the error's description on the next lines).
struct Record {
    Level level;
    std::string_view logger;
    std::string_view message;
    std::string_view error_text;  // empty without an attached error
    std::string_view line;
};

// Where formatted lines go. A sink takes whole lines without their line end;
// a sink with a format of its own overrides write_record.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view line) = 0;
    virtual void write_record(const Record& record) { write(record.line); }
};

// Appends to a file in UTF-8, one line per record, flushed at once. Throws
// std::runtime_error when the file cannot be opened.
class FileSink : public Sink {
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    void write(std::string_view line) override;

private:
    std::FILE* file_;
};

// Writes to a C stream (standard error or standard output); errors ignored.
class StreamSink : public Sink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    void write(std::string_view line) override;

private:
    std::FILE* stream_;
};

// Keeps every record, for tests.
class CaptureSink : public Sink {
public:
    void write(std::string_view line) override;
    std::vector<std::string> lines;
};

class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    void debug(std::string_view message) { log(Level::DEBUG, message); }
    void info(std::string_view message) { log(Level::INFO, message); }
    void warning(std::string_view message) { log(Level::WARNING, message); }
    void error(std::string_view message) { log(Level::ERROR, message); }
    void log(Level level, std::string_view message);
    // A record with an error attached: the message line is followed by lines
    // describing the error.
    void log_error(Level level, std::string_view message, std::exception_ptr error);

    // A threshold of its own; NOTSET defers to the root logger's.
    void set_level(Level level);
    Level level() const;
    void add_sink(std::shared_ptr<Sink> sink);
    void clear_sinks();
    bool has_sinks() const;
    std::vector<std::shared_ptr<Sink>> sinks() const;
    bool enabled_for(Level level) const;

private:
    void emit(Level level, std::string_view message, const std::string& error_text);
    std::string name_;
    Level level_ = Level::NOTSET;
    std::vector<std::shared_ptr<Sink>> sinks_;
};

// The root logger is named "root"; other names give one logger each, made on
// first use and kept for the life of the process.
Logger& get_logger(std::string_view name = "root");
inline Logger& root() { return get_logger(); }

// Root threshold and sink, replacing what was there before.
void configure(Level level, std::shared_ptr<Sink> sink);

// The desktop configuration: the file at `path` from DEBUG up; if it cannot be
// opened, standard error from WARNING up, silently.
void configure_desktop(const std::string& path);
// The browser configuration: standard output from WARNING up.
void configure_browser();

// The description of an error for logs: "<type>: <message>".
std::string describe(std::exception_ptr error);
// The type name of an error, demangled ("std::runtime_error").
std::string type_name(const std::exception& error);
// Inside a handler: the demangled type name of the value being handled,
// whatever its type; the empty text where the platform cannot tell it.
std::string current_exception_type();

// Captures every record of every logger for one scope (tests).
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    const std::vector<std::string>& lines() const { return sink_->lines; }
    // Lines of one level, as "LEVEL:name:message".
    std::vector<std::string> at(Level level) const;
    bool contains(std::string_view fragment) const;
    std::size_t count(std::string_view fragment) const;
    void clear() { sink_->lines.clear(); }

private:
    std::shared_ptr<CaptureSink> sink_;
    std::vector<std::shared_ptr<Sink>> saved_sinks_;
    Level saved_level_;
};

}  // namespace quillbrook::logging
