/*
 * Keeps a list of entries and an index into it, and speaks through the narrator as the index moves
 * or an entry acts. Movement changes the index and then announces; activation and adjustment run
 * the entry's callback and speak its answer, or the entry itself when there is none. The entries
 * and _keys run in parallel and are replaced together by sync, which uses the old keys to find the
 * focused item again.
 */
#include "a11y/focus.h"

#include <algorithm>

#include "a11y/narrator.h"
#include "a11y/overlay.h"
#include "base/logging.h"
#include "base/message.h"

namespace quillbrook {

std::optional<Rect> FocusEntry::rect() const {
    if (!get_rect) return std::nullopt;
    // A getter may reach for a control that is unavailable; a failure then counts as having no
    // rectangle.
    try {
        return get_rect();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> FocusEntry::value() const {
    if (!get_value) return std::nullopt;
    try {
        return get_value();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A label "音量" with value "50" on a disabled entry reads "音量，50，不可用"; empty parts add no
// separator.
std::string FocusEntry::spoken_text() const {
    std::string out = label;
    const auto add = [&out](std::string_view part) {
        if (part.empty()) return;
        if (!out.empty()) out += "，";
        out += part;
    };
    if (const auto v = value()) add(*v);
    if (disabled) add("不可用");
    return out;
}

FocusManager::FocusManager(Narrator& narrator, GameSettings& settings)
    : narrator(narrator), settings(settings), active(settings.a11y_nav_mode) {}

void FocusManager::sync(std::vector<FocusEntry> list) {
    if (list.empty()) {
        entries.clear();
        _keys.clear();
        index = 0;
        return;
    }
    std::optional<std::string> focused;
    // The focused key is copied before _keys is cleared. The range check covers an index that was
    // changed from outside.
    if (index >= 0 && index < static_cast<int>(_keys.size())) focused = _keys[index];
    entries.clear();
    _keys.clear();
    for (auto& e : list) {
        // The key is copied before the entry is moved from on the next line; the other order could
        // store an empty key.
        _keys.push_back(e.key);
        entries.push_back(std::make_shared<const FocusEntry>(std::move(e)));
    }
    const auto same = focused ? std::find(_keys.begin(), _keys.end(), *focused) : _keys.end();
    if (same != _keys.end())
        index = static_cast<int>(same - _keys.begin());
    else
        index = std::max(0, std::min(index, static_cast<int>(entries.size()) - 1));
}

const FocusEntry* FocusManager::current() {
    if (entries.empty()) return nullptr;
    index = std::max(0, std::min(index, static_cast<int>(entries.size()) - 1));
    return entries[static_cast<std::size_t>(index)].get();
}

void FocusManager::move(int delta, bool announce) {
    if (entries.empty()) return;
    const int n = static_cast<int>(entries.size());
    // The second modulo handles negative remainders: with 5 entries, index 0 and delta -1 give -1,
    // then 4.
    index = ((index + delta) % n + n) % n;
    if (announce) announce_current();
}

void FocusManager::jump(std::string_view where) {
    if (entries.empty()) return;
    index = where == "home" ? 0 : static_cast<int>(entries.size()) - 1;
    announce_current();
}

void FocusManager::next_group(int delta) {
    if (!current()) return;
    // The bounds come from the whole list, so groups need not be in order. With groups 0 to 2,
    // Page Down from group 2 goes to the last entry and Page Up from group 0 to the first, without
    // wrapping.
    const auto [lo, hi] =
        std::minmax_element(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a->group < b->group; });
    const int target = entries[static_cast<std::size_t>(index)]->group + delta;
    if (target < (*lo)->group || target > (*hi)->group) {
        index = delta < 0 ? 0 : static_cast<int>(entries.size()) - 1;
        announce_current();
        return;
    }
    const auto first = std::find_if(entries.begin(), entries.end(),
                                    [target](const auto& e) { return e->group == target; });
    // A gap in the group numbers: nothing to go to.
    if (first == entries.end()) return;
    index = static_cast<int>(first - entries.begin());
    announce_current();
}

void FocusManager::activate() {
    if (!current()) return;
    // Held here: the action may rebuild the list it belongs to.
    const std::shared_ptr<const FocusEntry> e = entries[static_cast<std::size_t>(index)];
    if (e->disabled) {
        _say(e->label + "，不可用");
        return;
    }
    if (!e->on_enter) return;
    std::optional<std::string> result;
    try {
        result = e->on_enter();
    } catch (const std::exception& ex) {
        logging::get_logger("a11y").warning(fmt("激活焦点失败：%s", ex.what()));
        result.reset();
    }
    // The value getter runs after the action, so a toggle without a text of its own is spoken with
    // its new value.
    _say(result && !result->empty() ? *result : e->spoken_text());
}

void FocusManager::adjust(int delta) {
    if (!current()) return;
    const std::shared_ptr<const FocusEntry> e = entries[static_cast<std::size_t>(index)];
    if (e->on_adjust) {
        std::optional<std::string> result;
        try {
            result = e->on_adjust(delta);
        } catch (const std::exception& ex) {
            logging::get_logger("a11y").warning(fmt("调整焦点失败：%s", ex.what()));
            result.reset();
        }
        _say(result && !result->empty() ? *result : e->spoken_text());
    } else if (e->on_enter && (e->kind == "toggle" || e->kind == "button")) {
        // Goes through activate so that a disabled entry is refused there; the direction is lost,
        // and Left and Right do the same.
        activate();
    } else {
        // An entry with nothing to adjust treats Left and Right as previous and next, whatever the
        // size of delta.
        move(delta < 0 ? -1 : 1);
    }
}

void FocusManager::announce_current() {
    if (const FocusEntry* e = current()) _say(e->spoken_text());
}

void FocusManager::announce_position() {
    if (const FocusEntry* e = current())
        _say(fmt("第 %d 项，共 %d 项。%s", index + 1, static_cast<int>(entries.size()),
                 e->spoken_text()));
}

void FocusManager::draw(SDL_Surface* screen) {
    try {
        if (!active) return;
        const FocusEntry* e = current();
        if (!e) return;
        if (const auto r = e->rect()) draw_focus_frame(screen, *r);
    } catch (const std::exception&) {
    }
}

void FocusManager::_say(const std::string& text) {
    narrator.say(text);
}

}  // namespace quillbrook
