/*
 * Turns requested texts into speech while keeping a history and a repeat window. say catches
 * failures around _say, which trims, logs, checks the mute switch, filters repeats, records the
 * text and only then hands it to the speech backend. repeat reads the same history through
 * _buffer_index, and a newly recorded text puts that cursor back on the newest entry. A
 * std::exception from the backend ends here as a false result, a fallback text or silence.
 */
#include "a11y/narrator.h"

#include <algorithm>

#include "base/message.h"
#include "base/text.h"
#include "platform/clock.h"

namespace quillbrook {

Narrator::Narrator(SpeechBackend& speech, GameSettings& settings, logging::Logger* log)
    : speech(speech), settings(settings), log(log ? *log : logging::get_logger("a11y")) {}

bool Narrator::say(std::string_view text, bool interrupt, bool dedupe) {
    try {
        return _say(text, interrupt, dedupe);
    } catch (const std::exception& e) {
        try {
            log.warning(fmt("朗读失败（已忽略）：%s", e.what()));
        } catch (const std::exception&) {
        }
        return false;
    }
}

bool Narrator::_say(std::string_view text, bool interrupt, bool dedupe) {
    const std::string_view t = text::trim(text);
    if (t.empty()) return false;
    // Logged before the mute test, so the diagnostic log also shows texts that are not spoken; a
    // muted text enters neither the history nor the repeat window.
    if (diag()) log.info(std::string("[朗读] ").append(t));
    if (!enabled()) return false;
    const double now = clock::wall_seconds();
    // The window counts from the call that recorded the text, not from the
    // last request, so a text asked for steadily still gets through.
    if (dedupe && t == _last_text && now - _last_time < DEDUPE_WINDOW) return false;
    _last_text = t;
    _last_time = now;
    if (_buffer.empty() || _buffer.back() != t) {
        _buffer.emplace_back(t);
        if (_buffer.size() > HISTORY_SIZE) _buffer.pop_front();
    }
    _buffer_index = static_cast<int>(_buffer.size()) - 1;
    // The history and the window do not depend on whether an output spoke it.
    return speech.speak(_last_text, interrupt);
}

bool Narrator::repeat() {
    try {
        if (_buffer.empty()) {
            say("没有可重读的内容。");
            return false;
        }
        const std::string& entry = _buffer[static_cast<std::size_t>(_buffer_index)];
        // Stops at the oldest entry: with three entries, successive calls speak indexes 2, 1, 0
        // and then 0 again.
        _buffer_index = std::max(0, _buffer_index - 1);
        speech.speak(entry, true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Narrator::stop() {
    try {
        speech.stop();
    } catch (const std::exception&) {
    }
}

void Narrator::shutdown() {
    try {
        speech.shutdown();
    } catch (const std::exception&) {
    }
}

std::string Narrator::status_line() const {
    try {
        return fmt("语音后端：%s", speech.backend_name());
    } catch (const std::exception&) {
        return "语音后端：未知";
    }
}

}  // namespace quillbrook
