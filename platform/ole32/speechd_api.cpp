/*
 * Loads the speech-dispatcher client library on demand and gathers its functions in one table that
 * all callers share. The first success is kept in a static and returned from then on, while a
 * failure leaves it null and sets a reason. One lock covers the whole attempt, so threads racing
 * on the first call cannot load it twice.
 */
#include "platform/ole32/speechd_api.h"

#include <dlfcn.h>

#include <mutex>

namespace quillbrook::ole32 {

namespace {

constexpr const char* kLibrary = "libspeechd.so.2";

// The type comes from the field being filled, so nothing checks that `name` is the matching
// function.
template <class Fn>
bool bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return fn != nullptr;
}

}  // namespace

const SpeechdApi* speechd_api(com::HRESULT& why) noexcept {
    static std::mutex mutex;
    // Never freed: the library stays loaded, and a voice may still be in use
    // on a thread that outlives the process's exit handlers.
    static const SpeechdApi* loaded = nullptr;

    std::lock_guard lock(mutex);
    if (loaded != nullptr) return loaded;
    // RTLD_NOW makes unresolved functions fail here, where it can be reported, instead of at their
    // first call.
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        why = com::kModuleNotFound;
        return nullptr;
    }
    SpeechdApi api{};
    // Stops at the first missing symbol; an incomplete table is never stored in `loaded`.
    const bool complete =
        bind(library, "spd_open2", api.open2) && bind(library, "spd_close", api.close) &&
        bind(library, "spd_say", api.say) && bind(library, "spd_cancel", api.cancel) &&
        bind(library, "spd_set_voice_rate", api.set_voice_rate) &&
        bind(library, "spd_get_voice_rate", api.get_voice_rate) &&
        bind(library, "spd_set_volume", api.set_volume) &&
        bind(library, "spd_get_volume", api.get_volume) &&
        bind(library, "spd_set_language", api.set_language) &&
        bind(library, "spd_set_synthesis_voice", api.set_synthesis_voice) &&
        bind(library, "spd_get_output_module", api.get_output_module);
    if (!complete) {
        ::dlclose(library);
        why = com::kProcNotFound;
        return nullptr;
    }
    loaded = new (std::nothrow) SpeechdApi(api);
    if (loaded == nullptr) why = com::kOutOfMemory;
    return loaded;
}

}  // namespace quillbrook::ole32
