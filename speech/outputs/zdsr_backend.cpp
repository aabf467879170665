/*
 * Finds the ZDSR library, binds its four exports and speaks through them. A probe goes through
 * three gates in order: load, handshake, then a fresh state query. Speaking passes the last two
 * but never loads anything, so a probe must have succeeded in loading first. The library path,
 * handle and bound functions are set together by a load and cleared together by shutdown. Each
 * gate has its own deadline on the monotonic clock, and an unusable state withdraws the handshake,
 * so recovery starts with InitTTS again.
 */
#include "speech/outputs/zdsr_backend.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/message.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/registry.h"
#include "speech/outputs/dll_dirs.h"
#include "speech/outputs/failure.h"

namespace quillbrook {

namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kProductName = "争渡";

// An environment variable as the context reads it; unset, unreadable and
// empty are all the empty text.
std::string env_text(const SearchContext& ctx, const char* name) {
    // The empty text is also the fallback when the lookup raises, so callers need only one test
    // for a missing value.
    return _safe(
        [&] {
            std::optional<std::string> value;
            if (ctx.getenv) value = ctx.getenv(name);
            return value.value_or(std::string());
        },
        std::string());
}

// The path up to its last separator, without that separator.
std::string directory_part(const std::string& path) {
    const PathStyle style = SearchContext::process().style;
    // Windows accepts both separators, so the later of the two counts: "C:\zdsr\ZDSRAPI_x64.dll"
    // gives "C:\zdsr". Text without a separator gives the empty text.
    const std::size_t cut = path.find_last_of(style == PathStyle::Windows ? "\\/" : "/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Closes a key on every way out of a scope; an error of the close is ignored.
class OpenKey {
  public:
    // The reader is held by reference and must outlive this object.
    OpenKey(registry::Reader& reg, registry::Key key) : reg_(reg), key_(key) {}
    ~OpenKey() {
        // A destructor that let an exception out would end the process, so it stops here.
        try {
            reg_.close(key_);
        } catch (const std::exception&) {
        }
    }
    // A copy would close the same key a second time.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    registry::Key key() const { return key_; }

  private:
    registry::Reader& reg_;
    registry::Key key_;
};

// What a matching entry yields: product is true for a match on the Chinese name and false for one
// on "zdsr" alone, which decides the list the folder goes into.
struct Match {
    bool product = false;
    std::string dir;
};

// One uninstall entry: its install folder when its display name matches.
std::optional<Match> read_entry(registry::Reader& reg, registry::Key uninstall,
                                const std::string& name) {
    auto key = reg.open(uninstall, name, registry::kKeyRead);
    if (!key) return std::nullopt;
    // From here on the key is closed by this guard, whichever return or exception ends the
    // function.
    OpenKey entry(reg, *key);
    auto display = reg.value(entry.key(), "DisplayName");
    if (!display || !display->is_text() || display->data.empty()) return std::nullopt;
    Match match;
    match.product = display->data.find(kProductName) != std::string::npos;
    if (!match.product && text::ascii_lower(display->data).find("zdsr") == std::string::npos)
        return std::nullopt;
    auto location = reg.value(entry.key(), "InstallLocation");
    if (!location || !location->is_text()) return std::nullopt;
    std::string_view dir = text::trim(location->data);
    if (dir.empty()) return std::nullopt;
    // Keeps the text as it was before its backslashes are stripped, to restore a root. "D:\zdsr\"
    // becomes "D:\zdsr"; "C:\" is stripped to "C:", and since three characters were written, the
    // first three are taken back. A bare "C:" has only two and stays as it is.
    const std::string_view written = dir;
    while (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);
    // A drive's root keeps its backslash: "C:" alone would mean the current
    // directory of that drive.
    if (dir.size() == 2 && dir[1] == ':' && written.size() > 2) dir = written.substr(0, 3);
    match.dir = std::string(dir);
    return match;
}

}  // namespace

// ---- the bound exports ----

void ZdsrFunction::wrong_arguments() const {
    throw std::invalid_argument(name_ + " takes other arguments");
}

int ZdsrFunction::operator()(int channel, const std::optional<std::string>& channel_name,
                             int flag) const {
    // Yields null when this object wraps a different export; the call is then refused instead of
    // being made with the wrong signature.
    const auto* fn = std::get_if<InitFn>(&fn_);
    if (fn == nullptr) wrong_arguments();
    // An absent name becomes a null pointer, whereas an empty one would be passed as a pointer to
    // an empty string.
    if (!channel_name) return (*fn)(channel, nullptr, flag);
    const std::u16string wide = text::utf8_to_utf16_arg(*channel_name);
    return (*fn)(channel, wide.c_str(), flag);
}

int ZdsrFunction::operator()(std::string_view text, int flag) const {
    const auto* fn = std::get_if<SpeakFn>(&fn_);
    if (fn == nullptr) wrong_arguments();
    // The converted text lives in this local until the call returns, so the pointer is valid only
    // during the call.
    const std::u16string wide = text::utf8_to_utf16_arg(text);
    return (*fn)(wide.c_str(), flag);
}

int ZdsrFunction::operator()() const {
    if (const auto* fn = std::get_if<QueryFn>(&fn_)) return (*fn)();
    // StopSpeak shares the empty argument list with GetSpeakState, so the stored type decides
    // which is called; its 0 is a filler, not a status.
    if (const auto* fn = std::get_if<ActionFn>(&fn_)) {
        (*fn)();
        return 0;
    }
    wrong_arguments();
}

// ---- code tables ----

std::string _zdsr_describe_state(int st) {
    // Codes 3 and 4 are the ones _check_state() accepts as usable, so their texts appear in
    // describe(); the others end up in last_error_.
    switch (st) {
        case 1:
            return "版本不匹配（ZDSRAPI 与读屏对不上，多半是 dll 太旧）";
        case 2:
            return "争渡没有运行，或当前是公益档/未授权（GetSpeakState=2）";
        case 3:
            return "正在朗读（可用）";
        case 4:
            return "空闲（可用）";
        case 8:
            return "命令没有成功送达";
        case 9:
            return "独立通道尚未就绪";
        default:
            return fmt("GetSpeakState 返回未知值 %s", st);
    }
}

// Zero means success and is handled by speak() before it gets here.
std::string _zdsr_describe_speak(int rc) {
    switch (rc) {
        case 1:
            return "Speak 返回 1：版本不匹配";
        case 2:
            return "Speak 返回 2：争渡没有运行，或未授权";
        case 8:
            return "Speak 返回 8：命令没有成功送达";
        case 9:
            return "Speak 返回 9：独立通道尚未就绪";
        default:
            return fmt("Speak 返回未知值 %s", rc);
    }
}

// ---- the registry scan ----

std::vector<std::string> _zdsr_registry_install_dirs() {
    registry::Reader* reg = registry::reader();
    if (reg == nullptr) return {};
    return _zdsr_registry_install_dirs(*reg);
}

std::vector<std::string> _zdsr_registry_install_dirs(registry::Reader& reg) {
    std::vector<std::string> product;
    std::vector<std::string> loose;
    constexpr registry::Root kRoots[] = {registry::Root::local_machine,
                                         registry::Root::current_user};
    // Two roots with three views make six scans. View 0 is the process's default, which on 64-bit
    // Windows shows the same keys as one of the explicit views, so a folder can be collected more
    // than once; build_candidates() passes the list through _dedupe_dirs().
    constexpr std::uint32_t kViews[] = {0, registry::kWow64_64Key, registry::kWow64_32Key};
    for (registry::Root root : kRoots) {
        for (std::uint32_t view : kViews) {
            // An error during the enumeration ends this view only; folders already collected from
            // it are kept.
            try {
                auto key = reg.open(root, kUninstallKey, registry::kKeyRead | view);
                if (!key) continue;
                OpenKey uninstall(reg, *key);
                // The loop has no upper bound of its own: it ends when sub_key() has no name for
                // the index.
                for (std::uint32_t index = 0;; ++index) {
                    auto name = reg.sub_key(uninstall.key(), index);
                    if (!name) break;
                    std::optional<Match> match;
                    // This inner handler keeps one unreadable entry from ending the enumeration of
                    // the whole view.
                    try {
                        match = read_entry(reg, uninstall.key(), *name);
                    } catch (const std::exception&) {
                        // An entry that cannot be read counts as no match.
                    }
                    if (match) (match->product ? product : loose).push_back(std::move(match->dir));
                }
            } catch (const std::exception&) {
                // A view that cannot be read is passed over like one that cannot be opened.
            }
        }
    }
    // Folders matched by the Chinese name stay ahead of looser matches from every root and view,
    // so a loose match in the first root still comes after a product match in the last.
    product.insert(product.end(), std::make_move_iterator(loose.begin()),
                   std::make_move_iterator(loose.end()));
    return product;
}

// ---- binding ----

namespace {

// Looks an export up as a function pointer of type Fn; null when it is missing.
template <class Fn>
Fn lookup(const DynamicLibrary& lib, const char* name) {
    // The cast checks nothing: Fn must state the export's real signature.
    return reinterpret_cast<Fn>(lib.symbol(name));
}

// Raises when the library of a bound export has been freed since.
void check_loaded(const DynamicLibrary& lib, const char* name) {
    if (!lib.loaded())
        throw std::runtime_error(std::string(name) + ": the library is no longer loaded");
}

}  // namespace

// The map is filled only after all four lookups succeed, so a caller gets either a complete set or
// nothing. A library that is already unloaded also gives nothing.
std::optional<ZdsrFunctions> _zdsr_resolve(const std::string&, const DynamicLibrary& hmodule) {
    using InitTTS = int (*)(int, const char16_t*, int);
    using Speak = int (*)(const char16_t*, int);
    using GetSpeakState = int (*)();
    using StopSpeak = void (*)();
    if (!hmodule.loaded()) return std::nullopt;
    // In this order; the first missing export ends the binding.
    auto init = lookup<InitTTS>(hmodule, "InitTTS");
    if (init == nullptr) return std::nullopt;
    auto speak = lookup<Speak>(hmodule, "Speak");
    if (speak == nullptr) return std::nullopt;
    auto query = lookup<GetSpeakState>(hmodule, "GetSpeakState");
    if (query == nullptr) return std::nullopt;
    auto stop = lookup<StopSpeak>(hmodule, "StopSpeak");
    if (stop == nullptr) return std::nullopt;

    // Each function keeps a copy of the handle, which does not keep the
    // library loaded but tells whether it still is.
    const DynamicLibrary lib = hmodule;
    ZdsrFunctions fns;
    // Each lambda captures the handle and the pointer by value, so it stays usable after this
    // function returns, and it tests the handle before every call because the pointer dangles once
    // the library is freed.
    fns.emplace("InitTTS",
                ZdsrFunction::init("InitTTS", [lib, init](int t, const char16_t* n, int f) {
                    check_loaded(lib, "InitTTS");
                    return init(t, n, f);
                }));
    fns.emplace("Speak", ZdsrFunction::speak("Speak", [lib, speak](const char16_t* text, int f) {
                    check_loaded(lib, "Speak");
                    return speak(text, f);
                }));
    fns.emplace("GetSpeakState", ZdsrFunction::query("GetSpeakState", [lib, query] {
                    check_loaded(lib, "GetSpeakState");
                    return query();
                }));
    fns.emplace("StopSpeak", ZdsrFunction::action("StopSpeak", [lib, stop] {
                    check_loaded(lib, "StopSpeak");
                    stop();
                }));
    return fns;
}

// ---- the output ----

ZdsrBackend::ZdsrBackend(LogAdapter log) : SpeechOutput(std::move(log)) {}

ZdsrBackend::~ZdsrBackend() = default;

std::vector<std::string> ZdsrBackend::build_candidates() {
    return build_candidates(SearchContext::process());
}

std::vector<std::string> ZdsrBackend::build_candidates(const SearchContext& ctx) {
    // A value here replaces the whole search: neither the registry nor the program folders are
    // consulted.
    const std::string pinned = env_text(ctx, "A11Y_ZDSR_DIR");
    // Taken as written: no folder is tested or made absolute, and one
    // named twice is searched twice.
    if (!pinned.empty()) return split_dir_list(pinned);

    // The order is the search order, and the first folder with a complete library wins: registry
    // folders, then program folders, then the two folders from the context.
    DirEntries dirs;
    for (auto& dir : _zdsr_registry_install_dirs()) dirs.emplace_back(std::move(dir));
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles"}) {
        const std::string base = env_text(ctx, var);
        // Without a base the joined path would be relative to the current directory.
        if (base.empty()) continue;
        // A base of "C:\Program Files" leads to the folders "zdsr\zdsr" and "zdsr\zdcloud" below
        // it.
        const std::string product = join_path(ctx.style, base, "zdsr");
        dirs.emplace_back(join_path(ctx.style, product, "zdsr"));
        dirs.emplace_back(join_path(ctx.style, product, "zdcloud"));
    }
    dirs.push_back(_script_dir(ctx));
    dirs.push_back(_exe_dir(ctx));
    return _dedupe_dirs(ctx, dirs);
}

bool ZdsrBackend::_load_dll() {
    // The deadline is set before the scan, so a scan that finds nothing also counts. Storing
    // _candidates marks that a scan has taken place, which probe() checks.
    _next_rescan = clock::monotonic_seconds() + ZDSR_RESCAN;
    _candidates = build_candidates();

    const SearchContext& ctx = SearchContext::process();
    std::vector<std::string> attempts;
    for (const auto& dir : *_candidates) {
        const std::string path = join_path(ctx.style, dir, dll_name());
        // A folder without the library is no attempt, so the final message lists the failed
        // attempts if there were any and otherwise the folders searched.
        if (!_exists(ctx, path)) continue;
        std::optional<DynamicLibrary> module;
        try {
            module = DynamicLibrary::try_load_path(path);
        } catch (const std::exception& e) {
            attempts.push_back(fmt("%s(加载异常 %s)", path, _fmt_exc(e)));
            continue;
        }
        if (!module) {
            attempts.push_back(fmt("%s(LoadLibrary 失败 %s)", path, DynamicLibrary::last_error()));
            continue;
        }
        auto fns = _zdsr_resolve(path, *module);
        if (!fns) {
            attempts.push_back(fmt("%s(缺导出)", path));
            module->unload();  // an incomplete library is not kept
            continue;
        }
        // The state is committed only now, with the library loaded and fully bound. A new library
        // has had no handshake, so the flags and deadlines of an earlier one are cleared with it.
        _handle = std::move(module);
        _lib = path;
        _fns = std::move(fns);
        loaded_from = path;
        state = -1;
        _init_done = false;
        _init_ok = false;
        _next_init = 0.0;
        _next_state = 0.0;
        last_error_.clear();
        _log.info(fmt("争渡 ZDSRAPI 已加载: %s", path));
        return true;
    }
    last_error_ = fmt("没有找到可用的 %s（找过：%s）", dll_name(),
                      text::join(attempts.empty() ? *_candidates : attempts, "；"));
    return false;
}

const ZdsrFunction& ZdsrBackend::_fn(const char* name) const {
    if (!_fns) throw std::runtime_error("no library is bound");
    auto it = _fns->find(name);
    if (it == _fns->end()) throw std::runtime_error(std::string(name) + " is not bound");
    return it->second;
}

// Success is remembered until _check_state() or a new load withdraws it. After a failure, calls
// before the deadline return false without touching the library and leave last_error_ alone: a
// failure at 100 s blocks a call at 103 s, and one at 105 s tries again.
bool ZdsrBackend::_handshake() {
    if (_init_done && _init_ok) return true;
    const double now = clock::monotonic_seconds();
    if (_init_done && now < _next_init) return false;
    // Both are set before the call, so an attempt that raises is also followed by the full pause.
    _init_done = true;
    _next_init = now + ZDSR_INIT_RETRY;
    int rc = 0;
    try {
        // Channel 0 is the screen reader's own; no channel name; a key press
        // must not cut off the line being read, so no key-down interrupt.
        rc = _fn("InitTTS")(0, std::nullopt, 0);
    } catch (const std::exception& e) {
        last_error_ = fmt("InitTTS 异常: %s", _fmt_exc(e));
        return false;
    }
    if (rc == 0) {
        _init_ok = true;
        last_error_.clear();
        return true;
    }
    last_error_ = fmt("InitTTS 返回 %s%s", rc, rc == 1 ? "（版本不匹配）" : "");
    return false;
}

bool ZdsrBackend::_check_state(bool force) {
    const double now = clock::monotonic_seconds();
    // Within the cache time the previous verdict is returned, whether good or bad. A query at 100
    // s serves unforced calls until 105 s.
    if (!force && now < _next_state) return available;
    _next_state = now + ZDSR_STATE_CACHE;
    int st = 0;
    try {
        st = _fn("GetSpeakState")();
    } catch (const std::exception& e) {
        last_error_ = fmt("GetSpeakState 异常: %s", _fmt_exc(e));
        // A query that raises makes the voice unavailable but leaves the handshake and the last
        // state code untouched.
        available = false;
        return false;
    }
    state = st;
    available = st == 3 || st == 4;
    if (available) {
        last_error_.clear();
        return true;
    }
    last_error_ = _zdsr_describe_state(st);
    // Done but not successful is the combination that makes _handshake() wait for its deadline and
    // then call InitTTS again. After state 2 at 100 s, a speak at 102 s stops at the handshake;
    // one after 105 s repeats it. The cached state has expired by then too, so it is queried
    // afresh.
    _init_done = true;
    _init_ok = false;
    _next_init = clock::monotonic_seconds() + ZDSR_INIT_RETRY;
    return false;
}

ProbeResult ZdsrBackend::probe(const std::vector<std::string>&) {
    const double now = clock::monotonic_seconds();
    if (!_lib) {
        // The first probe always scans. Later ones without a library repeat the last error until
        // the 20 seconds are over, sparing the registry and the disk.
        if (_candidates && now < _next_rescan)
            return {false, last_error_.empty() ? "争渡 DLL 未加载（等待重扫）" : last_error_};
        if (!_load_dll()) return {false, last_error_};
    }
    if (!_handshake()) return {false, last_error_};
    // Forced, so that a probe reports the present state and not a cached one.
    if (!_check_state(true)) return {false, last_error_};
    ok_ = true;
    return {true, ""};
}

bool ZdsrBackend::speak(const std::string& text, bool interrupt) {
    if (!_lib || !_fns) {
        last_error_ = "争渡 DLL 未加载";
        return false;
    }
    if (!_handshake()) return false;
    // The cached answer is enough here, which spares a GetSpeakState call for each text.
    if (!_check_state(false)) return false;
    int rc = 0;
    try {
        rc = _fn("Speak")(text, interrupt ? 1 : 0);
    } catch (const std::exception& e) {
        last_error_ = fmt("争渡 Speak 异常: %s", _fmt_exc(e));
        return false;
    }
    if (rc == 0) return true;
    // A refused text casts doubt on the cached state, so it is queried at once; an unusable answer
    // also withdraws the handshake. This has to precede the next line, because it writes
    // last_error_ itself and the Speak code is the message to keep.
    _check_state(true);
    last_error_ = _zdsr_describe_speak(rc);
    return false;
}

void ZdsrBackend::stop() {
    if (!_fns) return;
    try {
        // Looks in the map directly instead of through _fn(), so a missing entry is no error.
        // Neither handshake nor state is checked before silencing.
        auto it = _fns->find("StopSpeak");
        if (it != _fns->end()) it->second();
    } catch (const std::exception&) {
    }
}

void ZdsrBackend::shutdown() {
    // The library is freed explicitly first; functions bound to it, including copies held
    // elsewhere, raise from then on instead of calling into freed code. The handshake flags are
    // left alone because the next load resets them.
    if (_handle) _handle->unload();
    _handle.reset();
    _lib.reset();
    _fns.reset();
    ok_ = false;
    available = false;
}

std::string ZdsrBackend::describe() const {
    if (!_lib) return unavailable_text();
    // A library that is loaded but cannot speak still shows its folder, which tells the reader
    // which installation was picked.
    if (!available) return fmt("%s（DLL=%s）", unavailable_text(), directory_part(loaded_from));
    return fmt("可用（%s，%s）", directory_part(loaded_from), _zdsr_describe_state(state));
}

}  // namespace quillbrook
