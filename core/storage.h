#pragma once
// File and browser-storage steps shared by the settings and achievements stores:
// reading a stored document, copying a damaged one aside, and saving through a
// temporary file and one rename.
#include <string>

#include "base/json_text.h"

namespace quillbrook::storage {

// Reads the file as UTF-8 text and parses it as JSON. With `skip_bom` a UTF-8
// signature at the start is skipped; without it the signature is a decode
// error. Throws std::exception with a readable text on any failure.
Json read_json_file(const std::string& path, bool skip_bom);

// Writes `text` to path + ".tmp" and renames it onto `path` in one step. Throws
// std::exception on failure; the file at `path` is then untouched.
void save_atomically(const std::string& path, const std::string& text);

// The templates of the two warnings a backup may log.
struct BackupMessages {
    const char* copied;  // one %s: the copy's path
    const char* failed;  // one %s: the error's text
};

// Copies a damaged file to path + ".corrupt.bak", or, when that name is taken,
// to "%s.%d.bak" with the current Unix seconds; logs the outcome as a warning.
// Never fails.
void backup_corrupt(const std::string& path, const BackupMessages& messages);

// The browser's counterpart: keeps the unreadable item under key +
// ".corrupt.bak" so that replacing it loses nothing. Returns false when even
// that copy could not be written (the caller then must not overwrite the item).
bool backup_corrupt_item(const std::string& key, const std::string& value);

}  // namespace quillbrook::storage
