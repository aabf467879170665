// The focus ring over a narrator with the recording output.
#include <gtest/gtest.h>

#include <stdexcept>

#include "a11y/focus.h"
#include "tests/a11y/a11y_fixture.h"
#include "tests/ui/ui_test_support.h"

namespace quillbrook::testing {
namespace {

// Drives a focus ring directly, without the rest of the game: a test hands it a list through sync,
// moves, activates or draws, then compares the index and the recorded speech. The narrator and
// settings come from the SpeechRig base, and heard() reads the speech: it takes the texts, empties
// the journal and moves the fake clock on, so a comparison covers just the calls since the
// previous reading. Keys identify entries across syncs; plain() derives them from letters and
// keyed() takes them as given. Several tests set index by hand to start from a known place.
class FocusTest : public ::testing::Test, protected SpeechRig {
  protected:
    // Entries "A", "B", ... with the given groups.
    static std::vector<FocusEntry> plain(const std::vector<int>& groups) {
        std::vector<FocusEntry> out;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            // Index 0 gives "A" and index 2 gives "C", so a spoken label tells which entry was
            // reached. The letters run out after 26 entries.
            const std::string name(1, static_cast<char>('A' + i));
            out.push_back({.key = "t:" + name, .label = name, .group = groups[i]});
        }
        return out;
    }
    static std::vector<FocusEntry> keyed(const std::vector<std::string>& keys) {
        std::vector<FocusEntry> out;
        // The label repeats the key, so current()->label shows which list an entry came from.
        for (const auto& k : keys) out.push_back({.key = k, .label = k});
        return out;
    }
    std::vector<std::string> heard() {
        std::vector<std::string> out = texts();
        journal->spoken.clear();
        wall.now += 1.0;  // past the repeat window
        return out;
    }

