#pragma once
// The failure functions of the speech layer: every speech failure becomes a
// value (a default, a reason text), so none reaches the main loop.
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/exit_request.h"

namespace quillbrook {

// Calls fn and returns its result, or nothing when it fails with any error.
// The exit request is no error and passes through.
template <class F>
auto _safe(F&& fn) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        try {
            fn();
        } catch (const ExitRequest&) {
            throw;
        } catch (...) {
        }
    } else {
        try {
            return std::optional<R>(fn());
        } catch (const ExitRequest&) {
            throw;
        } catch (...) {
            return std::optional<R>();
        }
    }
}

// Calls fn and returns its result, or `fallback` when it fails with any error.
template <class F, class T>
T _safe(F&& fn, T fallback) {
    try {
        return fn();
    } catch (const ExitRequest&) {
        throw;
    } catch (...) {
        return fallback;
    }
}

// "<type>: <message>", the type alone when the message is empty, "<异常>"
// when the text cannot be produced.
std::string _fmt_exc(const std::exception& e) noexcept;
// The same for an error caught as a pointer; a thrown value that is not a
// standard exception has no message and gives its type name alone ("<异常>"
// where the platform cannot tell the type).
std::string _fmt_exc(const std::exception_ptr& e) noexcept;

// The entries joined by "、", or "（无）" for an empty list.
std::string _fmt_dirs(const std::vector<std::string>& dirs) noexcept;

}  // namespace quillbrook
