#pragma once
// An end-to-end game heard through the fixture Tolk library named by
// A11Y_DLL_DIR, which writes every text it is given, with its interrupt flag,
// to a file: keys pressed one at a time, and what each made the game say.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/game_session.h"
#include "tests/support/fixture_libs.h"

namespace quillbrook::testing {

// How gtest shows a spoken text.
inline std::ostream& operator<<(std::ostream& os, const SpokenText& s) {
    return os << (s.interrupt ? "said \"" : "queued \"") << s.text << '"';
}

class SpokenGame : public EndToEndTest {
  protected:
    void start(const std::vector<std::string>& extra_env = {},
               const BeforeGameStart& before_start = {}) {
        std::vector<std::string> env{"A11Y_DLL_DIR=" + fixture_dir("tolk").string(),
                                     "QB_FIXTURE_TOLK_SPEECH_LOG=" + speech_log.string(),
                                     "QB_FIXTURE_CALL_LOG=" + call_log.string()};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        start_game(env, before_start);
    }

    // Presses a key (none: the game's start) and returns what was spoken next,
    // once there are at least `count` texts.
    std::vector<SpokenText> spoken_after(const std::string& key, std::size_t count) {
        using namespace std::chrono_literals;
        if (!key.empty()) game->key(key);
        std::vector<SpokenText> all;
        for (auto end = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            all = read_speech_log(speech_log);
            if (all.size() >= heard + count) break;
        }
        // Anything more that follows at once belongs to this step too.
        std::this_thread::sleep_for(200ms);
        all = read_speech_log(speech_log);
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(std::min(heard, all.size()));
        heard = all.size();
        return {from, all.end()};
    }
    // Presses a key and expects exactly these texts to be spoken next, in this order.
    void step(const std::string& key, const std::vector<SpokenText>& want) {
        EXPECT_EQ(spoken_after(key, want.size()), want)
            << "after " << (key.empty() ? std::string("the start") : key);
    }
    static SpokenText said(std::string text) { return {true, std::move(text)}; }
    static SpokenText queued(std::string text) { return {false, std::move(text)}; }

    std::filesystem::path speech_log = data.path() / "spoken.log";
    std::filesystem::path call_log = data.path() / "calls.log";
    std::size_t heard = 0;
};

}  // namespace quillbrook::testing
