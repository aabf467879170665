/*
 * Holds the platform-independent half of DynamicLibrary and the error record behind it. The
 * platform code reports a failed load or lookup through fail() and returns nothing; load() and
 * load_path() then turn that record into an exception. The record is kept per thread and success
 * does not clear it, so it is meaningful only right after a failure on the same thread.
 */
#include <stdexcept>

#include "platform/dynlib.h"
#include "platform/dynlib_state.h"

namespace quillbrook {

namespace {
thread_local unsigned long t_error = 0;
thread_local std::string t_text;

[[noreturn]] void throw_last(const char* fallback) {
    const std::string text = t_text.empty() ? std::string(fallback) : t_text;
    // For example, code 126 with the text "x" gives the message "x (error 126)".
    throw DynamicLibraryError(text + " (error " + std::to_string(t_error) + ")", t_error);
}
}  // namespace

namespace dynlib_detail {

void fail(unsigned long code, std::string text) {
    t_error = code;
    t_text = std::move(text);
}

void check_no_nul(std::string_view s, const char* what) {
    if (s.find('\0') != std::string_view::npos) {
        throw std::invalid_argument(std::string(what) + " holds a NUL character");
    }
}

}  // namespace dynlib_detail

DynamicLibrary DynamicLibrary::load(std::string_view name) {
    if (auto lib = try_load(name)) return *lib;
    throw_last("cannot load library");
}

DynamicLibrary DynamicLibrary::load_path(std::string_view path) {
    if (auto lib = try_load_path(path)) return *lib;
    throw_last("cannot load library");
}

unsigned long DynamicLibrary::last_error() noexcept {
    return t_error;
}

std::string DynamicLibrary::last_error_text() {
    return t_text;
}

bool DynamicLibrary::loaded() const noexcept {
    // Copies share one Handle, so unload() through one of them makes this false for the others
    // too; a default-constructed object has no Handle at all.
    return handle_ && handle_->native != nullptr;
}

const std::string& DynamicLibrary::path() const noexcept {
    // Static, so the returned reference outlives the call.
    static const std::string kNone;
    return handle_ ? handle_->path : kNone;
}

void* DynamicLibrary::symbol(std::string_view name) const {
    // Must come first: find_export uses handle_ without checking it.
    if (!loaded()) {
        dynlib_detail::fail(dynlib_error::kProcNotFound, "no library is loaded");
        return nullptr;
    }
    // As a C string the name would end at the NUL and could match a different, shorter export.
    if (name.find('\0') != std::string_view::npos) {
        dynlib_detail::fail(dynlib_error::kProcNotFound, "an export name holds a NUL character");
        return nullptr;
    }
    return find_export(std::string(name));
}

void DynamicLibrary::throw_missing(std::string_view name) const {
    throw MissingExport(std::string(name) + " not found in " + path(), dynlib_error::kProcNotFound);
}

}  // namespace quillbrook
