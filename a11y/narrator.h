#pragma once
// The single door through which the game speaks. Every text is trimmed, obeys
// the mute switch of the live settings, is dropped when it repeats the last
// recorded text within a short window (unless the caller allows repeats), cuts
// off current speech or queues behind it as the caller chooses, and enters a
// history of twenty that Backspace walks back through.
#include <deque>
#include <string>
#include <string_view>

#include "base/logging.h"
#include "core/game_settings.h"
#include "speech/speech_backend.h"

namespace quillbrook {

class Narrator {
  public:
    // Seconds of the wall clock within which an identical text is not spoken again.
    static constexpr double DEDUPE_WINDOW = 0.45;
    static constexpr std::size_t HISTORY_SIZE = 20;

    // `log` defaults to the logger "a11y".
    Narrator(SpeechBackend& speech, GameSettings& settings, logging::Logger* log = nullptr);

    // Speaks one text: true when the speech facade accepted it. Never fails.
    bool say(std::string_view text, bool interrupt = true, bool dedupe = true);
    // Speaks the history entry under the cursor (cutting off current speech,
    // also while muted) and steps the cursor one entry back.
    bool repeat();
    void stop();
    // Shuts the speech facade and its outputs down.
    void shutdown();
    // "语音后端：<name of the output in use>".
    std::string status_line() const;

    bool enabled() const { return settings.a11y_enabled; }
    bool diag() const { return settings.a11y_diag_log; }

    // Oldest first; never two equal entries next to each other.
    const std::deque<std::string>& history() const { return _buffer; }
    // The entry the next repeat speaks; -1 exactly while the history is empty.
    int history_index() const { return _buffer_index; }

    SpeechBackend& speech;
    GameSettings& settings;
    logging::Logger& log;

  private:
    bool _say(std::string_view text, bool interrupt, bool dedupe);

    std::string _last_text;
    double _last_time = 0.0;
    std::deque<std::string> _buffer;
    int _buffer_index = -1;
};

}  // namespace quillbrook
