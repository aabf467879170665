#include "core/record_writer.h"

#include <iterator>
#include <utility>

#include "base/logging.h"
#include "base/message.h"
#include "base/text.h"
#include "core/storage.h"
#include "platform/thread_name.h"

namespace quillbrook::storage {

struct RecordWriter::State {
    explicit State(std::string failure_line) : failure(std::move(failure_line)) {}
    const std::string failure;
    std::mutex m;
    std::condition_variable work;  // a text waits, or the thread is to end
    std::condition_variable idle;  // nothing waits and nothing is being written
    std::optional<std::pair<std::string, std::string>> pending;  // path, text
    // The path of the latest text handed over.
    std::string path;
    bool busy = false;
    bool stop = false;
    // Let go by finish: the thread logs nothing more, as the process may be ending.
    bool abandoned = false;
};

namespace {

using State = RecordWriter::State;

// Saves one text; a rename that another program refused is tried again after
// each wait of kRetryWaits, unless a newer text arrives meanwhile: that one is
// saved instead; a text that a newer one follows leaves the folder's flush to
// that one. Returns the failure to log, if any.
std::optional<std::string> save_one(State& st, const std::string& path, const std::string& text) {
    bool superseded = false;
    SaveControl control;
    control.retry = [&](int attempt) {
        if (attempt >= static_cast<int>(std::size(RecordWriter::kRetryWaits))) return false;
        std::unique_lock<std::mutex> lock(st.m);
        superseded = st.work.wait_for(lock, RecordWriter::kRetryWaits[attempt],
                                      [&] { return st.pending.has_value(); });
        return !superseded;
    };
    control.superseded = [&] {
        const std::lock_guard<std::mutex> hold(st.m);
        return st.pending && st.pending->first == path;
    };
    try {
        save_atomically(path, text, control);
    } catch (const std::exception& e) {
        if (!superseded) return std::string(e.what());
    }
    return std::nullopt;
}

void run(const std::shared_ptr<State>& st) {
    thread_name::set_current("store-writer");
    std::unique_lock<std::mutex> lock(st->m);
    for (;;) {
        st->work.wait(lock, [&] { return st->pending || st->stop; });
        if (!st->pending) return;
        auto [path, text] = std::move(*st->pending);
        st->pending.reset();
        st->busy = true;
        lock.unlock();
        const auto error = save_one(*st, path, text);
        lock.lock();
        if (error && !st->abandoned) logging::root().error(st->failure + text::cut_for_log(*error));
        st->busy = false;
        if (!st->pending) st->idle.notify_all();
    }
}

}  // namespace

RecordWriter::RecordWriter(std::string failure)
    : failure_(std::move(failure)), state_(std::make_shared<State>(failure_)) {}

RecordWriter::~RecordWriter() {
    finish();
}

void RecordWriter::write(const std::string& path, std::string text) {
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([st = state_] { run(st); });
        } catch (const std::exception&) {
            // No thread to be had: this save waits for the disk, as saves did.
            try {
                save_atomically(path, text);
            } catch (const std::exception& e) {
                logging::root().error(failure_ + text::cut_for_log(e.what()));
            }
            return;
        }
    }
    {
        const std::lock_guard<std::mutex> hold(state_->m);
        state_->pending.emplace(path, std::move(text));
        state_->path = path;
    }
    state_->work.notify_one();
}

bool RecordWriter::flush(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(state_->m);
    return state_->idle.wait_for(lock, limit, [&] { return !state_->pending && !state_->busy; });
}

void RecordWriter::finish() {
    if (!thread_.joinable()) return;
    const bool done = flush(kFinishLimit);
    std::string path;
    {
        const std::lock_guard<std::mutex> hold(state_->m);
        state_->stop = true;
        state_->abandoned = !done;
        path = state_->path;
    }
    state_->work.notify_all();
    if (done) {
        thread_.join();
        const std::lock_guard<std::mutex> hold(state_->m);
        state_->stop = false;
        return;
    }
    logging::root().error(fmt(
        "保存未在 %d 秒内写完，不再等待: %s",
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(kFinishLimit).count()),
        path));
    thread_.detach();
    state_ = std::make_shared<State>(failure_);
}

}  // namespace quillbrook::storage
