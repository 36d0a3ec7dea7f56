// One chat completion against the fake engine: what the engine is started with, what the request
// carries, and how each kind of answer comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/base64.h"
#include "llm/engine_request.h"
#include "llm/local_engine.h"
#include "llm/engine_fixture.h"
#include "support/http_server.h"
#include "support/scoped_env.h"

namespace pebblenook::llm::testing {
namespace {

// The start record holds the environment as NAME=value strings. Matching on the name plus "="
// keeps LANG from matching a LANGUAGE entry. A variable set to nothing comes back as an empty
// text, an absent one as "(unset)", so the two can be told apart in a failure message.
std::string env_value(const nlohmann::json& start, const std::string& name) {
  for (const std::string entry : start["env"])
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  return "(unset)";
}

// The variables must be in place before the engine starts, since it is the start that builds the
// engine's environment from the program's. One start and one request then cover arguments,
// environment, process state and body, and the records of both are compared with each other.
TEST(EngineRequest, StartsTheEngineWithTheKeyOnlyInItsEnvironment) {
  pebblenook::testing::ScopedEnv env;
  env.set("LLAMA_ARG_CTX_SIZE", "99");  // would change the engine's options behind its arguments
  // The next two are a pair: a variable the engine has no use for must be held back, while the
  // locale must get through unchanged.
  env.set("SECRET_TOKEN", "x");
  env.set("LANG", "C.UTF-8");
  env.set("LD_LIBRARY_PATH", "/opt/gpu/lib:/usr/local/lib");  // a GPU build's libraries
  // A proxy in the environment is never used for the engine.
  pebblenook::testing::HttpServer proxy;
  env.set("http_proxy", proxy.origin());
  env.set("HTTP_PROXY", proxy.origin());
  env.set("ALL_PROXY", proxy.origin());
  EngineFixture f;
  auto& engine = f.make();

  // The escape \xd8 ends at the j, which is no hex digit, so the picture is six bytes: ff, d8 and
  // the letters of jpeg. The two high bytes show that the picture is treated as bytes and not as
  // UTF-8 text.
  auto answer = engine_request(engine, picture_content("\xff\xd8jpeg", "Describe."), 120);
  ASSERT_TRUE(answer.ok()) << answer.text;
  EXPECT_EQ(answer.text, "A cat on a mat.");
  EXPECT_EQ(proxy.request_count(), 0u);
  EXPECT_TRUE(engine.awake());

  auto starts = f.starts();
  ASSERT_EQ(starts.size(), 1u);
  const auto& start = starts[0];
  std::vector<std::string> args = start["args"];
  // Asserted, not expected: the port is read from index 7 below, which needs the list to be long
  // enough.
  ASSERT_EQ(args.size(), 20u);
  // The port differs from start to start, so it is taken from the record itself. The comparison
  // then checks its place after --port, not its value.
  std::string port = args[7];
  std::vector<std::string> expected = {"-m",
                                       (f.model_dir / kModelFileName).string(),
                                       "--mmproj",
                                       (f.model_dir / kProjectorFileName).string(),
                                       "--host",
                                       "127.0.0.1",
                                       "--port",
                                       port,
                                       "-c",
                                       "8192",
                                       "-np",
                                       "1",
                                       "-t",
                                       "3",
                                       "--image-max-tokens",
                                       "512",
                                       "--no-webui",
                                       "--no-slots",
                                       "--log-colors",
                                       "off"};
  EXPECT_EQ(args, expected);

  std::string key = env_value(start, "LLAMA_API_KEY");
  // 64 lower-case hex digits carry 32 bytes of key.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
  // Other users of the machine can usually read a process's arguments, but not its environment, so
  // the key must not be part of any argument.
  for (const auto& a : args) EXPECT_EQ(a.find(key), std::string::npos);
  // The loader searches this list from left to right. With the engine's own folder in front,
  // libraries lying beside it win over others of the same name in the inherited folders.
  EXPECT_EQ(env_value(start, "LD_LIBRARY_PATH"), f.engine_dir.string() + ":/opt/gpu/lib:/usr/local/lib");
  EXPECT_EQ(env_value(start, "LANG"), "C.UTF-8");
  for (const std::string entry : start["env"]) {
    EXPECT_FALSE(entry.starts_with("LLAMA_ARG_")) << entry;
    EXPECT_FALSE(entry.starts_with("SECRET_TOKEN")) << entry;
    EXPECT_FALSE(entry.starts_with("http_proxy")) << entry;
  }
  // Only standard input, output and error are open in the engine. A file or socket of this program
  // leaking through the start would show up here as a further number.
  EXPECT_EQ(start["fds"], nlohmann::json::array({0, 1, 2}));
  EXPECT_EQ(start["nice"], 10);
  EXPECT_EQ(start["cwd"], f.engine_dir.string());
  EXPECT_NE(pebblenook::testing::read_file(f.model_dir / "engine.log").find("fake engine starting"), std::string::npos);

  auto requests = f.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The key in the engine's environment and the one sent with the request have to be the same, or
  // a real engine would refuse the request.
  EXPECT_EQ(requests[0]["authorization"], "Bearer " + key);
  auto body = nlohmann::json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["max_tokens"], 120);
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.2);
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  const auto& content = body["messages"][0]["content"];
  // The picture is the first part of the message and the instruction the second.
  EXPECT_EQ(content[0]["type"], "image_url");
  EXPECT_EQ(content[0]["image_url"]["url"], "data:image/jpeg;base64," + base64_encode("\xff\xd8jpeg"));
  EXPECT_EQ(content[1], (nlohmann::json{{"text", "Describe."}, {"type", "text"}}));
  // Keys in alphabetical order, as the engine's examples send them.
  std::string raw = requests[0]["body"];
  // Looked up in the raw text, because a parsed nlohmann::json object sorts its keys and would
  // hide the order that was sent.
  EXPECT_LT(raw.find("\"max_tokens\""), raw.find("\"messages\""));
  EXPECT_LT(raw.find("\"messages\""), raw.find("\"temperature\""));
}

