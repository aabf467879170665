/*
 * Passes each message to at most one callable of the sink. The constructors that receive a sink
 * pack it into one constant Sink, and _emit picks the callable afresh for every message.
 */
#include "speech/outputs/log_adapter.h"

#include <array>
#include <exception>

#include "base/logging.h"

namespace quillbrook {

LogAdapter::LogAdapter(logging::Logger& logger) {
    LogMembers m;
    // The lambdas keep a reference, so the logger must outlive this adapter and all its copies.
    m.info = [&logger](const std::string& msg) { logger.info(msg); };
    m.warning = [&logger](const std::string& msg) { logger.warning(msg); };
    _log = std::make_shared<const Sink>(Sink{std::move(m), {}});
}

LogAdapter::LogAdapter(LogMembers members)
    : _log(std::make_shared<const Sink>(Sink{std::move(members), {}})) {}

LogAdapter::LogAdapter(LogCallable callable) {
    // An empty callable leaves _log null, so has_sink() stays false.
    if (callable) _log = std::make_shared<const Sink>(Sink{{}, std::move(callable)});
}

void LogAdapter::_emit(std::string_view level, const std::string& msg) const noexcept {
    if (!_log) return;
    const LogMembers& m = _log->members;
    try {
        const std::array<const LogCallable*, 3> warning_names{&m.warning, &m.warn, &m.LogWarning};
        // The nullptr pads the list to three, because both arms of the conditional below need the
        // same array type.
        const std::array<const LogCallable*, 3> info_names{&m.info, &m.LogInfo, nullptr};
        for (const LogCallable* member : level == "warning" ? warning_names : info_names) {
            if (member != nullptr && *member) {
                (*member)(msg);
                return;
            }
        }
        if (m.log) {
            m.log(msg);
        } else if (_log->call) {
            _log->call(msg);
        }
    } catch (const std::exception&) {
        // A failing sink loses this message; logging must never stop speech.
    }
}

}  // namespace quillbrook
