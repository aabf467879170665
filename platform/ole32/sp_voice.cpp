/*
 * Presents a speech-dispatcher connection to COM callers as a voice object with a hand-built
 * method table. create_voice loads the client library, opens the connection, picks a voice and
 * returns an object holding one reference; release closes the connection and deletes the object
 * when the last reference goes. Rate and volume are converted for the service on the way in and
 * kept in SAPI units, so the getters answer without asking it. Methods that use the object first
 * check that they run on the thread that created it.
 */
#include "platform/ole32/sp_voice.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "base/text.h"
#include "platform/ole32/speechd_api.h"
#include "platform/ole32/voice_settings.h"

namespace quillbrook::ole32 {

namespace {

using com::HRESULT;

constexpr const char* kClientName = "quillbrook";
constexpr const char* kConnectionName = "sapi";
// Speak flags besides asynchronous and purge that still mean plain text.
constexpr std::uint32_t kSpeakIsNotXml = 16;
constexpr std::uint32_t kSpeakFlagsKnown =
    com::kSpeakAsync | com::kSpeakPurgeBeforeSpeak | kSpeakIsNotXml;

// create_voice fills this with a positional initialiser, so adding or reordering members means
// changing that line too. The object owns `connection` until release closes it; `api` is borrowed
// from the process-wide table and is not freed here.
struct Voice {
    const void* const* table;  // first, as every COM object's
    // Starts at one, for the caller of create_voice. Atomic because add_ref and release read it on
    // other threads too, where they report the count without changing it.
    std::atomic<std::uint32_t> references{1};
    std::thread::id apartment;
    const SpeechdApi* api;
    SPDConnection* connection;
    std::int32_t rate;
    std::uint16_t volume;
};

Voice* voice_of(void* self) {
    return static_cast<Voice*>(self);
}
bool on_apartment(const Voice* voice) {
    return std::this_thread::get_id() == voice->apartment;
}

HRESULT QB_COM_CALL query_interface(void* self, const com::GUID* iid, void** object) {
    if (object == nullptr) return com::kBadPointer;
    *object = nullptr;
    if (iid == nullptr) return com::kBadPointer;
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    // Both interfaces are served by the same object and table, so either request gets the same
    // pointer back, with one more reference to release.
    if (!com::same_guid(*iid, com::kIidISpVoice) && !com::same_guid(*iid, com::kIidIUnknown)) {
        return com::kNoInterface;
    }
    ++voice->references;
    *object = self;
    return com::kOk;
}

std::uint32_t QB_COM_CALL add_ref(void* self) {
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return voice->references.load();
    return ++voice->references;
}

std::uint32_t QB_COM_CALL release(void* self) {
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return voice->references.load();
    // Kept in a local because `voice` may already be deleted when the count is returned.
    const std::uint32_t left = --voice->references;
    if (left == 0) {
        voice->api->close(voice->connection);
        delete voice;
    }
    return left;
}

// SAPI would wait for the text to be spoken when the asynchronous flag is
// missing; speech-dispatcher only queues it, so every speak returns at once.
HRESULT QB_COM_CALL speak(void* self, const char16_t* text, std::uint32_t flags,
                          std::uint32_t* stream_number) {
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    // Checked before anything is converted or cancelled, so a call with an unknown flag leaves
    // current speech alone.
    if ((flags & ~kSpeakFlagsKnown) != 0) return com::kInvalidArg;
    if (stream_number != nullptr) *stream_number = 0;
    std::string utf8;
    if (text != nullptr) {
        try {
            utf8 = text::utf16_to_utf8(std::u16string_view(text));
        } catch (const std::bad_alloc&) {
            return com::kOutOfMemory;
        } catch (const std::exception&) {
            return com::kInvalidArg;  // an unpaired surrogate
        }
    }
    // The purge follows the conversion, so text that fails to convert does not cut off current
    // speech. It precedes the empty check, so null or empty text with the purge flag simply stops
    // the voice.
    if ((flags & com::kSpeakPurgeBeforeSpeak) != 0) voice->api->cancel(voice->connection);
    if (utf8.empty()) return com::kOk;
    // Messages queue in order behind one another; a text message would drop
    // the text messages still waiting whenever a new one arrives.
    const int message = voice->api->say(voice->connection, SPD_MESSAGE, utf8.c_str());
    // On failure *stream_number keeps the zero set above; on success the service's message number
    // serves as the stream number.
    if (message < 0) return com::kFail;
    if (stream_number != nullptr) *stream_number = static_cast<std::uint32_t>(message);
    return com::kOk;
}

HRESULT QB_COM_CALL set_rate(void* self, std::int32_t rate) {
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    if (rate < kMinRate || rate > kMaxRate) return com::kInvalidArg;
    // The new rate is stored only once the service has taken it, so after a failure get_rate still
    // reports the previous one. A rate of 3 is sent as 30.
    if (voice->api->set_voice_rate(voice->connection, speechd_rate(rate)) != 0) return com::kFail;
    voice->rate = rate;
    return com::kOk;
}

HRESULT QB_COM_CALL get_rate(void* self, std::int32_t* rate) {
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    if (rate == nullptr) return com::kBadPointer;
    *rate = voice->rate;
    return com::kOk;
}

HRESULT QB_COM_CALL set_volume(void* self, std::uint16_t volume) {
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    if (volume > kMaxVolume) return com::kInvalidArg;
    // Same order as in set_rate. A volume of 75 is sent as 50, while get_volume keeps reporting
    // 75.
    if (voice->api->set_volume(voice->connection, speechd_volume(volume)) != 0) return com::kFail;
    voice->volume = volume;
    return com::kOk;
}

HRESULT QB_COM_CALL get_volume(void* self, std::uint16_t* volume) {
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    if (volume == nullptr) return com::kBadPointer;
    *volume = voice->volume;
    return com::kOk;
}

// Answers for the slots that voice_table does not assign, so calling one returns an error code
// instead of jumping through a null pointer.
HRESULT QB_COM_CALL not_implemented(void*) {
    return com::kNotImplemented;
}

// Erases the signature so that different methods fit in one array. The compiler then no longer
// checks that a function suits its slot.
template <class Fn>
void* entry(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

const void* const* voice_table() {
    static const std::array<void*, com::kVoiceSlots> table = [] {
        std::array<void*, com::kVoiceSlots> slots{};
        // Has to come before the assignments, which replace the stub in the supported slots.
        slots.fill(entry(&not_implemented));
        slots[com::slot::kQueryInterface] = entry(&query_interface);
        slots[com::slot::kAddRef] = entry(&add_ref);
        slots[com::slot::kRelease] = entry(&release);
        slots[com::slot::kSpeak] = entry(&speak);
        slots[com::slot::kSetRate] = entry(&set_rate);
        slots[com::slot::kGetRate] = entry(&get_rate);
        slots[com::slot::kSetVolume] = entry(&set_volume);
        slots[com::slot::kGetVolume] = entry(&get_volume);
        return slots;
    }();
    return const_cast<const void* const*>(table.data());
}

// Chinese for every text, read as Mandarin where the service has such a voice.
void choose_voice(const SpeechdApi& api, SPDConnection* connection) {
    api.set_language(connection, kLanguage);
    char* module = api.get_output_module(connection);
    const std::optional<std::string> voice = mandarin_voice(module != nullptr ? module : "");
    // The lookup result holds its own string, not a view of the module name, so the name can be
    // freed before the result is used.
    std::free(module);
    if (voice) api.set_synthesis_voice(connection, voice->c_str());
}

}  // namespace

HRESULT create_voice(void** object) noexcept {
    // speechd_api sets this on each path where it returns null.
    HRESULT why = com::kFail;
    const SpeechdApi* api = speechd_api(why);
    if (api == nullptr) return why;

    char* error = nullptr;
    SPDConnection* connection =
        api->open2(kClientName, kConnectionName, nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    std::free(error);
    if (connection == nullptr) return com::kConnectionRefused;

    // An exception leaving this noexcept function would end the process, so it is caught here and
    // the connection closed first. Results of the library calls in choose_voice are not checked,
    // so a refused language or voice does not stop creation.
    try {
        choose_voice(*api, connection);
    } catch (const std::exception&) {
        api->close(connection);
        return com::kOutOfMemory;
    }
    // The rate and volume given here are only placeholders, replaced below before the caller gets
    // the object.
    auto* voice = new (std::nothrow)
        Voice{voice_table(), {1}, std::this_thread::get_id(), api, connection, 0, kMaxVolume};
    if (voice == nullptr) {
        api->close(connection);
        return com::kOutOfMemory;
    }
    // The player's own defaults of the service are the voice's starting values.
    voice->rate = sapi_rate(api->get_voice_rate(connection));
    voice->volume = sapi_volume(api->get_volume(connection));
    *object = voice;
    return com::kOk;
}

}  // namespace quillbrook::ole32