// One engine serves the whole table. A bad answer or an HTTP error is the request's fault and
// leaves the engine running; only the lost connection counts as the engine's death.
TEST(EngineRequest, AnswersComeBackAsTextOrAsTheFaultOfTheEngineOrTheRequest) {
  EngineFixture f;
  auto& engine = f.make();
  const std::string nothing = "The model returned nothing.";
  struct Case {
    const char* what;
    nlohmann::json control;
    EngineAnswer::Kind kind;
    std::string text;  // exact, or a prefix when ending in "..."
  };
  // The case in which the engine dies has to stay last: a case after it would start a second
  // engine and break the count of one below. White space around an answer is trimmed, but
  // quotation marks in it stay. The size limit in the text is 10 * 1024 * 1024 = 10485760 bytes.
  const Case cases[] = {
      {"padded",
       {{"body", R"({"choices":[{"message":{"content":"\n  A red door.\t\n"}}]})"}},
       EngineAnswer::answered,
       "A red door."},
      {"quoted",
       {{"body", R"({"choices":[{"message":{"content":"\"A quote\" said"}}]})"}},
       EngineAnswer::answered,
       "\"A quote\" said"},
      {"blank", {{"body", R"({"choices":[{"message":{"content":"  \n"}}]})"}}, EngineAnswer::request_failed, nothing},
      {"empty choices", {{"body", R"({"choices":[]})"}}, EngineAnswer::request_failed, nothing},
      {"null content",
       {{"body", R"({"choices":[{"message":{"content":null}}]})"}},
       EngineAnswer::request_failed,
       nothing},
      {"no message", {{"body", R"({"choices":[{}]})"}}, EngineAnswer::request_failed, nothing},
      {"not json", {{"body", "<html>"}}, EngineAnswer::request_failed, "The model's answer couldn't be read."},
      {"nested past any answer",
       {{"deep", 10 << 20}},
       EngineAnswer::request_failed,
       "The model's answer couldn't be read."},
      {"over 10 MiB", {{"huge", true}}, EngineAnswer::request_failed, "the answer is longer than 10485760 bytes"},
      {"refused request", {{"status", 400}}, EngineAnswer::request_failed, "The model didn't answer: HTTP status 400"},
      {"wrong key", {{"status", 401}}, EngineAnswer::request_failed, "The model didn't answer: HTTP status 401"},
      {"engine error", {{"status", 500}}, EngineAnswer::request_failed, "The model didn't answer: HTTP status 500"},
      {"engine died",
       {{"die", true}},
       EngineAnswer::engine_died,
       "The engine closed the connection without an answer."},
  };
  for (const auto& c : cases) {
    // The running engine picks up the new control without a restart, which is why one start is
    // enough for all the cases.
    f.control(c.control);
    auto answer = engine_request(engine, text_content("Summarise."), 300);
    EXPECT_EQ(answer.kind, c.kind) << c.what << ": " << answer.text;
    if (c.text.ends_with("..."))
      EXPECT_TRUE(answer.text.starts_with(c.text.substr(0, c.text.size() - 3))) << c.what << ": " << answer.text;
    else
      EXPECT_EQ(answer.text, c.text) << c.what;
  }
  // Every request went to the one engine, but for the one that died at the last.
  EXPECT_EQ(f.starts().size(), 1u);
  // The dead engine was let go at once: the card shows it asleep, and the next request starts a
  // new one.
  EXPECT_FALSE(engine.awake());
  EXPECT_EQ(f.statuses().back()["awake"], false);
  // The empty control takes back "die"; otherwise the replacement would drop this request as well.
  f.control(nlohmann::json::object());
  EXPECT_TRUE(engine_request(engine, text_content("Summarise."), 300).ok());
  EXPECT_EQ(f.starts().size(), 2u);
}

TEST(EngineRequest, TwoRequestsAtOnceStartOneEngine) {
  EngineFixture f;
  // A slow start leaves time for the second request to arrive while the first is still waiting for
  // the engine.
  f.control({{"healthy_after", 5}});
  auto& engine = f.make();
  EngineAnswer a, b;
  std::thread first([&] { a = engine_request(engine, text_content("one"), 10); });
  std::thread second([&] { b = engine_request(engine, text_content("two"), 10); });
  // Each thread writes its own answer without a lock, so both must have ended before the answers
  // are read.
  first.join();
  second.join();
  EXPECT_TRUE(a.ok()) << a.text;
  EXPECT_TRUE(b.ok()) << b.text;
  EXPECT_EQ(f.starts().size(), 1u);
  EXPECT_EQ(f.requests().size(), 2u);
}

// The fixture's second argument leaves the engine out. An engine that could not be started is
// engine_failed, as opposed to engine_died for one lost during a request, and the text tells the
// user which folder is concerned.
TEST(EngineRequest, WithoutAnEngineTheRequestFailsAsTheEnginesFault) {
  EngineFixture f(true, false);
  auto& engine = f.make();
  auto answer = engine_request(engine, text_content("x"), 10);
  EXPECT_EQ(answer.kind, EngineAnswer::engine_failed);
  EXPECT_EQ(answer.text, engine_missing_text(f.model_dir));
  EXPECT_FALSE(llm_installed(engine));
}

}  // namespace
}  // namespace pebblenook::llm::testing
