#pragma once
// The real screen-reader outputs, as the speech facade builds them when it is
// given no factory of its own.
#include <memory>
#include <string_view>

#include "speech/speech_backend.h"

namespace quillbrook {

// The output built for key with the shared log adapter, or nullptr for a key
// this build has no output for.
std::unique_ptr<SpeechOutput> make_default_output(std::string_view key, const LogAdapter& log);

// make_default_output as a factory.
const OutputFactory& default_output_factory();

}  // namespace quillbrook
