#pragma once
// File and browser-storage steps shared by the settings and achievements stores:
// reading a stored document, copying a damaged one aside, and saving so that a
// reader, a second copy of the game or a power loss never meets a part file.
#include <cstddef>
#include <functional>
#include <string>

#include "base/json_text.h"

namespace quillbrook::storage {

// A record is a few kilobytes; anything beyond this is not one of ours.
inline constexpr std::size_t kMaxRecordBytes = 1u << 20;

// Reads the file as UTF-8 text and parses the whole of it as JSON. Only a
// regular file is read (a pipe, a device or a directory is refused without
// waiting on it), and only up to kMaxRecordBytes. With `skip_bom` a UTF-8
// signature at the start is skipped; without it the signature is a decode
// error. Throws std::exception with a readable text on any failure.
Json read_json_file(const std::string& path, bool skip_bom);

// The decoding half of read_json_file, for bytes already in memory.
Json decode_json(std::string data, bool skip_bom);

// How the writer thread of a store steers its saves.
struct SaveControl {
    // Asked when the replacing rename was refused because another program
    // holds the record (a virus scanner, a sync tool): `attempt` counts from 0.
    // Returns whether to try the rename again, having waited as it sees fit.
    std::function<bool(int attempt)> retry;
    // Asked once the rename is done: true when a newer record of the same path
    // follows at once. Its flush of the folder also makes this rename last, so
    // this one's is left out (on Windows the rename itself writes through).
    std::function<bool()> superseded;
};

// Writes `text` to a temporary file of its own in the same folder (created
// exclusively, never through a link), flushes it to the disk, renames it onto
// `path` in one step and flushes the folder. A reader sees the old content or
// the new, never a part. Throws std::exception on failure; the file at `path`
// is then untouched (unless only the final flush of the folder failed) and the
// temporary file is removed. Without a `retry` a refused rename fails at once.
void save_atomically(const std::string& path, const std::string& text,
                     const SaveControl& control = {});

// Removes the temporary files (`path`.tmp.<process>.<n>) that saves of `path`
// left behind in processes that no longer run. A running process's file, the
// record and every other name stay. Never fails.
void remove_leftovers(const std::string& path);

// Tests and benchmarks only: stand-ins for a slow or contended disk, seen by
// every save of the process, from any thread.
struct SaveHooks {
    // Runs before each flush to the disk, with the path flushed (the temporary
    // file's, then, where the platform flushes it, the folder's).
    std::function<void(const std::string& path)> before_flush;
    // Runs before each try of the replacing rename of `tmp` (written whole and
    // closed) onto `path`; returns true to have it refused as when another
    // program holds the record.
    std::function<bool(const std::string& tmp, const std::string& path)> refuse_replace;
};
// Empty hooks end the stand-in.
void set_save_hooks(SaveHooks hooks);

// The templates of the two warnings a backup may log.
struct BackupMessages {
    const char* copied;  // one %s: the copy's path
    const char* failed;  // one %s: the error's text
};

// Copies a damaged file to path + ".corrupt.bak", or, when that name is taken,
// to "%s.%d.bak" with the current Unix seconds; logs the outcome as a warning.
// Never fails.
void backup_corrupt(const std::string& path, const BackupMessages& messages);

// A browser item that a store could not read when it loaded (it did not parse,
// or the storage could not be reached). Replacing it would lose the player's
// record, so before the store's first save over it the item is copied aside
// under key + ".corrupt.bak", or, when that backup exists, under the "%s.%d.bak"
// name with the Unix seconds, as damaged files are.
class UnreadItem {
  public:
    void remember() { pending_ = true; }
    // Before a save over `key`: keeps the unread item aside once. Throws when
    // that fails, so the save stops and the item stays as it is; the next save
    // tries again.
    void protect(const std::string& key);
    bool pending() const { return pending_; }

  private:
    bool pending_ = false;
};

}  // namespace quillbrook::storage
