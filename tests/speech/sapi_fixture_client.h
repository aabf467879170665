#pragma once
// The tests' side of the fixture ole32.dll: its record of calls, and a test
// base that starts every test from a fresh fixture and leaves no worker
// behind inside the library.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "speech/outputs/sapi_backend.h"
#include "tests/fixtures/sapi/sapi_fixture.h"

namespace quillbrook::testing {

// Every call the fixture recorded since its last reset.
inline std::vector<std::string> fixture_calls() {
    std::string joined(qbfix_sapi_calls(nullptr, 0), '\0');
    qbfix_sapi_calls(joined.data(), joined.size());
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < joined.size()) {
        std::size_t end = joined.find('\n', start);
        if (end == std::string::npos) end = joined.size();
        lines.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The calls, each checked to come from the worker thread and to have been
// accepted, without their thread tag.
inline std::vector<std::string> worker_calls() {
    const std::string tag = std::string(" @") + sapi::kThreadName;
    std::vector<std::string> calls;
    for (const std::string& line : fixture_calls()) {
        const bool from_worker = line.size() > tag.size() &&
                                 line.compare(line.size() - tag.size(), tag.size(), tag) == 0;
        EXPECT_TRUE(from_worker) << "not a call of the worker thread: " << line;
        calls.push_back(from_worker ? line.substr(0, line.size() - tag.size()) : line);
    }
    return calls;
}

// Those of the calls that are of one function.
inline std::vector<std::string> worker_calls_of(std::string_view function) {
    std::vector<std::string> found;
    for (const std::string& call : worker_calls()) {
        if (call.rfind(std::string(function) + "(", 0) == 0) found.push_back(call);
    }
    return found;
}

class SapiFixtureTest : public ::testing::Test {
  protected:
    void SetUp() override { qbfix_sapi_reset(); }
    void TearDown() override {
        qbfix_sapi_release();
        sapi.shutdown();
        EXPECT_EQ(qbfix_sapi_wait_idle(10'000), 1) << "a worker is still inside the library";
    }

    SapiBackend sapi{LogAdapter{}};
};

}  // namespace quillbrook::testing
