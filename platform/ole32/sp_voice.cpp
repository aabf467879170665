#include "platform/ole32/sp_voice.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/ole32/speechd_address.h"
#include "platform/ole32/ssip_connection.h"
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

// The voice's link to the service: a connection while it works, none after
// the service closed it or stopped answering, and then a new one at the next
// call. A call that finds the connection broken fails; the one after it
// connects again (the service starts on demand).
struct Voice {
    const void* const* table;  // first, as every COM object's
    std::atomic<std::uint32_t> references{1};
    std::thread::id apartment;
    SsipConnection connection;
    std::int32_t rate = 0;
    std::uint16_t volume = kMaxVolume;
    // Set by the caller, so applied again on every new connection.
    bool rate_chosen = false;
    bool volume_chosen = false;
};

// The reason of the calling thread's latest failed call (QbVoiceLastError).
thread_local std::string t_last_error;

HRESULT succeeded() {
    t_last_error.clear();
    return com::kOk;
}

HRESULT failed(const SsipReply& reply) {
    t_last_error = reply.why;
    return reply.result;
}

std::string client_name() {
    const std::string user = current_user().name;
    return (user.empty() ? "unknown" : user) + ":" + kClientName + ":" + kConnectionName;
}

// A number the service gave in its reply's first data line.
std::optional<int> number_in(const SsipReply& reply) {
    if (reply.result != com::kOk || reply.data.empty()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(reply.data[0].c_str(), &end, 10);
    if (end == reply.data[0].c_str() || *end != '\0') return std::nullopt;
    return static_cast<int>(value);
}

// One of the service's settings for this client, or nothing when it gave
// none; `reply` takes the failure when the connection broke.
std::optional<int> read_setting(Voice& voice, const char* line, SsipReply& reply) {
    if (reply.result != com::kOk) return std::nullopt;
    SsipReply answer = voice.connection.command(line);
    if (!voice.connection.is_open()) {
        reply = answer;
        return std::nullopt;
    }
    return number_in(answer);
}

// Connects and sets the connection up for the game: messages that queue, the
// game's language and, where the service has one, a voice that reads it as
// Mandarin; the rate and volume the caller chose. A refusal of the language or
// the voice leaves the service's own choice; no answer, or a broken
// connection, fails the whole.
SsipReply connect_voice(Voice& voice) {
    const AddressResult where = speechd_address();
    if (!where.address) return {com::kBadEnvironment, where.why, {}};
    SsipReply reply = voice.connection.open(*where.address, client_name());
    if (reply.result != com::kOk) return reply;
    // A command whose reply left the connection broken ends the set-up.
    const auto broke = [&](const std::string& line) {
        reply = voice.connection.command(line);
        return !voice.connection.is_open();
    };
    // Messages queue in order behind one another; a text message would drop
    // the text messages still waiting whenever a new one arrives.
    if (broke("SET SELF PRIORITY MESSAGE")) return reply;
    if (broke("SET SELF LANGUAGE " + std::string(kLanguage))) return reply;
    if (broke("GET OUTPUT_MODULE")) return reply;
    const std::string module = reply.result == com::kOk && !reply.data.empty() ? reply.data[0] : "";
    std::vector<std::string> lines;
    if (const std::optional<std::string> name = mandarin_voice(module)) {
        lines.push_back("SET SELF SYNTHESIS_VOICE " + *name);
    }
    if (voice.rate_chosen) {
        lines.push_back("SET SELF RATE " + std::to_string(speechd_rate(voice.rate)));
    }
    if (voice.volume_chosen) {
        lines.push_back("SET SELF VOLUME " + std::to_string(speechd_volume(voice.volume)));
    }
    for (const std::string& line : lines) {
        if (broke(line)) return reply;
    }
    return {};
}

// A call's body, with what it raises (memory, most likely) as its result:
// nothing may leave a COM method.
template <class Body>
HRESULT guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        t_last_error.clear();
        return com::kOutOfMemory;
    } catch (const std::exception& e) {
        t_last_error = e.what();
        return com::kFail;
    }
}

// The connection for a call: the one there is, or a new one when the last was
// lost. A service that fails here fails the call.
SsipReply connected(Voice& voice) {
    if (voice.connection.is_open()) return {};
    return connect_voice(voice);
}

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
    const std::uint32_t left = --voice->references;
    if (left == 0) delete voice;
    return left;
}

// SAPI would wait for the text to be spoken when the asynchronous flag is
// missing; speech-dispatcher only queues it, so every speak returns at once.
HRESULT QB_COM_CALL speak(void* self, const char16_t* text, std::uint32_t flags,
                          std::uint32_t* stream_number) {
    t_last_error.clear();
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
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
    return guarded([&] {
        // A new connection has nothing of this client's to cancel.
        if ((flags & com::kSpeakPurgeBeforeSpeak) != 0 && voice->connection.is_open()) {
            const SsipReply cancelled = voice->connection.command("CANCEL SELF");
            if (cancelled.result != com::kOk) return failed(cancelled);
        }
        if (utf8.empty()) return succeeded();
        SsipReply reply = connected(*voice);
        if (reply.result == com::kOk) reply = voice->connection.speak(utf8);
        if (reply.result != com::kOk) return failed(reply);
        const std::optional<int> message = number_in(reply);
        if (stream_number != nullptr && message && *message > 0) {
            *stream_number = static_cast<std::uint32_t>(*message);
        }
        return succeeded();
    });
}

// Sends one setting ("RATE", "VOLUME") in speech-dispatcher's range.
HRESULT apply_setting(Voice& voice, const char* name, int value) {
    return guarded([&] {
        SsipReply reply = connected(voice);
        if (reply.result == com::kOk) {
            reply = voice.connection.command("SET SELF " + std::string(name) + " " +
                                             std::to_string(value));
        }
        return reply.result == com::kOk ? succeeded() : failed(reply);
    });
}

HRESULT QB_COM_CALL set_rate(void* self, std::int32_t rate) {
    t_last_error.clear();
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    if (rate < kMinRate || rate > kMaxRate) return com::kInvalidArg;
    const HRESULT result = apply_setting(*voice, "RATE", speechd_rate(rate));
    if (result != com::kOk) return result;
    voice->rate = rate;
    voice->rate_chosen = true;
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
    t_last_error.clear();
    Voice* voice = voice_of(self);
    if (!on_apartment(voice)) return com::kWrongThread;
    if (volume > kMaxVolume) return com::kInvalidArg;
    const HRESULT result = apply_setting(*voice, "VOLUME", speechd_volume(volume));
    if (result != com::kOk) return result;
    voice->volume = volume;
    voice->volume_chosen = true;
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

}  // namespace

const char* last_error_text() noexcept {
    return t_last_error.c_str();
}

void forget_last_error() noexcept {
    t_last_error.clear();
}

HRESULT create_voice(void** object) noexcept {
    return guarded([&] {
        auto voice = std::make_unique<Voice>();
        voice->table = voice_table();
        voice->apartment = std::this_thread::get_id();
        SsipReply reply = connect_voice(*voice);
        // The player's own defaults of the service are the voice's starting values.
        const std::optional<int> rate = read_setting(*voice, "GET RATE", reply);
        const std::optional<int> volume = read_setting(*voice, "GET VOLUME", reply);
        if (reply.result != com::kOk) return failed(reply);
        if (rate) voice->rate = sapi_rate(*rate);
        if (volume) voice->volume = sapi_volume(*volume);
        *object = voice.release();
        return succeeded();
    });
}

}  // namespace quillbrook::ole32
