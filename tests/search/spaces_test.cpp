/*
 * Checks how a library's spaces are written to spaces.json and read back. Rendering fixes the
 * exact bytes, saving puts those bytes in place through a temporary sibling, and loading gives
 * either the list or an error text. A missing file is an empty list, while a file with bad content
 * and a file the system cannot read give different messages. Each test that touches the disk works
 * in temporary folders of its own.
 */
#include "search/spaces.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The whole text is compared, so key order, the two-space indent and the missing final newline are
// all part of the format. The ten filter fields shown are written even at their defaults, quotes
// are escaped, and "é" stays as plain UTF-8.
TEST(Spaces, FileByteLayout) {
  Space saved{"lq2x1", "Reading \"list\"", {}, false};
  saved.filter.query = "tea é";
  saved.filter.favorite = true;
  saved.filter.tz = -120;  // never written
  Space collection{"c1", "Trip", {}, true};
  collection.filter.space = "c1";
  EXPECT_EQ(render_spaces_file({saved, collection}),
            "[\n"
            "  {\n"
            "    \"id\": \"lq2x1\",\n"
            "    \"name\": \"Reading \\\"list\\\"\",\n"
            "    \"filter\": {\n"
            "      \"query\": \"tea é\",\n"
            "      \"kind\": \"\",\n"
            "      \"tag\": \"\",\n"
            "      \"color\": \"\",\n"
            "      \"favorite\": true,\n"
            "      \"sort\": \"\",\n"
            "      \"broken\": false,\n"
            "      \"status\": \"\",\n"
            "      \"space\": \"\",\n"
            "      \"when\": \"\"\n"
            "    },\n"
            "    \"manual\": false\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"c1\",\n"
            "    \"name\": \"Trip\",\n"
            "    \"filter\": {\n"
            "      \"query\": \"\",\n"
            "      \"kind\": \"\",\n"
            "      \"tag\": \"\",\n"
            "      \"color\": \"\",\n"
            "      \"favorite\": false,\n"
            "      \"sort\": \"\",\n"
            "      \"broken\": false,\n"
            "      \"status\": \"\",\n"
            "      \"space\": \"c1\",\n"
            "      \"when\": \"\"\n"
            "    },\n"
            "    \"manual\": true\n"
            "  }\n"
            "]");
  // An empty list has no line break between its brackets, unlike a filled one.
  EXPECT_EQ(render_spaces_file({}), "[]");
}

TEST(Spaces, AbsentFileIsEmptyAndNothingIsCreated) {
  TempDir dir;
  // No file counts as success with no spaces, so a caller need not look for the file first.
  auto spaces = load_spaces(dir.str());
  ASSERT_TRUE(spaces) << spaces.error();
  EXPECT_TRUE(spaces->empty());
  EXPECT_FALSE(fs::exists(dir / "spaces.json"));
}

// A space may be an object or an array by position (id, name, filter, manual). One element is too
// few and five are too many, but the filter's own array may stop early, as ["q"] does. A byte
// order mark, a repeated known key, and a second value after the list are each refused.
TEST(Spaces, ReadingRules) {
  struct Case {
    const char* file;
    const char* error;  // empty: readable
  } cases[] = {
      {"", "couldn't be read (parse error at line 1, column 1"},
      {"  \n", "couldn't be read (parse error"},
      {"\xEF\xBB\xBF[]", "couldn't be read (expected value at line 1 column 1); it was left as is"},
      {"{}", "couldn't be read (invalid type: map, expected a sequence); it was left as is"},
      {R"([{"name":"n"}])", "couldn't be read (missing field `id`); it was left as is"},
      {R"([{"id":"a"}])", "couldn't be read (missing field `name`); it was left as is"},
      {R"([{"id":"a","name":"n","id":"b"}])", "couldn't be read (duplicate field `id`); it was left as is"},
      {R"([{"id":"a","name":null}])", "couldn't be read (invalid type: null, expected a string)"},
      {R"([{"id":"a","name":"n","manual":1}])", "expected a boolean"},
      {R"([{"id":"a","name":"n","filter":{"tz":1.5}}])", "expected i32"},
      {R"([["a"]])", "invalid length 1"},
      {R"([["a","n",{},false,1]])", "invalid length 5"},
      {R"([] [])", "couldn't be read (parse error at line 1, column 4"},
      {R"([{"id":"a","name":"n"}])", ""},
      {R"([["a","n",["q"],true]])", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "spaces.json", c.file);
    auto spaces = load_spaces(dir.str());
    // An empty expected text marks a file that must load.
    if (*c.error == 0) {
      // The text after << is built only when the check fails, so error() is not asked of a good
      // result.
      EXPECT_TRUE(spaces) << c.file << ": " << spaces.error();
      continue;
    }
    ASSERT_FALSE(spaces) << c.file;
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(spaces.error().rfind("spaces.json couldn't be read (", 0), 0u) << spaces.error();
    EXPECT_NE(spaces.error().find(c.error), std::string::npos) << c.file << " -> " << spaces.error();
    EXPECT_NE(spaces.error().find("); it was left as is"), std::string::npos) << spaces.error();
    // Backs up the words "left as is": a refused load must not rewrite the file, or its content
    // would be lost.
    EXPECT_EQ(read_file(dir / "spaces.json"), c.file);
  }
}

