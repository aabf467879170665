/*
 * Builds the text that failure reasons are made of, from a caught error or a directory list. The
 * pointer overload rethrows what it holds to learn its type, then hands standard errors to the
 * reference overload.
 */
#include "speech/outputs/failure.h"

#include "base/logging.h"

namespace quillbrook {

namespace {
constexpr const char* kUnformattable = "<异常>";
}

std::string _fmt_exc(const std::exception& e) noexcept {
    try {
        std::string text = logging::type_name(e);
        const char* message = e.what();
        // Appending a null pointer to a string is undefined, so null is tested before the first
        // character is read.
        if (message != nullptr && *message != '\0') {
            text += ": ";
            text += message;
        }
        return text;
    } catch (const std::exception&) {
        return kUnformattable;
    }
}

std::string _fmt_exc(const std::exception_ptr& e) noexcept {
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!e) return kUnformattable;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& error) {
        return _fmt_exc(error);
    } catch (...) {
        // A value that is no standard error has a type but no message.
        try {
            std::string type = logging::current_exception_type();
            return type.empty() ? std::string(kUnformattable) : type;
        } catch (const std::exception&) {
            return kUnformattable;
        }
    }
}

std::string _fmt_dirs(const std::vector<std::string>& dirs) noexcept {
    if (dirs.empty()) return "（无）";
    try {
        std::string text = dirs.front();
        // Starts at 1 because the first entry is already in text: "a", "b" gives "a、b".
        for (std::size_t i = 1; i < dirs.size(); ++i) {
            text += "、";
            text += dirs[i];
        }
        return text;
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace quillbrook
