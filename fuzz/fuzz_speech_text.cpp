// Arbitrary bytes as a text to speak, through the Tolk and NVDA outputs over
// their fixture libraries, and through both UTF-16 conversions: nothing crashes,
// a text that is valid UTF-8 without a NUL is spoken, any other takes the error
// path with its reason, and valid text survives the round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "speech/outputs/nvda_backend.h"
#include "speech/outputs/tolk_backend.h"

using namespace quillbrook;

namespace {

TolkBackend& tolk() {
    static TolkBackend output{LogAdapter()};
    return output;
}

NvdaBackend& nvda() {
    static NvdaBackend output{LogAdapter()};
    return output;
}

const std::vector<std::string> kTolkDirs{QB_FIXTURE_DIR "/tolk"};
const std::vector<std::string> kNvdaDirs{QB_FIXTURE_DIR "/nvda"};

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!tolk().probe(kTolkDirs).ok || !nvda().probe(kNvdaDirs).ok) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool passable = !text::find_invalid_utf8(bytes) && bytes.find('\0') == std::string::npos;
    const bool interrupt = size > 0 && (data[0] & 1) != 0;

    if (tolk().speak(bytes, interrupt) != passable) std::abort();
    if (!passable && (tolk().ok() || !starts_with(tolk().last_error(), "Tolk_Output 异常: "))) {
        std::abort();
    }
    if (nvda().speak(bytes, interrupt) != passable) std::abort();
    if (!passable &&
        (nvda().ok() || !starts_with(nvda().last_error(), "nvdaController_speakText 异常: "))) {
        std::abort();
    }
    if (!tolk().ok() && !tolk().probe(kTolkDirs).ok) std::abort();
    if (!nvda().ok() && !nvda().probe(kNvdaDirs).ok) std::abort();

    if (!text::find_invalid_utf8(bytes)) {
        if (text::utf16_to_utf8(text::utf8_to_utf16(bytes)) != bytes) std::abort();
    }
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    const std::string lenient = text::utf16_to_utf8_lenient(units);
    if (text::find_invalid_utf8(lenient)) std::abort();
    return 0;
}
