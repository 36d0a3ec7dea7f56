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
// A copied file list is taken up to this many bytes (tens of thousands of files).
inline constexpr uint64_t PASTED_LIST_BYTES_LIMIT = 4'194'304;
// The clipboard's text is taken up to this many bytes.
inline constexpr uint64_t PASTED_TEXT_BYTES_LIMIT = 16'777'216;
// A file list is read up to this many files; the rest are answered as too many.
inline constexpr size_t PASTED_FILES_LIMIT = 100;

// Why an entry of a paste was not taken, in the window's words.
inline constexpr const char* PASTED_FILE_TOO_LARGE =
    "This file is too large to paste (over 100 MB). Drop it onto the window instead.";
inline constexpr const char* PASTED_TOTAL_TOO_LARGE =
    "The files of this paste are over 100 MB together. Paste fewer at a time.";
inline constexpr const char* PASTED_TOO_MANY = "Only 100 files can be pasted at once.";
inline constexpr const char* PASTED_NOT_A_FILE = "Only files can be pasted, not folders, devices or pipes.";
inline constexpr const char* PASTED_NOT_A_PICTURE = "Only pictures and PDFs can be pasted.";
inline constexpr const char* PASTED_NOT_LOCAL = "Only files on this computer can be pasted.";
inline constexpr const char* PASTED_BAD_ADDRESS = "The copied address of this file can't be read.";

// One entry of a file list: the local path it names, or why it names none.
struct PastedPath {
  std::string name;   // the file's own name (the last part of the address when it is no path)
  std::string path;   // absolute, percent-decoded; empty when refused
  std::string error;  // why, when refused
  bool operator==(const PastedPath&) const = default;
};

// Every entry of a file list (text/uri-list or x-special/gnome-copied-files: its "copy" or "cut"
// head, comments and empty lines are no entries): "file:" URIs with no host or "localhost" are
// local paths; another host or scheme, a bad or NUL escape, a query are refused with the reason.
std::vector<PastedPath> pasted_file_paths(std::string_view list);

struct PastedFile {
  std::string name;   // the file's own name, empty for a picture from the clipboard
  std::string type;   // "image/png", "application/pdf", ...; empty for anything else
  std::string bytes;  // the file, when it is kept
  std::string error;  // why it was not taken
};

// The picture or PDF type of the bytes, empty for anything else.
std::string pasted_type(std::string_view bytes);

// Reads one file of a file list; `budget` is what this paste may still read and drops by what
// is read. The path is looked at before it is opened: only a regular file (through links) is.
PastedFile read_pasted_file(const std::string& path, uint64_t& budget);

// The answer of read_clipboard: {"files": [{"name", "type", then "data" (Base64) or "error"}]},
// one for every entry of a file list, one (named "") for a picture refused as too large or a list
// too long to take. With no files, the clipboard's "uri_list" (a list naming no local file: links)
// and "text" follow when it holds them.
nlohmann::ordered_json pasted_files_answer(ClipboardContents contents);

}  // namespace pebblenook
