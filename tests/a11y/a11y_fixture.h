#pragma once
// The real accessibility layer in a real game controller (dummy video driver,
// recording sound service, data directory of its own), speaking through a
// recording speech output, on a fake wall clock.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "a11y/a11y_controller.h"
#include "platform/clock.h"
#include "speech/outputs/output.h"
#include "speech/speech_backend.h"
#include "tests/app/controller_fixture.h"

namespace quillbrook::testing {

// One text handed to the output, with its interrupt flag.
struct Spoken {
    std::string text;
    bool interrupt = true;
    friend bool operator==(const Spoken&, const Spoken&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Spoken& s) {
        return os << "{\"" << s.text << "\", " << (s.interrupt ? "interrupt" : "queued") << "}";
    }
};

// What the recording output was asked to do, shared with the test.
struct SpeechJournal {
    std::vector<Spoken> spoken;
    // "speak:<text>", "stop", "shutdown", in order.
    std::vector<std::string> calls;
    bool accept = true;  // what speak answers
};

class RecordingOutput : public SpeechOutput {
  public:
    RecordingOutput(LogAdapter log, std::shared_ptr<SpeechJournal> journal)
        : SpeechOutput(std::move(log)), journal_(std::move(journal)) {}
    ProbeResult probe(const std::vector<std::string>&) override {
        ok_ = true;
        return {true, ""};
    }
    bool speak(const std::string& text, bool interrupt) override {
        journal_->spoken.push_back({text, interrupt});
        journal_->calls.push_back("speak:" + text);
        if (!journal_->accept) last_error_ = "记录输出拒绝";
        return journal_->accept;
    }
    void stop() override { journal_->calls.push_back("stop"); }
    void shutdown() override {
        ok_ = false;
        journal_->calls.push_back("shutdown");
    }
    std::string describe() const override { return ok_ ? "可用（记录）" : unavailable_text(); }

  private:
    std::shared_ptr<SpeechJournal> journal_;
};

// The recording output in the first place of the priority order; the other
// three places hold no output.
inline OutputFactory recording_outputs(std::shared_ptr<SpeechJournal> journal) {
    return [journal](std::string_view key, const LogAdapter& log) -> std::unique_ptr<SpeechOutput> {
        if (key == "tolk") return std::make_unique<RecordingOutput>(log, journal);
        return nullptr;
    };
}

// A narrator over the real facade with the recording output, for the parts of
// the layer that need no game.
struct SpeechRig {
    static SpeechBackendOptions options(std::shared_ptr<SpeechJournal> journal) {
        SpeechBackendOptions o;
        o.outputs = recording_outputs(std::move(journal));
        return o;
    }
    SpeechRig() { speech.init(); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : journal->spoken) out.push_back(s.text);
        return out;
    }

    std::shared_ptr<SpeechJournal> journal = std::make_shared<SpeechJournal>();
    GameSettings settings;
    SpeechBackend speech{options(journal)};
    Narrator narrator{speech, settings};
};

// A sound service that can be made to fail, to reach the layer's error paths.
class FailingAudio : public RecordingAudio {
  public:
    void play_sound(const std::string& name) override {
        if (fail) throw std::runtime_error("混音器坏了");
        RecordingAudio::play_sound(name);
    }
    bool fail = false;
};

class A11yTest : public ControllerTest {
  protected:
    // Builds the controller with the real layer; `settings_json` is stored first.
    A11yController& start(const std::string& settings_json = "") {
        if (!settings_json.empty()) write_file(dir.file("settings.json"), settings_json);
        ControllerParts p = parts(/*with_a11y=*/false);
        p.audio = [this](GameSettings&) {
            auto a = std::make_unique<FailingAudio>();
            audio = failing_audio = a.get();
            return a;
        };
        p.a11y = [this](GameController& c) {
            auto layer_ptr = std::make_unique<A11yController>(c, recording_outputs(journal));
            layer = layer_ptr.get();
            return layer_ptr;
        };
        game = std::make_unique<GameController>(surface, p);
        EXPECT_EQ(game->a11y.get(), layer) << "the layer was not built";
        return *layer;
    }

    // A key press as the window delivers it, through the controller; what it
    // saved is on the disk when this returns (the stores write on a thread of
    // their own).
    void press_key(SDL_Keycode k) {
        game->handle_event(key_down(k));
        EXPECT_TRUE(game->settings_manager.flush());
        EXPECT_TRUE(game->achievement_manager.flush());
    }
    // What was spoken since the last call.
    std::vector<Spoken> heard() { return std::exchange(journal->spoken, {}); }
    std::vector<std::string> heard_texts() {
        std::vector<std::string> out;
        for (const auto& s : heard()) out.push_back(s.text);
        return out;
    }
    // Moves the wall clock on, past the narrator's repeat window by default.
    void wait(double seconds = 1.0) { wall.now += seconds; }

    // Enters a screen the way the menu does.
    void enter(GameState s) {
        game->_set_state(s);
        heard();
    }
    // A game with a chosen table, then its end screen.
    void end_game(bool won, int turn, GameMode mode = GameMode::NORMAL) {
        game->start_game(mode);
        heard();
        game->game_logic->turn = turn;
        game->state = won ? GameState::WIN : GameState::LOSE;
        game->a11y->on_state_changed();
    }

    std::shared_ptr<SpeechJournal> journal = std::make_shared<SpeechJournal>();
    clock::ScopedFakeWallClock wall;
    A11yController* layer = nullptr;
    FailingAudio* failing_audio = nullptr;
};

}  // namespace quillbrook::testing
