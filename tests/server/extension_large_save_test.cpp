// Saves from the extension with enormous tag lists: a million tags are refused with the reason
// before the library is touched; the most an item holds is saved, and the library lock is held
// for about as much work as for a save with one tag, so the window is not kept waiting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/item.h"
#include "markdown/tags.h"
#include "server/extension_api_support.h"
#include "support/thread_cpu_clock.h"

namespace pebblenook::testing {
namespace {

struct LargeSave : ::testing::Test {
  ApiServer server;
  RawReply save(const std::string& tags, const std::string& kind = "note") {
    const std::string body = nlohmann::json{{"kind", kind}, {"content", "hello"}, {"tags", tags}}.dump();
    RawReply reply = server.ask("POST", "/api/save", body);
    server.t.jobs.wait_idle();
    return reply;
  }
};

TEST_F(LargeSave, AMillionTagsAreRefusedWithTheReason) {
  std::string million;
  for (int i = 0; i < 1'000'000; ++i) million += "t" + std::to_string(i) + " ";
  std::string long_tag(5'000, 'x');
  for (const auto& [tags, error] : std::vector<std::pair<std::string, std::string>>{
           {million, TOO_MANY_TAGS},
           {"fine " + long_tag, "A tag can be at most 100 characters long; “xxxxxxxxxxxxxxxxxxxxxxxx…” is longer."}}) {
    for (const char* kind : {"note", "bookmark"}) {
      RawReply reply = save(tags, kind);
      EXPECT_EQ(reply.status, 400) << kind;
      EXPECT_EQ(nlohmann::json::parse(reply.body, nullptr, false).value("error", ""), error) << kind;
    }
  }
  EXPECT_TRUE(server.t.items_changed().empty());
  EXPECT_EQ(server.ask("GET", "/api/tags").body, "[]");
}

TEST_F(LargeSave, TheMostTagsAnItemHoldsHoldTheLockLikeOne) {
  server.t.state.measure_holds(thread_cpu_ns);
  ASSERT_EQ(save("one").status, 200);
  const int64_t one_tag = server.t.state.take_longest_hold();

  std::string tags;
  for (size_t i = 0; i < MOST_TAGS; ++i) tags += "#Tag" + std::to_string(i) + ", tag" + std::to_string(i) + " ";
  RawReply reply = save(tags);
  ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 200);
  const int64_t many_tags = server.t.state.take_longest_hold();
  const std::string id = nlohmann::json::parse(reply.body, nullptr, false).value("id", "");

  auto locked = server.t.state.lock();
  auto item = load_item(locked.library(), id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->tags.substr(0, 15), "tag0 tag1 tag2 ");
  EXPECT_EQ(std::count(item->tags.begin(), item->tags.end(), ' '), static_cast<long>(MOST_TAGS - 1));
  // Processor time of the holding thread, so a busy machine does not stretch it.
  EXPECT_LT(many_tags - one_tag, 1'000'000'000) << "one tag: " << one_tag << " ns, 500 tags: " << many_tags;
}

}  // namespace
}  // namespace pebblenook::testing
