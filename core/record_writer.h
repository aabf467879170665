#pragma once
// Saves one store's record on a thread of its own, so that neither a frame nor
// a key press waits for the disk. The caller hands over the record's whole text
// and goes on; the newest text wins: one still waiting is replaced by a newer
// one, and nothing older is written after a newer one.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quillbrook::storage {

class RecordWriter {
  public:
    // How long finishing waits for the disk before the program goes on.
    static constexpr std::chrono::milliseconds kFinishLimit{3000};
    // The waits between tries of a rename that another program refused: about
    // a second in all.
    static constexpr std::chrono::milliseconds kRetryWaits[] = {
        std::chrono::milliseconds(50),  std::chrono::milliseconds(100),
        std::chrono::milliseconds(150), std::chrono::milliseconds(200),
        std::chrono::milliseconds(250), std::chrono::milliseconds(250)};

    // A failed save logs an error line of `failure` followed by the error's text.
    explicit RecordWriter(std::string failure);
    // Finishes (see finish).
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Hands over the whole text of the record at `path`; returns at once. Called
    // from one thread at a time (the store's owner).
    void write(const std::string& path, std::string text);
    // Waits until every text handed over is on the disk or its failure logged,
    // at most `limit`; true when that is so.
    bool flush(std::chrono::milliseconds limit = kFinishLimit);
    // Flushes within kFinishLimit and ends the thread. When the disk has not
    // answered by then, logs an error and lets the thread go: the save may
    // still end while the process does. Later writes start the thread anew.
    void finish();

    // What the writer shares with its thread, which may outlive it.
    struct State;

  private:
    std::string failure_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace quillbrook::storage