    clock::ScopedFakeWallClock wall;
    // Built after the SpeechRig base and the fake clock, so narrator and settings exist when it
    // takes them, and destroyed before them.
    FocusManager focus{narrator, settings};
};

TEST_F(FocusTest, AnEmptyRingDoesNothingAndSaysNothing) {
    EXPECT_EQ(focus.current(), nullptr);
    // No sync has run, so there is no entry to land on, and a wrap by the list's size would divide
    // by zero. The calls must leave the index at 0.
    focus.move(1);
    focus.jump("home");
    focus.next_group(1);
    focus.activate();
    focus.adjust(-1);
    focus.announce_current();
    focus.announce_position();
    auto s = window(50, 50);
    focus.draw(s.get());
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(focus.index, 0);
    EXPECT_EQ(count_not(s.get(), {0, 0, 50, 50}, Colors::SKY_BLUE), 0);
}

TEST_F(FocusTest, SyncKeepsTheFocusedKeyElseThePositionClamped) {
    // "K" sits at index 5. In x, y, K, z it is found again at 2; in x, y, z it has gone and
    // position 5 is clamped to the last index, 2; among ten other keys position 5 still exists and
    // stays.
    const std::vector<std::string> ten{"a", "b", "c", "d", "e", "K", "f", "g", "h", "i"};
    struct Case {
        std::vector<std::string> next;
        int index;
    };
    for (const Case& c : {Case{{"x", "y", "K", "z"}, 2}, Case{{"x", "y", "z"}, 2}, Case{ten, 5},
                          Case{{"x", "y", "z", "u", "v", "w", "q", "r", "s", "t"}, 5}}) {
        focus.sync(keyed(ten));
        // Set by hand, because the sync above starts from whatever position the previous case
        // left.
        focus.index = 5;
        focus.sync(keyed(c.next));
        EXPECT_EQ(focus.index, c.index) << c.next.size();
    }
    // An empty list has no last index to clamp to: its size minus one would be -1, and the index
    // must be 0 instead.
    focus.sync({});
    EXPECT_EQ(focus.index, 0);
    EXPECT_TRUE(heard().empty()) << "sync speaks nothing";
}

TEST_F(FocusTest, MovesWrapAndJumpsGoToEitherEnd) {
    focus.sync(plain({0, 0, 0, 0}));
    // From index 0 a step back wraps to 3, "D", and the step forward wraps to 0 again, "A".
    focus.move(-1);
    focus.move(1);
    focus.jump("end");
    focus.jump("home");
    // A word other than "home" lands on the last entry, just as "end" does.
    focus.jump("anything");
    EXPECT_EQ(heard(), (std::vector<std::string>{"D", "A", "D", "A", "D"}));
    focus.move(-1, /*announce=*/false);
    EXPECT_EQ(focus.index, 2);
    EXPECT_TRUE(heard().empty());
}

TEST_F(FocusTest, GroupJumps) {
    struct Case {
        int from;
        int delta;
        int to;
        std::vector<std::string> said;
    };
    // Groups 0, 1, 1, 3: no group 2 leaves the focus silently in place.
    for (const Case& c : {Case{1, 1, 1, {}}, Case{3, 1, 3, {"D"}}, Case{0, -1, 0, {"A"}},
                          Case{0, 1, 1, {"B"}}, Case{2, -1, 0, {"A"}}, Case{3, -1, 3, {}}}) {
        // The target is the first entry of the neighbouring group: from A one group on is B, not
        // C. At the ends the results match a target held within 0 to 3, so D stepping on from
        // group 3 is spoken again in place.
        focus.sync(plain({0, 1, 1, 3}));
        focus.index = c.from;
        focus.next_group(c.delta);
        EXPECT_EQ(focus.index, c.to) << c.from << " " << c.delta;
        EXPECT_EQ(heard(), c.said) << c.from << " " << c.delta;
    }
}

TEST_F(FocusTest, SpokenTextJoinsLabelValueAndUnavailability) {
    // The inner lambda holds its own copy of v, so the getter stays valid after value() has
    // returned.
    const auto value = [](std::optional<std::string> v) { return [v] { return v; }; };
    const auto fails = []() -> std::optional<std::string> { throw std::runtime_error("gone"); };
    struct Case {
        FocusEntry entry;
        std::string text;
    };
    // An empty value, no value and a getter that throws must each leave the bare label, with no
    // trailing comma. The kind is not spoken.
    const Case cases[] = {
        {{.key = "k", .label = "音乐音量", .kind = "slider", .get_value = value("百分之70")},
         "音乐音量，百分之70"},
        {{.key = "k", .label = "音乐音量", .get_value = value("")}, "音乐音量"},
        {{.key = "k", .label = "音乐音量", .get_value = value(std::nullopt)}, "音乐音量"},
        {{.key = "k", .label = "音乐音量", .get_value = fails}, "音乐音量"},
        {{.key = "k", .label = "应用设置", .disabled = true}, "应用设置，不可用"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.entry.spoken_text(), c.text);
}

TEST_F(FocusTest, ActivateSpeaksTheResultOrTheItemAgain) {
    logging::ScopedCapture log;
    int runs = 0;
    focus.sync({
        {.key = "t:off",
         .label = "关着",
         .on_enter = [&]() -> std::optional<std::string> {
             // Shares its counter with the quiet entry below, so a final count of 1 means that
             // this action did not run.
             ++runs;
             return "x";
         },
         .disabled = true},
        {.key = "t:none", .label = "没有动作"},
        {.key = "t:quiet",
         .label = "安静",
         .on_enter = [&]() -> std::optional<std::string> {
             ++runs;
             return {};
         }},
        {.key = "t:says",
         .label = "说话",
         .on_enter = [&]() -> std::optional<std::string> { return "完成。"; }},
        {.key = "t:fails",
         .label = "出错",
         .on_enter = []() -> std::optional<std::string> { throw std::runtime_error("boom"); }},
    });
    // In index order: a disabled item says why it does nothing, one without an action is silent,
    // no result repeats the item, a result is spoken instead of it, and a throwing action falls
    // back to the item.
    const std::vector<std::vector<std::string>> said{
        {"关着，不可用"}, {}, {"安静"}, {"完成。"}, {"出错"}};
    for (int i = 0; i < 5; ++i) {
        focus.index = i;
        focus.activate();
        EXPECT_EQ(heard(), said[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(runs, 1) << "a disabled item runs no action";
    EXPECT_EQ(log.at(logging::Level::WARNING),
              std::vector<std::string>{"WARNING:a11y:激活焦点失败：boom"});
}

TEST_F(FocusTest, AnActionThatRebuildsTheListKeepsItsEntryAlive) {
    focus.sync(
        {{.key = "t:page", .label = "第1步", .on_enter = [this]() -> std::optional<std::string> {
              // This sync replaces the list while the running callback still belongs to it. If
              // activate held only a reference into the list, callback and label would be
              // destroyed in mid-call.
              focus.sync(keyed({"t:page", "t:other"}));
              return std::nullopt;
          }}});
    focus.activate();
    // The entry that ran is spoken, although the list no longer holds it.
    EXPECT_EQ(heard(), std::vector<std::string>{"第1步"});
    EXPECT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus.current()->label, "t:page");
}

TEST_F(FocusTest, AdjustStepsSwitchesOrMoves) {
    logging::ScopedCapture log;
    std::vector<int> steps;
    int toggles = 0;
    focus.sync({
        {.key = "t:slider",
         .label = "音量",
         .kind = "slider",
         .on_adjust = [&](int d) -> std::optional<std::string> {
             steps.push_back(d);
             return "音量，百分之75";
         }},
        {.key = "t:toggle",
         .label = "启用音乐",
         .kind = "toggle",
         .on_enter = [&]() -> std::optional<std::string> {
             ++toggles;
             return "启用音乐，关";
         }},
        {.key = "t:plain", .label = "标题", .kind = "heading"},
        {.key = "t:fails",
         .label = "语速",
         .kind = "slider",
         .on_adjust = [](int) -> std::optional<std::string> {
             throw std::runtime_error("bad step");
         }},
        {.key = "t:item",
         .label = "项目",
         .on_enter = []() -> std::optional<std::string> { return "不该运行"; }},
    });
    focus.index = 0;
    // The slider's own callback receives the signed step, and its returned text is what gets
    // spoken.
    focus.adjust(1);
    focus.index = 1;
    // The toggle has no on_adjust, so the step runs its on_enter instead.
    focus.adjust(-1);
    focus.index = 2;
    focus.adjust(-1);
    EXPECT_EQ(focus.index, 1) << "Left on a plain item moves back";
    focus.index = 3;
    // A throwing step is logged, and the item's label is spoken so that the key press is still
    // answered.
    focus.adjust(1);
    focus.index = 4;
    focus.adjust(1);
    EXPECT_EQ(focus.index, 0) << "an item that is neither toggle nor button moves";
    EXPECT_EQ(heard(), (std::vector<std::string>{"音量，百分之75", "启用音乐，关", "启用音乐",
                                                 "语速", "音量"}));
    EXPECT_EQ(steps, std::vector<int>{1});
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(log.at(logging::Level::WARNING),
              std::vector<std::string>{"WARNING:a11y:调整焦点失败：bad step"});
}

TEST_F(FocusTest, AnnouncePositionCountsFromOne) {
    focus.sync(plain({0, 0, 0}));
    focus.index = 1;
    focus.announce_position();
    EXPECT_EQ(heard(), std::vector<std::string>{"第 2 项，共 3 项。B"});
}

TEST_F(FocusTest, FrameDrawnOnlyWhileActiveAroundAFocusedRectangle) {
    const Rect r{40, 40, 30, 20};
    const auto drawn = [&](std::function<std::optional<Rect>()> get_rect) {
        focus.sync({{.key = "t:a", .label = "A", .get_rect = std::move(get_rect)}});
        auto s = window(120, 120);
        focus.draw(s.get());
        // Samples the pixel at (37, 50), three to the left of the rectangle, where only a frame
        // drawn around it can be orange.
        return rgb_at(s, r.x - 3, r.y + 10) == Colors::ORANGE;
    };
    EXPECT_TRUE(drawn([&] { return std::optional<Rect>(r); }));
    EXPECT_FALSE(drawn([] { return std::optional<Rect>(); }));
    EXPECT_FALSE(drawn([] { return std::optional<Rect>(Rect{40, 40, 0, 20}); }));
    EXPECT_FALSE(drawn([]() -> std::optional<Rect> { throw std::runtime_error("no screen"); }));
    EXPECT_FALSE(drawn(nullptr));
    focus.active = false;
    EXPECT_FALSE(drawn([&] { return std::optional<Rect>(r); }));
}

TEST(FocusStart, FrameShownFromTheStoredNavigationMode) {
    SpeechRig rig;
    EXPECT_TRUE(FocusManager(rig.narrator, rig.settings).active);
    // The mode is read at construction, so a second manager is needed to see the change.
    rig.settings.a11y_nav_mode = false;
    EXPECT_FALSE(FocusManager(rig.narrator, rig.settings).active);
}

}  // namespace
}  // namespace quillbrook::testing
