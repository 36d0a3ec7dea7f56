/*
 * Runs the caption job on generated pictures with a scripted engine, and checks the item files,
 * the ai_tried table, the reported statuses and the change events. The engine is shown a JPEG and
 * no item id, so the tests give their pictures different widths and script the answers by width.
 * Creation times fix the order, newest first. The helper run does one whole job, waits for the
 * jobs it started and returns what went to stderr; tests that need other callbacks alter the
 * CaptionEngine and call caption_job themselves.
 */
#include "app/jobs/caption_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "colors/picture.h"
#include "library/item_store.h"
#include "markdown/item_file.h"
#include "support/hang_guard.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::TestApp;

// A stand-in for the engine: records the size of every picture it is shown and the statuses, and
// answers through `answer` (by the width of the picture it was shown).
struct FakeEngine {
  std::function<llm::EngineAnswer(uint32_t width)> answer = [](uint32_t) {
    return llm::EngineAnswer{llm::EngineAnswer::answered, "A picture."};
  };
  // A test may set this from inside answer, which stands for the user turning the feature off
  // while a request is under way.
  std::atomic<bool> cancel{false};
  PowerSource power = PowerSource::Undetermined;
  // Guards the three lists below while the job runs. The tests read them without it, once the job
  // has returned.
  std::mutex mu;
  std::vector<std::pair<uint32_t, uint32_t>> shown;
  std::vector<std::string> statuses;
  std::vector<std::string> prompts;

  // The callbacks keep a pointer to this object, so it must outlive the engine made here. They
  // read answer, cancel and power at the time of the call, so a test may change those after
  // calling engine().
  CaptionEngine engine() {
    CaptionEngine e;
    e.installed = [] { return true; };
    e.cancelled = [this] { return cancel.load(); };
    e.ask = [this](std::string_view jpeg, std::string_view prompt, uint32_t max_tokens) {
      // Decoding what was sent gives the size after any shrinking, not the size of the picture in
      // the assets folder.
      auto picture = decode_image(jpeg);
      EXPECT_TRUE(picture) << "the engine was sent no JPEG";
      EXPECT_EQ(max_tokens, 120u);
      uint32_t width = picture ? picture->width : 0;
      {
        std::lock_guard lock(mu);
        shown.push_back({width, picture ? picture->height : 0});
        prompts.emplace_back(prompt);
      }
      // Called after mu is released, so an answer is free to take the library lock or save items
      // without holding up the lists.
      return answer(width);
    };
    e.status = [this](const std::string& state, uint64_t done, uint64_t total, const std::string& error) {
      std::lock_guard lock(mu);
      // One line per report, such as "working 1/3", with the error text after it if there is one,
      // as in "error 0/0 no such table: ai_tried".
      statuses.push_back(state + " " + std::to_string(done) + "/" + std::to_string(total) +
                         (error.empty() ? "" : " " + error));
    };
    e.power = [this] { return power; };
    return e;
  }
};

// Writes the picture file before the item that names it. The job takes pictures from the largest
// created value down, so callers set the order through it.
std::string add_picture(TestApp& t, const std::string& name, uint32_t width, uint32_t height, int64_t created) {
  testing::write_file(std::filesystem::path(t.root()) / "assets" / name,
                      testing::solid_png(width, height, {90, 20, 20}));
  ItemFile item;
  item.kind = "image";
  item.title = name;
  item.image_file = name;
  item.created_at = created;
  return t.add_item(item);
}

// Reads the item's file and not the index. The "?" for an unreadable item cannot be mistaken for
// an empty description.
std::string description_of(TestApp& t, const std::string& id) {
  auto item = read_item_file(t.root(), id);
  EXPECT_TRUE(item) << id;
  return item ? item->description : "?";
}

// True once the picture has a 'caption' row, which keeps later runs from asking about it again.
// Takes the library lock, so the caller must not hold it.
bool tried(TestApp& t, const std::string& id) {
  auto lock = t.state.lock();
  auto stmt = lock->db.prepare("SELECT count(*) FROM ai_tried WHERE id = ?1 AND task = 'caption'");
  stmt->bind(1, id);
  auto row = stmt->step();
  return row && *row && stmt->column_int(0) == 1;
}

