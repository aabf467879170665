#include "speech/default_outputs.h"

namespace quillbrook {

std::unique_ptr<SpeechOutput> make_default_output(std::string_view, const LogAdapter&) {
    return nullptr;
}

const OutputFactory& default_output_factory() {
    static const OutputFactory factory = make_default_output;
    return factory;
}

}  // namespace quillbrook
