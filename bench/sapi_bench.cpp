// The caller's cost of the SAPI output's speak: the time until it returns on
// the caller's thread, which must never wait for the voice. The voice is the
// fixture ole32.dll (linked into this program): one that takes 5 ms for every
// text, and one that answers at once and so competes for the queue's lock.
#include <benchmark/benchmark.h>

#include <string>

#include "speech/outputs/sapi_backend.h"
#include "tests/fixtures/sapi/sapi_fixture.h"

namespace quillbrook {
namespace {

const std::string kText = "第 2 行，第 3 列，数字 7，可以和第 1 行第 3 列的 3 配对。";

// The fixture keeps a record of every call; it is emptied now and then,
// outside the timing, so memory stays flat.
constexpr int kRecordBatch = 4096;

void prepare(int speak_ms) {
    qbfix_sapi_reset();
    qbfix_sapi_set_delay("Speak", speak_ms);
}

void run(benchmark::State& state, bool interrupt, int speak_ms) {
    prepare(speak_ms);
    SapiBackend sapi{LogAdapter{}};
    if (!sapi.probe().ok) {
        state.SkipWithError("the fixture voice did not come up");
        return;
    }
    int batch = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sapi.speak(kText, interrupt));
        if (++batch == kRecordBatch) {
            state.PauseTiming();
            sapi.stop();
            prepare(speak_ms);
            batch = 0;
            state.ResumeTiming();
        }
    }
    qbfix_sapi_release();
    qbfix_sapi_set_delay("Speak", 0);
    sapi.shutdown();
}

// Interrupting speaks to a slow voice: each one drops the one still queued.
void BM_SapiSpeakInterruptingSlowVoice(benchmark::State& state) {
    run(state, true, 5);
}
// Queued speaks to a voice that answers at once: the worker takes every one.
void BM_SapiSpeakQueuedFastVoice(benchmark::State& state) {
    run(state, false, 0);
}

BENCHMARK(BM_SapiSpeakInterruptingSlowVoice);
BENCHMARK(BM_SapiSpeakQueuedFastVoice);

}  // namespace
}  // namespace quillbrook

BENCHMARK_MAIN();
