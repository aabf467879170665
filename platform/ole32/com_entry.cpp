// ole32.dll for Linux: the three COM entry points that the SAPI voice output
// calls, with per-thread apartments, creating our SpVoice (sp_voice.h), and
// the reason of the latest failure.
#include "platform/com.h"
#include "platform/ole32/sp_voice.h"

namespace {

using quillbrook::com::HRESULT;
namespace com = quillbrook::com;

// COINIT_MULTITHREADED is 0; any other model bit set means a single-threaded
// apartment, the only difference our voice cares about.
struct Apartment {
    int depth = 0;
    bool single_threaded = false;
};
thread_local Apartment t_apartment;

}  // namespace

extern "C" {

HRESULT QB_COM_CALL CoInitializeEx(void* reserved, std::uint32_t flags) {
    if (reserved != nullptr) return com::kInvalidArg;
    const bool single_threaded = (flags & com::kApartmentThreaded) != 0;
    if (t_apartment.depth > 0 && t_apartment.single_threaded != single_threaded) {
        return com::kChangedMode;
    }
    t_apartment.single_threaded = single_threaded;
    return ++t_apartment.depth == 1 ? com::kOk : com::kFalse;
}

void QB_COM_CALL CoUninitialize() {
    if (t_apartment.depth > 0) --t_apartment.depth;
}

HRESULT QB_COM_CALL CoCreateInstance(const com::GUID* clsid, void* outer, std::uint32_t context,
                                     const com::GUID* iid, void** object) {
    quillbrook::ole32::forget_last_error();
    if (object == nullptr) return com::kBadPointer;
    *object = nullptr;
    if (clsid == nullptr || iid == nullptr) return com::kInvalidArg;
    if (t_apartment.depth == 0) return com::kNotInitialized;
    if (!com::same_guid(*clsid, com::kClsidSpVoice) || (context & com::kInprocServer) == 0) {
        return com::kClassNotRegistered;
    }
    if (outer != nullptr) return com::kNoAggregation;
    if (!com::same_guid(*iid, com::kIidISpVoice) && !com::same_guid(*iid, com::kIidIUnknown)) {
        return com::kNoInterface;
    }
    return quillbrook::ole32::create_voice(object);
}

// Not COM's: why the calling thread's latest failed call failed, in words
// (UTF-8, empty when it succeeded), so that the output can say what became of
// the speech service behind a bare result.
const char* QB_COM_CALL QbVoiceLastError() {
    return quillbrook::ole32::last_error_text();
}

}  // extern "C"
