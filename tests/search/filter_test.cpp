/*
 * Pins how a filter is read from JSON, as an object or as an array of values in field order, and
 * how it is written back. Refusals are compared by their exact text. Duplicate keys are tested on
 * the strict text reader instead, because a parsed document no longer shows them.
 */
#include "search/filter.h"

#include <gtest/gtest.h>

#include "core/command_args.h"
#include "core/strict_json.h"

namespace pebblenook {
namespace {

using nlohmann::json;

TEST(Filter, ObjectWithDefaultsAndUnknownKeys) {
  // Keys left out keep the defaults of `Filter`, and the unknown `extra` is passed over without an
  // error.
  auto f = deserialize_filter(json::parse(R"({"query":"tea","favorite":true,"tz":-120,"extra":[1,2]})"));
  ASSERT_TRUE(f) << f.error();
  Filter want;
  want.query = "tea";
  want.favorite = true;
  want.tz = -120;
  EXPECT_EQ(*f, want);
  EXPECT_EQ(*deserialize_filter(json::object()), Filter{});
}

TEST(Filter, ArrayFormInFieldOrder) {
  // Position takes the place of the key: the first value is the query and the eleventh, 60, is tz.
  // A twelfth is refused in the test below.
  auto f = deserialize_filter(json::parse(R"(["q","note","t","#ffffff",true,"title",true,"unread","s1","today",60])"));
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->query, "q");
  EXPECT_EQ(f->color, "#ffffff");
  EXPECT_TRUE(f->broken);
  EXPECT_EQ(f->space, "s1");
  EXPECT_EQ(f->tz, 60);
  // A shorter array is accepted too; the fields past its end keep their defaults.
  auto short_form = deserialize_filter(json::parse(R"(["q","note"])"));
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->kind, "note");
  EXPECT_EQ(short_form->tag, "");
}

TEST(Filter, Refusals) {
  // A whole number one step outside 32 bits, such as 2147483648, is an invalid value, while 1.5 is
  // an invalid type.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"query":5})", "invalid type: integer `5`, expected a string"},
      {R"({"favorite":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"kind":null})", "invalid type: null, expected a string"},
      {R"({"tz":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"tz":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"tz":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"(["","","","",false,"",false,"","","",0,"x"])", "invalid length 12, expected fewer elements in array"},
      {R"("query")", "invalid type: string \"query\", expected struct Filter"},
  };
  for (const auto& c : cases) {
    auto f = deserialize_filter(json::parse(c.json));
    ASSERT_FALSE(f) << c.json;
    EXPECT_EQ(f.error(), c.error);
  }
  // The lowest 32-bit number is itself still accepted, one above the refused -2147483649.
  EXPECT_TRUE(deserialize_filter(json::parse(R"({"tz":-2147483648})")));
}

TEST(Filter, DuplicateKeysAreRefusedWhenReadFromText) {
  // A plain parse keeps one of the two values silently; the strict reader names the key.
  auto doc = parse_json_strict(R"({"query":"a","tag":"x","query":"b"})");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "duplicate field `query`");
  auto nested = parse_json_strict(R"([{"id":"1","filter":{"tag":"a","tag":"b"}}])");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "duplicate field `tag`");
  // The same key in two different objects is fine.
  EXPECT_TRUE(parse_json_strict(R"([{"tag":"a"},{"tag":"b"}])"));
  // Text after a complete document is an error, placed at the x, the fourth character.
  auto trailing = parse_json_strict("[] x");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().find("line 1, column 4"), std::string::npos) << trailing.error();
}

TEST(Filter, CommandArgumentErrors) {
  CommandArgs missing("count_items", json::object());
  auto a = deserialize_filter_arg(missing);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(),
            "invalid args `filter` for command `count_items`: command count_items missing required key filter");
  // A fault inside the filter gets the same prefix, with argument and command, as a missing one.
  CommandArgs wrong("list_items", json::parse(R"({"filter":{"sort":1}})"));
  auto b = deserialize_filter_arg(wrong);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "invalid args `filter` for command `list_items`: invalid type: integer `1`, expected a string");
}

TEST(Filter, StoredFormHasTenKeysWithoutTz) {
  Filter f;
  // Set to a value other than the default, so its absence below shows that tz is never written.
  f.tz = 300;
  f.tag = "x";
  EXPECT_EQ(filter_json(f).dump(),
            R"({"query":"","kind":"","tag":"x","color":"","favorite":false,"sort":"","broken":false,)"
            R"("status":"","space":"","when":""})");
}

}  // namespace
}  // namespace pebblenook
