// Reading and writing an item file must be stable: for any text the reader accepts, read, write,
// read gives the same record, and writing that record again gives the same bytes. Otherwise every
// save drifts the user's file a little further.
#include <gtest/gtest.h>

#include <cstdlib>

#include "markdown/item_file.h"
#include "support/item_file_texts.h"

namespace pebblenook {
namespace {

constexpr int64_t FALLBACK = 1'700'000'000'000;  // whole seconds, as every "created" line is

// Empty when the text is stable, else what drifted.
std::string drift_of(const std::string& text) { return testing::item_file_drift(text); }

// The drifts found by fuzzing parse, write, parse, each once a line of its own.
TEST(ItemFileStability, KnownDrifts) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"comment line first in the front matter", "---\n# written by another tool\ntitle: \"T\"\n---\nbody\n"},
      {"blank line first in the front matter", "---\n\ntitle: \"T\"\n---\nbody\n"},
      {"indented line first in the front matter", "---\n  stray: indented\ntitle: \"T\"\n---\nbody\n"},
      {"carriage returns before a line feed", "---\nkind: note\n---\na\r\r\r\nb\r\r\nc\n"},
      {"a space id holding a comma", "---\nspaces: [\"a,b\",\"c\"]\n---\n"},
      {"a zone offset in created", "---\ncreated: 2024-03-01T09:00:00+02:00\n---\n"},
      {"progress finer than the writer's decimals", "---\nprogress: 0.2555\n---\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(drift_of(c.text), "") << c.name;
}

TEST(ItemFileStability, WhatTheDriftsUsedToLose) {
  const ItemFile commented = parse_item_markdown("---\n# from another tool\ntitle: \"T\"\n---\n", FALLBACK);
  EXPECT_EQ(render_item_markdown(commented),
            "---\n# from another tool\nkind: note\ntitle: \"T\"\ncreated: 2023-11-14T22:13:20Z\n---\n");
  EXPECT_EQ(parse_item_markdown(render_item_markdown(commented), FALLBACK).extra_lines,
            std::vector<std::string>{"# from another tool"});

  const ItemFile spaces = parse_item_markdown("---\nspaces: [\"a,b\",\"c\"]\n---\n", FALLBACK);
  EXPECT_EQ(spaces.spaces, (std::vector<std::string>{"a,b", "c"}));

  // The same instant, said the way the user wrote it.
  const ItemFile zoned = parse_item_markdown("---\nkind: note\ncreated: 2024-03-01T09:00:00+02:00\n---\n", 0);
  EXPECT_EQ(zoned.created_at, 1709276400000);  // 07:00 UTC
  EXPECT_EQ(render_item_markdown(zoned), "---\nkind: note\ncreated: 2024-03-01T09:00:00+02:00\n---\n");
}

// A bounded fuzz run on every test run; PEBBLENOOK_FUZZ_SEED and PEBBLENOOK_FUZZ_ROUNDS ask for
// another or a longer one.
TEST(ItemFileStability, AnyTextReadWriteReadGivesTheSameRecordAndBytes) {
  const char* seed = std::getenv("PEBBLENOOK_FUZZ_SEED");
  const char* rounds = std::getenv("PEBBLENOOK_FUZZ_ROUNDS");
  testing::expect_stable_item_texts(seed ? std::strtoull(seed, nullptr, 10) : 20240301,
                                    rounds ? std::atol(rounds) : 30'000);
}

}  // namespace
}  // namespace pebblenook
