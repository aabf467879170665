// The cost of speak() through the speech facade on the main thread, with a
// working output that takes every text at once (as the SAPI output does when
// it queues the text for its worker).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "speech/speech_backend.h"

namespace quillbrook {
namespace {

class AcceptingOutput : public SpeechOutput {
  public:
    using SpeechOutput::SpeechOutput;
    ProbeResult probe(const std::vector<std::string>&) override {
        ok_ = true;
        return {true, ""};
    }
    bool speak(const std::string& text, bool) override {
        taken += text.size();
        return true;
    }
    void stop() override {}
    void shutdown() override { ok_ = false; }
    std::string describe() const override { return "可用（基准）"; }
    std::size_t taken = 0;
};

std::unique_ptr<SpeechBackend> facade() {
    SpeechBackendOptions options;
    options.outputs = [](std::string_view key,
                         const LogAdapter& log) -> std::unique_ptr<SpeechOutput> {
        if (key != "sapi") return nullptr;
        return std::make_unique<AcceptingOutput>(log);
    };
    auto sb = std::make_unique<SpeechBackend>(std::move(options));
    sb->init();
    return sb;
}

std::string paragraph(std::size_t code_points) {
    const std::string sentence =
        "这是一段用于测试阻塞行为的中文文本，Quillbrook的无障碍语音后端必须保证主循环不被卡住。";
    std::string all;
    while (all.size() < code_points * 3) all += sentence;
    // Cut at a code-point boundary.
    std::size_t bytes = 0, count = 0;
    while (bytes < all.size() && count < code_points) {
        const unsigned char c = static_cast<unsigned char>(all[bytes]);
        bytes += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    return all.substr(0, bytes);
}

// One spoken cell description, as keyboard play produces on every move.
void BM_SpeakShortText(benchmark::State& state) {
    auto sb = facade();
    const std::string text = "第 2 行第 3 列，7。";
    for (auto _ : state) benchmark::DoNotOptimize(sb->speak(text));
}
BENCHMARK(BM_SpeakShortText);

// The self-test's 500-character paragraph.
void BM_SpeakParagraph(benchmark::State& state) {
    auto sb = facade();
    const std::string text = paragraph(500);
    for (auto _ : state) benchmark::DoNotOptimize(sb->speak(text));
}
BENCHMARK(BM_SpeakParagraph);

// The same text asked again inside a suppression window: not handed over.
void BM_SpeakSuppressedRepeat(benchmark::State& state) {
    auto sb = facade();
    const std::string text = paragraph(500);
    sb->speak(text, true, 1e9);
    for (auto _ : state) benchmark::DoNotOptimize(sb->speak(text, true, 1e9));
}
BENCHMARK(BM_SpeakSuppressedRepeat);

}  // namespace
}  // namespace quillbrook

BENCHMARK_MAIN();
