#pragma once
// The part of COM that the SAPI voice output speaks to ole32.dll and to the
// voice: the GUID record, the three entry points, the voice's methods as it
// calls them through the interface table, and the results our own stand-ins
// answer with. Written from what the output calls; no platform header is used,
// so the output is built the same way on every system.
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define QB_COM_CALL __stdcall
#else
#define QB_COM_CALL
#endif

namespace quillbrook::com {

using HRESULT = std::int32_t;

// The Windows GUID record, 16 bytes, fields in this order.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

inline bool same_guid(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}

// The identifiers our stand-ins answer to, as the bytes a caller must pass.
inline constexpr GUID kClsidSpVoice = {
    0x96749377, 0x3391, 0x11D2, {0x9E, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96}};
inline constexpr GUID kIidISpVoice = {
    0x6C44DF74, 0x72B9, 0x4992, {0xA1, 0xEC, 0xEF, 0x99, 0x6E, 0x04, 0x22, 0xD4}};
inline constexpr GUID kIidIUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ole32.dll's entry points.
using CoInitializeExFn = HRESULT(QB_COM_CALL*)(void* reserved, std::uint32_t flags);
using CoCreateInstanceFn = HRESULT(QB_COM_CALL*)(const GUID* clsid, void* outer,
                                                 std::uint32_t context, const GUID* iid,
                                                 void** object);
using CoUninitializeFn = void(QB_COM_CALL*)();

// Methods of ISpVoice, each taking the interface pointer first.
using QueryInterfaceFn = HRESULT(QB_COM_CALL*)(void* self, const GUID* iid, void** object);
using AddRefFn = std::uint32_t(QB_COM_CALL*)(void* self);
using ReleaseFn = std::uint32_t(QB_COM_CALL*)(void* self);
using SpeakFn = HRESULT(QB_COM_CALL*)(void* self, const char16_t* text, std::uint32_t flags,
                                      std::uint32_t* stream_number);
using SetRateFn = HRESULT(QB_COM_CALL*)(void* self, std::int32_t rate);
using GetRateFn = HRESULT(QB_COM_CALL*)(void* self, std::int32_t* rate);
using SetVolumeFn = HRESULT(QB_COM_CALL*)(void* self, std::uint16_t volume);
using GetVolumeFn = HRESULT(QB_COM_CALL*)(void* self, std::uint16_t* volume);

// Where ISpVoice keeps the methods our stand-ins implement, in a table of
// kVoiceSlots entries (the rest answer kNotImplemented).
namespace slot {
inline constexpr int kQueryInterface = 0;
inline constexpr int kAddRef = 1;
inline constexpr int kRelease = 2;
inline constexpr int kSpeak = 20;
inline constexpr int kSetRate = 28;
inline constexpr int kGetRate = 29;
inline constexpr int kSetVolume = 30;
inline constexpr int kGetVolume = 31;
}  // namespace slot
inline constexpr int kVoiceSlots = 38;

// The method at a slot of an interface's table: the first pointer-sized word of
// the object is the table's address.
template <class Fn>
Fn method(void* object, int slot) {
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

// Results, as the 32-bit values the Windows headers give them.
constexpr HRESULT result(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}
// A Windows error number as a result (HRESULT_FROM_WIN32).
constexpr HRESULT from_win32(std::uint32_t code) {
    return result(0x80070000u | (code & 0xFFFFu));
}

inline constexpr HRESULT kOk = 0;
inline constexpr HRESULT kFalse = 1;
inline constexpr HRESULT kNotImplemented = result(0x80004001);
inline constexpr HRESULT kNoInterface = result(0x80004002);
inline constexpr HRESULT kBadPointer = result(0x80004003);
inline constexpr HRESULT kFail = result(0x80004005);
inline constexpr HRESULT kInvalidArg = result(0x80070057);
inline constexpr HRESULT kOutOfMemory = result(0x8007000E);
inline constexpr HRESULT kClassNotRegistered = result(0x80040154);
inline constexpr HRESULT kNoAggregation = result(0x80040110);
inline constexpr HRESULT kNotInitialized = result(0x800401F0);
inline constexpr HRESULT kChangedMode = result(0x80010106);
inline constexpr HRESULT kWrongThread = result(0x8001010E);
// The speech service behind the voice: it cannot be reached or started, its
// address cannot be worked out from the environment, it does not answer in
// time, it closed the connection, or it answered something that is not its
// protocol.
inline constexpr HRESULT kConnectionRefused = from_win32(1225);
inline constexpr HRESULT kBadEnvironment = from_win32(10);
inline constexpr HRESULT kTimeout = from_win32(1460);
inline constexpr HRESULT kConnectionAborted = from_win32(1236);
inline constexpr HRESULT kInvalidData = from_win32(13);

// Flags of CoInitializeEx, CoCreateInstance and Speak that the stand-ins read.
inline constexpr std::uint32_t kApartmentThreaded = 2;
inline constexpr std::uint32_t kInprocServer = 1;
inline constexpr std::uint32_t kSpeakAsync = 1;
inline constexpr std::uint32_t kSpeakPurgeBeforeSpeak = 2;

}  // namespace quillbrook::com
