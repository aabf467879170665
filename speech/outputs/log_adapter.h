#pragma once
// Whatever log sink the speech layer is given, behind one object that never
// raises: a standard logger, a logger object with some of the known members,
// a plain callable, or nothing (silent).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quillbrook {

namespace logging {
class Logger;
}

using LogCallable = std::function<void(const std::string&)>;

// A logger object that offers some of these members; the absent ones are empty.
struct LogMembers {
    LogCallable info;
    LogCallable LogInfo;
    LogCallable warning;
    LogCallable warn;
    LogCallable LogWarning;
    LogCallable log;
};

class LogAdapter {
  public:
    // No sink: every message is dropped.
    LogAdapter() = default;
    // A standard logger: each call becomes one INFO or WARNING record of it.
    explicit LogAdapter(logging::Logger& logger);
    explicit LogAdapter(LogMembers members);
    // A sink that is itself callable and has no members.
    explicit LogAdapter(LogCallable callable);

    void info(const std::string& msg) const noexcept { _emit("info", msg); }
    void warning(const std::string& msg) const noexcept { _emit("warning", msg); }

    // The dispatch: the first member present for the level, else `log`, else
    // the sink itself. An error from the sink loses that one message.
    void _emit(std::string_view level, const std::string& msg) const noexcept;

    bool has_sink() const { return _log != nullptr; }

  private:
    struct Sink {
        LogMembers members;
        LogCallable call;
    };
    // Shared, so that copies held by every output write to the one sink.
    std::shared_ptr<const Sink> _log;
};

}  // namespace quillbrook
