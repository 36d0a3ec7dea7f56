#pragma once
// What a paste saves when the page could not read the clipboard itself: the clipboard's picture,
// or the files of a copied file list. Any program may put a file list on the clipboard, so its
// files are taken as carefully as a drop's: local regular files only, within a size bound, kept
// as pictures or PDFs by their own bytes, never by their names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shell.h"

namespace pebblenook {

// One file, and all files of one paste together, may hold at most this many bytes.
inline constexpr uint64_t PASTED_BYTES_LIMIT = 104'857'600;
// A file list is read up to this many entries.
inline constexpr size_t PASTED_FILES_LIMIT = 100;
inline constexpr const char* PASTED_FILE_TOO_LARGE =
    "This file is too large to paste (over 100 MB). Drop it onto the window instead.";

// The local paths of a file list: "file:" URIs with no host or "localhost", percent-decoded and
// absolute; every other line (the "copy" or "cut" head, comments, other schemes and hosts) is
// left out.
std::vector<std::string> pasted_file_paths(std::string_view list);

struct PastedFile {
  std::string name;   // the file's own name, empty for a picture from the clipboard
  std::string type;   // "image/png", "application/pdf", ...; empty for anything else
  std::string bytes;  // the file, when it is kept
  std::string error;  // why a picture or PDF could not be read
};

// The picture or PDF type of the bytes, empty for anything else.
std::string pasted_type(std::string_view bytes);

// Reads one file of a file list; `budget` is what this paste may still read and drops by what
// is read.
PastedFile read_pasted_file(const std::string& path, uint64_t& budget);

// The answer of read_clipboard: {"files": [{"name", "type", then "data" (Base64) or "error"}]},
// empty when the clipboard holds neither a picture nor a file list.
nlohmann::ordered_json pasted_files_answer(const ClipboardContents& contents);

}  // namespace pebblenook
