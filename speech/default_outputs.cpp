/*
 * Maps a short key to a newly built speech output that is given the caller's log adapter, and
 * offers the same function as a reusable factory object.
 */
#include "speech/default_outputs.h"

#include "speech/outputs/nvda_backend.h"
#include "speech/outputs/sapi_backend.h"
#include "speech/outputs/tolk_backend.h"
#include "speech/outputs/zdsr_backend.h"

namespace quillbrook {

std::unique_ptr<SpeechOutput> make_default_output(std::string_view key, const LogAdapter& log) {
    if (key == "tolk") return std::make_unique<TolkBackend>(log);
    if (key == "nvda") return std::make_unique<NvdaBackend>(log);
    if (key == "zdsr") return std::make_unique<ZdsrBackend>(log);
    if (key == "sapi") return std::make_unique<SapiBackend>(log);
    return nullptr;
}

const OutputFactory& default_output_factory() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const OutputFactory factory = make_default_output;
    return factory;
}

}  // namespace quillbrook
