// A save from the extension with an enormous tag list: answered, and the library lock held for
// about as much work as for a save with one tag, so the window is not kept waiting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/item.h"
#include "server/extension_api_support.h"
#include "support/thread_cpu_clock.h"

namespace pebblenook::testing {
namespace {

TEST(ExtensionLargeSave, HundredThousandTagsHoldTheLockLikeOne) {
  ApiServer server;
  server.t.state.measure_holds(thread_cpu_ns);
  auto save = [&](const std::string& tags) {
    const std::string body = nlohmann::json{{"kind", "note"}, {"content", "hello"}, {"tags", tags}}.dump();
    RawReply reply = server.ask("POST", "/api/save", body);
    EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 200);
    server.t.jobs.wait_idle();
    return nlohmann::json::parse(reply.body, nullptr, false).value("id", "");
  };
  save("one");
  const int64_t one_tag = server.t.state.take_longest_hold();

  std::string tags;
  for (int i = 0; i < 100'000; ++i) tags += "#Tag" + std::to_string(i) + ", tag" + std::to_string(i) + " ";
  const std::string id = save(tags);
  const int64_t many_tags = server.t.state.take_longest_hold();

  auto locked = server.t.state.lock();
  auto item = load_item(locked.library(), id);
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->tags.substr(0, 15), "tag0 tag1 tag2 ");
  EXPECT_EQ(std::count(item->tags.begin(), item->tags.end(), ' '), 99'999);
  // Processor time of the holding thread, so a busy machine does not stretch it.
  EXPECT_LT(many_tags - one_tag, 1'000'000'000) << "one tag: " << one_tag << " ns, 100,000 tags: " << many_tags;
}

}  // namespace
}  // namespace pebblenook::testing
