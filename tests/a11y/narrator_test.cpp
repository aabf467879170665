// The narrator over the real speech facade and a recording output.
#include <gtest/gtest.h>

#include <stdexcept>

#include "a11y/narrator.h"
#include "tests/a11y/a11y_fixture.h"

namespace quillbrook::testing {
namespace {

// Checks what the narrator does with a text between the caller and the speech output: trimming,
// muting, dropping quick repeats, keeping a history and walking back through it. Each test drives
// `narrator` and then reads the outcome from `journal`, the history or the captured log. The
// expectations together fix the order of the steps: blank check, diagnostic record, then speaking
// and history. Only the repeat window test sets `wall.now`; the others run at time 0, so calls
// with the same text there fall inside the window.
class NarratorTest : public ::testing::Test, protected SpeechRig {
  protected:
    // Times from 0, so that differences are exactly the times written.
    clock::ScopedFakeWallClock wall{0.0};
};

TEST_F(NarratorTest, EmptyAndBlankTextsAreRefusedWithoutAnyRecord) {
    // With the diagnostic log on, an empty capture shows that blank texts are refused before the
    // diagnostic step, not merely left unspoken.
    settings.a11y_diag_log = true;
    logging::ScopedCapture log;
    // U+3000 is the full-width space of Chinese text; it takes several bytes in UTF-8, so trimming
    // single ASCII characters would leave it standing.
    for (const char* text : {"", "   ", "\t\n", "\u3000 \u3000"}) {
        EXPECT_FALSE(narrator.say(text)) << text;
    }
    EXPECT_TRUE(journal->spoken.empty());
    EXPECT_TRUE(narrator.history().empty());
    EXPECT_EQ(narrator.history_index(), -1);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(NarratorTest, TextIsTrimmedAndPassedWithTheCallersInterruptFlag) {
    EXPECT_TRUE(narrator.say("  开始游戏\u3000 "));
    EXPECT_TRUE(narrator.say("成就", /*interrupt=*/false));
    EXPECT_EQ(journal->spoken, (std::vector<Spoken>{{"开始游戏", true}, {"成就", false}}));
    EXPECT_EQ(narrator.history(), (std::deque<std::string>{"开始游戏", "成就"}));
}

TEST_F(NarratorTest, MutedTextIsNotSpokenNorRecordedButStillDiagnosed) {
    settings.a11y_enabled = false;
    settings.a11y_diag_log = true;
    logging::ScopedCapture log;
    // False here means muted, yet the record below is still written, so the diagnostic step must
    // come before the mute check.
    EXPECT_FALSE(narrator.say("设置"));
    EXPECT_TRUE(journal->spoken.empty());
    EXPECT_TRUE(narrator.history().empty());
    EXPECT_EQ(log.at(logging::Level::INFO), std::vector<std::string>{"INFO:a11y:[朗读] 设置"});
}

TEST_F(NarratorTest, RepeatWindowCountsFromTheRecordedCallAndEndsAtItsEdge) {
    struct Step {
        double at;
        bool spoken;
    };
    // Asked every 0.3 s: heard at 0, 0.6, 1.2. Then another text at the
    // window's edge (times from 0, so that 0.45 is exactly the window).
    const std::pair<const char*, std::vector<Step>> series[] = {
        {"第1行第1列，空位", {{0.0, true}, {0.3, false}, {0.6, true}, {0.9, false}, {1.2, true}}},
        {"灵感2，共8。", {{0.0, true}, {0.4499, false}, {0.45, true}}},
    };
    for (const auto& [text, steps] : series) {
        for (const Step& step : steps) {
            // The dropped call at 0.3 must not restart the window: 0.6 is heard because it is 0.6
            // s after the recorded call at 0, though only 0.3 s after the dropped one. The second
            // series sets the clock back to 0, which is harmless because its text differs from the
            // last one.
            wall.now = step.at;
            EXPECT_EQ(narrator.say(text), step.spoken) << text << " at " << step.at;
        }
    }
    // A dropped request changes nothing; an explicit repeat is never dropped.
    wall.now = 20.0;
    narrator.say("重读");
    EXPECT_TRUE(narrator.say("重读", true, /*dedupe=*/false));
    EXPECT_EQ(texts().back(), "重读");
    EXPECT_EQ(narrator.history().back(), "重读");
    EXPECT_NE(narrator.history()[narrator.history().size() - 2], "重读") << "no second copy";
}

TEST_F(NarratorTest, AnyOtherTextEndsTheWindow) {
    // No time passes between the calls, so the second 甲 is heard only because 乙 came between: the
    // window compares with the latest text, not the whole history.
    for (const char* t : {"甲", "乙", "甲"}) EXPECT_TRUE(narrator.say(t));
    EXPECT_EQ(texts(), (std::vector<std::string>{"甲", "乙", "甲"}));
    EXPECT_EQ(narrator.history(), (std::deque<std::string>{"甲", "乙", "甲"}));
}

TEST_F(NarratorTest, HistoryKeepsTheLastTwenty) {
    // The number makes every text different, so none is dropped as a repeat. The 21st pushes out
    // 第1句, leaving 2 to 21 at indexes 0 to 19.
    for (int i = 1; i <= 21; ++i) narrator.say("第" + std::to_string(i) + "句");
    ASSERT_EQ(narrator.history().size(), 20u);
    EXPECT_EQ(narrator.history().front(), "第2句");
    EXPECT_EQ(narrator.history().back(), "第21句");
    EXPECT_EQ(narrator.history_index(), 19);
}

TEST_F(NarratorTest, RepeatWalksBackAndStopsAtTheOldest) {
    for (const char* t : {"A", "B", "C"}) narrator.say(t);
    journal->spoken.clear();
    // Four calls on three entries: the last finds the cursor already at the oldest and speaks A
    // again, without wrapping to C or being dropped by the window.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(narrator.repeat());
    EXPECT_EQ(journal->spoken,
              (std::vector<Spoken>{{"C", true}, {"B", true}, {"A", true}, {"A", true}}));
    // Repeats are not recorded; the next text puts the cursor on the newest entry.
    EXPECT_EQ(narrator.history().size(), 3u);
    narrator.say("D");
    journal->spoken.clear();
    narrator.repeat();
    EXPECT_EQ(texts(), std::vector<std::string>{"D"});
}

TEST_F(NarratorTest, RepeatWithAnEmptyHistorySaysSoAndThenRepeatsThatNotice) {
    // False although the notice is spoken. The notice enters the history like any text, so the
    // second call has an entry to repeat and gives true.
    EXPECT_FALSE(narrator.repeat());
    EXPECT_TRUE(narrator.repeat());
    EXPECT_EQ(texts(), (std::vector<std::string>{"没有可重读的内容。", "没有可重读的内容。"}));
}

TEST_F(NarratorTest, RepeatSpeaksWhileMuted) {
    narrator.say("返回主菜单。");
    settings.a11y_enabled = false;
    EXPECT_TRUE(narrator.repeat());
    EXPECT_EQ(texts().back(), "返回主菜单。");
    EXPECT_EQ(journal->spoken.size(), 2u);
}

TEST_F(NarratorTest, ATextNoOutputAcceptedStillEntersHistoryAndWindow) {
    journal->accept = false;
    // The journal notes the attempt even when the output declines it, so the count of 1 below
    // tells the two false results apart: the first came from the output, the second from the
    // window.
    EXPECT_FALSE(narrator.say("抽到 3 张牌。"));
    EXPECT_EQ(narrator.history().back(), "抽到 3 张牌。");
    EXPECT_FALSE(narrator.say("抽到 3 张牌。"));
    EXPECT_EQ(journal->spoken.size(), 1u) << "the repeat was dropped before the facade";
}

TEST_F(NarratorTest, AnErrorWhileSpeakingIsLoggedAndGivesFalse) {
    // A log sink of the "a11y" logger that fails on the diagnostic record.
    struct FailingSink : logging::Sink {
        void write(std::string_view line) override {
            // Matches the bracketed tag only; the warning about the failure has 朗读 without
            // brackets and so passes through this sink.
            if (line.find("[朗读]") != std::string_view::npos)
                throw std::runtime_error("sink down");
        }
    };
    logging::ScopedCapture log;
    logging::Logger& a11y = logging::get_logger("a11y");
    a11y.add_sink(std::make_shared<FailingSink>());
    settings.a11y_diag_log = true;
    const bool result = narrator.say("成就界面。");
    // Taken off before the checks, so that the throwing sink does not stay on the logger for later
    // records.
    a11y.clear_sinks();
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.contains("WARNING:a11y:朗读失败（已忽略）：sink down"));
    // The diagnostic record comes before the speaking and the history entry, so a throw there
    // leaves both untouched.
    EXPECT_TRUE(journal->spoken.empty());
    EXPECT_TRUE(narrator.history().empty());
}

TEST_F(NarratorTest, StopShutdownAndStatusLineGoToTheFacade) {
    EXPECT_EQ(narrator.status_line(), "语音后端：Tolk");
    narrator.stop();
    narrator.shutdown();
    // The second shutdown must not reach the output again, hence a single "shutdown" among the
    // calls.
    narrator.shutdown();
    EXPECT_EQ(journal->calls, (std::vector<std::string>{"stop", "shutdown"}));
    EXPECT_EQ(narrator.status_line(), "语音后端：无");
    EXPECT_FALSE(narrator.say("还在吗"));
}

}  // namespace
}  // namespace quillbrook::testing