// Puts recorders in place of four jobs, to show which ones a run starts. They run on other
// threads, hence the mutex, and they point to this object, so it must live until those jobs are
// idle.
struct StartedJobs {
  std::vector<JobId> order;
  std::mutex mu;
  void install(Jobs& jobs) {
    for (JobId id : {JobId::SemanticIndex, JobId::SiteIcons, JobId::Colors, JobId::Caption})
      jobs.install(id, [this, id](App&) {
        std::lock_guard lock(mu);
        order.push_back(id);
      });
  }
};

// Waiting for idle before the capture ends means that no started job is still running when the
// caller checks the results.
std::string run(TestApp& t, FakeEngine& fake) {
  ::testing::internal::CaptureStderr();
  caption_job(t.app, fake.engine());
  t.jobs.wait_idle();
  return ::testing::internal::GetCapturedStderr();
}

TEST(CaptionJob, DescribesEveryPictureNewestFirstThroughTheShrunkJpeg) {
  TestApp t;
  StartedJobs started;
  started.install(t.jobs);
  // The longer side is brought down to 768: 1000 * 768 / 5000 is 153.6, so the engine is shown 768
  // by 154. The two smaller pictures keep their size.
  const std::string wide = add_picture(t, "wide.png", 5000, 1000, 1'700'000'003'000);
  const std::string small = add_picture(t, "small.png", 500, 300, 1'700'000'002'000);
  const std::string tall = add_picture(t, "tall.png", 40, 90, 1'700'000'001'000);
  ItemFile note;
  note.kind = "note";
  note.content = "not a picture";
  t.add_item(note);
  FakeEngine fake;
  fake.answer = [](uint32_t width) -> llm::EngineAnswer {
    // Quotes and spaces around the model's text are taken off, also when the quotes do not pair up
    // as here.
    if (width == 768) return {llm::EngineAnswer::answered, "\"\"A red banner.\""};
    // 600 characters go in and 500 are stored.
    if (width == 500) return {llm::EngineAnswer::answered, std::string(600, 'x')};
    return {llm::EngineAnswer::answered, "\" A thin red column. \""};
  };

  EXPECT_EQ(run(t, fake), "");
  EXPECT_EQ(fake.shown, (std::vector<std::pair<uint32_t, uint32_t>>{{768, 154}, {500, 300}, {40, 90}}));
  EXPECT_EQ(fake.prompts[0], CAPTION_PROMPT);
  // The first number counts pictures finished, so it is reported before each request and stops at
  // 2 of 3. The note is not in the total.
  EXPECT_EQ(fake.statuses, (std::vector<std::string>{"working 0/3", "working 1/3", "working 2/3", "ready 0/0"}));
  EXPECT_EQ(description_of(t, wide), "A red banner.");
  EXPECT_EQ(description_of(t, small), std::string(500, 'x'));
  EXPECT_EQ(description_of(t, tall), "A thin red column.");

  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  // One event covers the whole run, with the number of pictures in synced.
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":3,"quiet":true})");
  // Each started job runs on a thread of its own, so only the set is certain.
  std::sort(started.order.begin(), started.order.end());
  // Sorting goes by enum value, so the expected list is in that order and says nothing about which
  // job started first.
  EXPECT_EQ(started.order, (std::vector<JobId>{JobId::SiteIcons, JobId::SemanticIndex, JobId::Caption, JobId::Colors}));

  // The index has the descriptions too, so a second run finds nothing to do.
  FakeEngine again;
  EXPECT_EQ(run(t, again), "");
  EXPECT_TRUE(again.shown.empty());
  EXPECT_TRUE(again.statuses.empty());
}