TEST(Spaces, DefaultsAndCanonicalRewrite) {
  TempDir dir;
  // One space with an unknown key and no filter, one with a partial filter, and one by position
  // that repeats the id "a".
  write_file(dir / "spaces.json",
             R"([{"id":"a","name":"A","colour":"red"},{"id":"b","name":"B","filter":{"tag":"x","tz":60,"y":1}},)"
             R"(["a","dup",["q","note"],true]])");
  auto spaces = load_spaces(dir.str());
  ASSERT_TRUE(spaces) << spaces.error();
  ASSERT_EQ(spaces->size(), 3u);
  EXPECT_EQ((*spaces)[0].filter, Filter{});
  EXPECT_FALSE((*spaces)[0].manual);
  EXPECT_EQ((*spaces)[1].filter.tz, 60);
  // Places in a filter array follow the order of the written file: query first, then kind.
  EXPECT_EQ((*spaces)[2].filter.kind, "note");
  EXPECT_TRUE((*spaces)[2].manual);
  ASSERT_TRUE(save_spaces(dir.str(), *spaces));
  std::string written = read_file(dir / "spaces.json");
  EXPECT_EQ(written, render_spaces_file(*spaces));
  // Unknown keys are accepted on reading but do not survive a save, and neither does tz.
  EXPECT_EQ(written.find("colour"), std::string::npos);
  EXPECT_EQ(written.find("tz"), std::string::npos);
  EXPECT_EQ(written.find("\"y\""), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "spaces.json.tmp"));
  auto again = load_spaces(dir.str());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), 3u);  // both spaces with id "a" kept
  // The 60 read from the first file was not written, so loading again gives the default 0.
  EXPECT_EQ((*again)[1].filter.tz, 0);
}

TEST(Spaces, UnreadableFileIsNotTouched) {
  TempDir dir;
  // A folder under the file's name exists but cannot be read as a file, which gives system error
  // 21.
  fs::create_directory(dir / "spaces.json");
  auto spaces = load_spaces(dir.str());
  ASSERT_FALSE(spaces);
  EXPECT_EQ(spaces.error(), "spaces.json couldn't be read (Is a directory (os error 21)); try again in a moment");

  TempDir file_root;
  write_file(file_root / "lib", "not a folder");
  // Here the library path is itself a file, so the system reports error 20, not a directory.
  // Taking that for a missing file would show an empty list in place of the failure.
  auto under_file = load_spaces((file_root / "lib").string());
  ASSERT_FALSE(under_file);
  EXPECT_NE(under_file.error().find("(os error 20)); try again in a moment"), std::string::npos);
}

TEST(Spaces, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  write_file(dir / "spaces.json", "[]");
  fs::create_directory(dir / "spaces.json.tmp");  // the temporary sibling cannot be written
  // The folder holds the sibling's name, so the save fails before spaces.json is replaced.
  auto saved = save_spaces(dir.str(), {Space{"a", "A", {}, false}});
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("os error"), std::string::npos) << saved.error();
  // The old content is whole because new bytes go to the sibling first, not into the file itself.
  EXPECT_EQ(read_file(dir / "spaces.json"), "[]");
}

}  // namespace
}  // namespace pebblenook