TEST(CaptionJob, PictureOutcomesAreRecordedButEngineFailuresAreNot) {
  TestApp t;
  const std::string refused = add_picture(t, "refused.png", 70, 10, 1'700'000'005'000);
  const std::string broken = add_picture(t, "broken.png", 10, 10, 1'700'000'004'000);
  testing::write_file(std::filesystem::path(t.root()) / "assets" / "broken.png", "not a picture");
  const std::string big = add_picture(t, "big.png", 10, 10, 1'700'000'003'000);
  // One byte over the limit, made by stretching a valid picture, so the size is what gets it
  // turned down.
  std::filesystem::resize_file(std::filesystem::path(t.root()) / "assets" / "big.png", CAPTION_MAX_FILE_BYTES + 1);
  const std::string first = add_picture(t, "first.png", 80, 10, 1'700'000'002'000);
  const std::string second = add_picture(t, "second.png", 90, 10, 1'700'000'001'000);
  FakeEngine fake;
  fake.answer = [](uint32_t width) -> llm::EngineAnswer {
    if (width == 70) return {llm::EngineAnswer::request_failed, "The model returned nothing."};
    return {llm::EngineAnswer::engine_failed, "The engine took too long to start."};
  };

  std::string err = run(t, fake);
  EXPECT_NE(err.find("no description for " + refused + ": The model returned nothing.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("no description for " + broken + ": " + decode_image("not a picture").error() + "\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("no description for " + big + ": too big\n"), std::string::npos) << err;
  EXPECT_NE(err.find("no description for " + first + ": The engine took too long to start.\n"), std::string::npos)
      << err;
  for (const std::string& id : {broken, big}) EXPECT_TRUE(tried(t, id)) << id;
  // A request that went wrong once is tried again in the next run.
  EXPECT_FALSE(tried(t, refused));
  // The engine failed at the first picture it was asked about: that one is not recorded, and the
  // rest of the run is left for later rather than failed one by one.
  EXPECT_FALSE(tried(t, first));
  EXPECT_FALSE(tried(t, second));
  // Widths 70 and 80. The broken and the big file fail before any request, and the run ends before
  // 90 is reached.
  EXPECT_EQ(fake.shown.size(), 2u);
  EXPECT_EQ(fake.statuses.back(), "error 0/0 The engine took too long to start.");
  EXPECT_TRUE(t.items_changed().empty());

  // Once the engine answers, the pictures it failed on are described.
  FakeEngine working;
  EXPECT_EQ(run(t, working), "");
  // The broken and the big picture have their 'caption' row and are passed over; the other three
  // are asked about again, newest first.
  EXPECT_EQ(working.shown, (std::vector<std::pair<uint32_t, uint32_t>>{{70, 10}, {80, 10}, {90, 10}}));
  EXPECT_EQ(description_of(t, refused), "A picture.");
  EXPECT_EQ(description_of(t, first), "A picture.");
  EXPECT_EQ(description_of(t, second), "A picture.");
  EXPECT_EQ(working.statuses.back(), "ready 0/0");
}

TEST(CaptionJob, ARequestThatGoesWrongMovesOnAndIsRecordedAfterItsSecondRun) {
  TestApp t;
  const std::string failing = add_picture(t, "failing.png", 70, 10, 1'700'000'003'000);
  const std::string a = add_picture(t, "a.png", 80, 10, 1'700'000'002'000);
  const std::string b = add_picture(t, "b.png", 90, 10, 1'700'000'001'000);
  // Gives each of the three runs the same script: width 70 fails every time, other widths are
  // described.
  auto engine_for = [](FakeEngine& fake) {
    fake.answer = [](uint32_t width) -> llm::EngineAnswer {
      if (width == 70) return {llm::EngineAnswer::request_failed, "The model didn't answer: HTTP status 500"};
      return {llm::EngineAnswer::answered, "A picture."};
    };
  };
  const std::string line = "no description for " + failing + ": The model didn't answer: HTTP status 500\n";

  FakeEngine first;
  engine_for(first);
  EXPECT_EQ(run(t, first), line);
  EXPECT_EQ(description_of(t, a), "A picture.");
  EXPECT_EQ(description_of(t, b), "A picture.");
  EXPECT_FALSE(tried(t, failing));
  EXPECT_EQ(first.statuses.back(), "ready 0/0");

  FakeEngine second;
  engine_for(second);
  EXPECT_EQ(run(t, second), line);
  // The other two pictures got their description in the first run, so the failing one is all that
  // is left.
  EXPECT_EQ(second.shown, (std::vector<std::pair<uint32_t, uint32_t>>{{70, 10}}));
  EXPECT_TRUE(tried(t, failing));

  FakeEngine third;
  engine_for(third);
  EXPECT_EQ(run(t, third), "");
  EXPECT_TRUE(third.shown.empty());
}

// Looks for the 'caption-failed' row, a mark apart from 'caption': the picture has one failure
// behind it and still gets another try.
bool failed_once(TestApp& t, const std::string& id) {
  auto lock = t.state.lock();
  auto stmt = lock->db.prepare("SELECT count(*) FROM ai_tried WHERE id = ?1 AND task = 'caption-failed'");
  stmt->bind(1, id);
  auto row = stmt->step();
  return row && *row && stmt->column_int(0) == 1;
}

// The engine dying under a picture's request is that picture's failure; only deaths on pictures in
// a row (an answer, even a refusal, breaks the row) end the run and stop runs from starting it.
TEST(CaptionJob, EngineDeathsEndTheRunOnlyWhenTheyComeInARow) {
  using A = llm::EngineAnswer;
  const A died{A::engine_died, "The model didn't answer: Server returned nothing (empty reply from server)"};
  struct Case {
    const char* label;
    std::vector<A> answers;  // newest picture first
    size_t shown;
    std::string last_status;
  };
  // In the first case an answer and then a refusal cut the deaths off at two in a row, so all
  // seven pictures are shown. In the second the third death ends the run with one picture left. In
  // the third nothing was described, so the run ends in an error, but the engine is not stopped.
  const Case cases[] = {
      {"broken rows",
       {died, died, {A::answered, "A picture."}, died, died, {A::request_failed, "The model returned nothing."}, died},
       7,
       "ready 0/0"},
      {"three in a row",
       {died, died, died, {A::answered, "A picture."}},
       3,
       "error 0/0 The engine stopped on 3 pictures in a row (" + died.text +
           "). Descriptions wait until you choose Try again."},
      {"all refused", {{A::request_failed, "The model returned nothing."}, died}, 2, "error 0/0 " + died.text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestApp t;
    std::vector<std::string> ids;
    // Picture i is 10 + i wide and i seconds older than the first, so the job reaches the pictures
    // in the order of answers, and width - 10 leads back to the index.
    for (size_t i = 0; i < c.answers.size(); ++i)
      ids.push_back(add_picture(t, "p" + std::to_string(i) + ".png", static_cast<uint32_t>(10 + i), 10,
                                1'700'000'100'000 - static_cast<int64_t>(i) * 1000));
    FakeEngine fake;
    fake.answer = [&](uint32_t width) { return c.answers.at(width - 10); };
    bool stopped = false;
    CaptionEngine engine = fake.engine();
    // The flag lives outside the engine, so a stop set by one run is still there for the next.
    engine.runs_stopped = [&] { return stopped; };
    engine.stop_runs = [&] { stopped = true; };
    ::testing::internal::CaptureStderr();
    caption_job(t.app, engine);
    t.jobs.wait_idle();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.shown.size(), c.shown);
    EXPECT_EQ(fake.statuses.back(), c.last_status);
    // In these cases a run leaves pictures unshown exactly when it stopped the engine: 3 of 4 in
    // the second case, but 7 of 7 and 2 of 2 in the others.
    EXPECT_EQ(stopped, c.shown < c.answers.size());
    // Every picture the engine died on is marked as failed once, like a refused request.
    for (size_t i = 0; i < c.shown; ++i) {
      if (c.answers[i].kind == A::engine_died) {
        EXPECT_TRUE(failed_once(t, ids[i])) << i;
      }
    }

    // A stopped engine is not started again by a later run.
    if (stopped) {
      const size_t shown = fake.shown.size();
      const size_t reported = fake.statuses.size();
      caption_job(t.app, engine);
      EXPECT_EQ(fake.shown.size(), shown);
      EXPECT_EQ(fake.statuses.size(), reported);
    }
  }
}

// Turned off under a request: the engine died because the user stopped it, which says nothing of
// the picture.
TEST(CaptionJob, AnEngineStoppedByTheTurnOffMarksNoPicture) {
  TestApp t;
  const std::string id = add_picture(t, "p.png", 20, 20, 1'700'000'000'000);
  FakeEngine fake;
  fake.answer = [&](uint32_t) -> llm::EngineAnswer {
    // Set before the answer is returned, so the job already finds the run cancelled when it
    // handles the death.
    fake.cancel = true;
    return {llm::EngineAnswer::engine_died, "The model didn't answer: Server returned nothing"};
  };
  run(t, fake);
  EXPECT_FALSE(failed_once(t, id));
  EXPECT_FALSE(tried(t, id));
  EXPECT_EQ(fake.statuses, std::vector<std::string>{"working 0/1"});
}

TEST(CaptionJob, TurningOnAgainForgetsTheFailuresOfPicturesWithoutADescription) {
  TestApp t;
  const std::string failed = add_picture(t, "failed.png", 20, 20, 1'700'000'003'000);
  const std::string once = add_picture(t, "once.png", 30, 20, 1'700'000'002'000);
  const std::string kept = add_picture(t, "kept.png", 40, 20, 1'700'000'001'000);
  {
    // The lock ends with this block, because tried and the job below take it themselves.
    auto lock = t.state.lock();
    auto item = read_item_file(t.root(), kept);
    item->description = "Written by hand";
    ASSERT_TRUE(store_item_file(lock.library(), kept, *item));
    // Four rows: a final failure and an 'ocr' row for the first picture, a single failure for the
    // second, and a final failure for the one described by hand.
    ASSERT_TRUE(lock->db.exec("INSERT INTO ai_tried (id, task, at) VALUES ('" + failed + "', 'caption', 1), ('" + once +
                              "', 'caption-failed', 1), ('" + kept + "', 'caption', 1), ('" + failed + "', 'ocr', 1)"));
    ASSERT_TRUE(forget_caption_failures(lock.library()));
    // The pattern matches both 'caption' and 'caption-failed'. Of three such rows the one for the
    // picture with a description stays, and rows of other tasks are not touched.
    EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM ai_tried WHERE task LIKE 'caption%'").value(), 1);
    EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM ai_tried WHERE task = 'ocr'").value(), 1);
  }
  EXPECT_TRUE(tried(t, kept));
  FakeEngine fake;
  run(t, fake);
  // The two pictures whose failures were forgotten; the described one is not shown, so the words
  // written by hand stay.
  EXPECT_EQ(fake.shown.size(), 2u);
  EXPECT_EQ(description_of(t, failed), "A picture.");
  EXPECT_EQ(description_of(t, kept), "Written by hand");
}

TEST(CaptionJob, APipeInTheAssetsIsNoPicture) {
  // Opening a pipe for reading waits for a writer that never comes.
  testing::TempDir dir;
  const std::string fifo = (dir / "picture.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FakeEngine fake;
  // Shared with the lambda, so the call writes to memory it owns a part of, even if it is still
  // waiting when the test has given up on it.
  auto answer = std::make_shared<PictureOutcome>();
  ASSERT_TRUE(testing::finishes_within(
      std::chrono::seconds(60), [fifo, engine = fake.engine(), answer] { *answer = describe_picture(fifo, engine); }));
  EXPECT_EQ(answer->kind, PictureOutcome::picture_failed);
  EXPECT_EQ(answer->text, "not a regular file");
  EXPECT_TRUE(fake.shown.empty());
}

struct PowerCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // path under the supply folder, content
  bool describes;
};

class CaptionPower : public ::testing::TestWithParam<PowerCase> {};

TEST_P(CaptionPower, OnBatteryNothingHappens) {
  TestApp t;
  const std::string id = add_picture(t, "p.png", 20, 20, 1'700'000'000'000);
  testing::TempDir sys;
  // The files under the system's power supply folder end in a newline, so the values must be read
  // correctly with one.
  for (const auto& [path, content] : GetParam().files) testing::write_file(sys / path, content + "\n");
  FakeEngine fake;
  CaptionEngine engine = fake.engine();
  // Reads the made-up supply folder in place of the fixed value in FakeEngine; the path is copied
  // into the callback.
  engine.power = [root = sys.str()] { return power_source(root); };
  caption_job(t.app, engine);
  t.jobs.wait_idle();
  if (GetParam().describes) {
    EXPECT_EQ(description_of(t, id), "A picture.");
    EXPECT_EQ(fake.statuses, (std::vector<std::string>{"working 0/1", "ready 0/0"}));
  } else {
    // On battery the run leaves no trace: no status, no event and no 'caption' row, so the picture
    // still waits for a later run.
    EXPECT_TRUE(fake.shown.empty());
    EXPECT_TRUE(fake.statuses.empty());
    EXPECT_TRUE(t.items_changed().empty());
    EXPECT_FALSE(tried(t, id));
  }
}

// The "absent" case has an empty supply folder, as on a machine that reports no supplies, and
// counts as free to run. The label becomes part of the test's name, so it may hold letters, digits
// and underscores, no spaces.
INSTANTIATE_TEST_SUITE_P(
    Supplies, CaptionPower,
    ::testing::Values(
        PowerCase{"battery",
                  {{"AC/type", "Mains"}, {"AC/online", "0"}, {"BAT0/type", "Battery"}, {"BAT0/status", "Discharging"}},
                  false},
        PowerCase{"mains",
                  {{"AC/type", "Mains"}, {"AC/online", "1"}, {"BAT0/type", "Battery"}, {"BAT0/status", "Charging"}},
                  true},
        PowerCase{"absent", {}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CaptionJob, NotInstalledDoesNothing) {
  TestApp t;
  add_picture(t, "p.png", 20, 20, 1'700'000'000'000);
  FakeEngine fake;
  CaptionEngine engine = fake.engine();
  // Nothing else stands in the way: a picture is waiting, and other tests describe theirs with the
  // same undetermined power source.
  engine.installed = [] { return false; };
  caption_job(t.app, engine);
  EXPECT_TRUE(fake.shown.empty());
  EXPECT_TRUE(fake.statuses.empty());
}

TEST(CaptionJob, AListThatCannotBeReadReportsTheDatabaseText) {
  TestApp t;
  add_picture(t, "p.png", 20, 20, 1'700'000'000'000);
  // The job needs this table to list the waiting pictures, so it fails before the first request.
  ASSERT_TRUE(t.state.lock()->db.exec("DROP TABLE ai_tried"));
  FakeEngine fake;
  run(t, fake);
  EXPECT_TRUE(fake.shown.empty());
  EXPECT_EQ(fake.statuses, std::vector<std::string>{"error 0/0 no such table: ai_tried"});
  // After the user turned the feature off, the failure is dropped.
  FakeEngine off;
  // Same broken table, but cancelled before the run begins, so that no error covers the user's
  // choice.
  off.cancel = true;
  run(t, off);
  EXPECT_TRUE(off.statuses.empty());
}

TEST(CaptionJob, ChangesDuringTheRun) {
  TestApp t;
  StartedJobs started;
  started.install(t.jobs);
  const std::string typed = add_picture(t, "typed.png", 30, 10, 1'700'000'002'000);
  const std::string other = add_picture(t, "other.png", 40, 10, 1'700'000'001'000);
  std::string saved_later;
  FakeEngine fake;
  // Takes the library lock in the middle of a request, which works because the job does not hold
  // it while the engine is busy.
  fake.answer = [&](uint32_t width) -> llm::EngineAnswer {
    if (width == 30) {
      // The user writes a description while the model looks, and saves a new picture.
      auto lock = t.state.lock();
      auto item = read_item_file(t.root(), typed);
      item->description = "My own words";
      EXPECT_TRUE(store_item_file(lock.library(), typed, *item));
    }
    if (width == 40) {
      // Newer than both pictures of this pass, yet it does not join the pass under way, whose
      // total stays at 2.
      saved_later = add_picture(t, "later.png", 50, 10, 1'700'000'003'000);
    }
    return {llm::EngineAnswer::answered, "Model words"};
  };
  run(t, fake);
  EXPECT_EQ(description_of(t, typed), "My own words");
  EXPECT_EQ(description_of(t, other), "Model words");
  ASSERT_FALSE(saved_later.empty());
  EXPECT_EQ(description_of(t, saved_later), "Model words");
  // The new picture came in a second pass of the same run.
  EXPECT_EQ(fake.statuses, (std::vector<std::string>{"working 0/2", "working 1/2", "working 0/1", "ready 0/0"}));
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  // Typed, other and later. The first is counted too, although the user's words were kept and the
  // model's dropped.
  EXPECT_EQ(events[0].payload["synced"], 3);
}

TEST(CaptionJob, TurningTheFeatureOffEndsTheRunWithoutAStatus) {
  TestApp t;
  StartedJobs started;
  started.install(t.jobs);
  const std::string first = add_picture(t, "first.png", 30, 10, 1'700'000'002'000);
  const std::string second = add_picture(t, "second.png", 40, 10, 1'700'000'001'000);
  FakeEngine fake;
  fake.answer = [&](uint32_t) -> llm::EngineAnswer {
    fake.cancel = true;  // llm_disable while the first picture is being described
    return {llm::EngineAnswer::answered, "Finished anyway"};
  };
  run(t, fake);
  // An answer that has already arrived is stored even after the feature was turned off; what ends
  // is the asking.
  EXPECT_EQ(description_of(t, first), "Finished anyway");
  EXPECT_EQ(description_of(t, second), "");
  // With no description and no 'caption' row, the second picture is still open for a later run.
  EXPECT_FALSE(tried(t, second));
  // The "off" that the disable reports is not covered by a "ready" or an "error".
  EXPECT_EQ(fake.statuses, (std::vector<std::string>{"working 0/2"}));
  EXPECT_EQ(t.items_changed().size(), 1u);
}

TEST(CaptionJob, AnotherLibraryOpenedMeanwhileGetsNothing) {
  TestApp t;
  const std::string id = add_picture(t, "p.png", 20, 20, 1'700'000'002'000);
  add_picture(t, "q.png", 30, 20, 1'700'000'001'000);
  testing::TestLibrary other_files;
  std::optional<Library> old;
  FakeEngine fake;
  fake.answer = [&](uint32_t) -> llm::EngineAnswer {
    auto lock = t.state.lock();
    // Swaps the library while the job waits for its answer. The old one is moved into the
    // optional, which keeps it until the test ends.
    old.emplace(lock.replace_library(other_files.open()));
    return {llm::EngineAnswer::answered, "Too late"};
  };
  run(t, fake);
  // The second picture belongs to the replaced library, so it is not asked about.
  EXPECT_EQ(fake.shown.size(), 1u);
  EXPECT_EQ(description_of(t, id), "");
  EXPECT_FALSE(std::filesystem::exists(other_files.items() / (id + ".md")));
  EXPECT_TRUE(t.items_changed().empty());
  {
    auto lock = t.state.lock();
    // The state now holds the other library, so this counts the rows in its own table: the late
    // answer left no mark there.
    EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM ai_tried").value(), 0);
  }
  // The swap is not reported as an error; the run closes with the usual "ready".
  EXPECT_EQ(fake.statuses, (std::vector<std::string>{"working 0/2", "ready 0/0"}));
}

}  // namespace
}  // namespace pebblenook
