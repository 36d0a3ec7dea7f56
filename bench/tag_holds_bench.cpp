// What the window's tag commands cost the library lock on a library of many different tags: the
// tag list and the tag counts read in one hold of the whole tag table (as the commands did), set
// against the same answers read a hold at a time (app/tag_table_read.h). A second client, a window
// command taking the lock again and again, measures how long it waited meanwhile. With --rules the
// auto-tag rules are applied to a generated library of --items files too, and the longest hold of
// that run is reported.
// pebblenook-bench tag_holds [--tags N] [--runs R] [--items N (with --rules)] [--rules]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/app_state.h"
#include "app/command_trace.h"
#include "app/commands/rules_commands.h"
#include "app/jobs/jobs.h"
#include "app/tag_table_read.h"
#include "bench.h"
#include "library/library.h"
#include "library/tag_counts.h"
#include "library_gen.h"
#include "quiet_shell.h"
#include "search/tag_list.h"
#include "web/auto_tag_rules.h"

namespace pebblenook::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tag_holds: %s\n", what.c_str());
  std::exit(1);
}

// Index rows only (no item files): `tags` items, each with a tag of its own and one they share.
void fill_tags(Library& library, long long tags) {
  auto insert = library.db.prepare(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
      "INSERT INTO items (id, mtime, size, kind, url, url_key, domain, title, description, content, note, tags, "
      "image_url, video, image_file, colors, favorite, words, ocr, ocr_done, status, progress, spaces, file, aspect, "
      "created_at) SELECT printf('20240101-000000-t%07d', i), 0, 0, 'note', '', '', '', 'note ' || i, '', '', '', "
      "printf('tag-%07d shared', i), '', '', '', '', 0, 0, '', 0, '', 0, '', '', 0, 1700000000000 FROM n");
  if (!insert) fail(insert.error());
  insert->bind(1, static_cast<int64_t>(tags));
  if (auto st = library.db.exec("BEGIN"); !st) fail(st.error());
  if (auto st = insert->run(); !st) fail(st.error());
  if (auto st = library.db.exec("COMMIT"); !st) fail(st.error());
}

struct Figures {
  double total_ms = 0;         // the command's work, from its first lock to its answer
  double longest_hold_ms = 0;  // of the lock, by anyone, during it (processor time)
  double client_worst_ms = 0;  // the second client's longest wait for the lock
  long long client_turns = 0;  // how often the second client had the lock
  uint64_t holds = 0;          // releases of the lock during it (the client's included)
};

// Runs work while a second client, a window command, takes the lock as often as it can.
Figures measured(AppState& state, const std::function<void()>& work) {
  std::atomic<bool> done{false};
  Figures f;
  std::thread client([&] {
    AppState::ServingWindow window;
    while (!done.load()) {
      const auto asked = Clock::now();
      {
        auto lock = state.lock();
        f.client_worst_ms = std::max(f.client_worst_ms, ms(Clock::now() - asked));
        ++f.client_turns;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the client is using the window
  state.take_longest_hold();
  const uint64_t releases = state.releases();
  const auto start = Clock::now();
  work();
  f.total_ms = ms(Clock::now() - start);
  f.holds = state.releases() - releases;
  f.longest_hold_ms = static_cast<double>(state.take_longest_hold()) / 1e6;
  done = true;
  client.join();
  return f;
}

// The medians over the runs, each figure on its own.
Figures medians(const std::vector<Figures>& runs) {
  auto of = [&](auto field) {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(static_cast<double>(f.*field));
    return median(v);
  };
  Figures m;
  m.total_ms = of(&Figures::total_ms);
  m.longest_hold_ms = of(&Figures::longest_hold_ms);
  m.client_worst_ms = of(&Figures::client_worst_ms);
  m.client_turns = static_cast<long long>(of(&Figures::client_turns));
  m.holds = static_cast<uint64_t>(of(&Figures::holds));
  return m;
}

std::string json(const char* name, const Figures& f) {
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "\"%s\":{\"total_ms\":%.1f,\"longest_hold_cpu_ms\":%.1f,\"client_worst_wait_ms\":%.1f,"
                "\"client_turns\":%lld,\"holds\":%llu}",
                name, f.total_ms, f.longest_hold_ms, f.client_worst_ms, f.client_turns,
                static_cast<unsigned long long>(f.holds));
  return buf;
}

int tag_holds_bench(const std::vector<std::string>& args) {
  const long long tags = option_int(args, "--tags", 100000);
  const long long runs = std::max(1LL, option_int(args, "--runs", 5));
  const bool with_rules = std::find(args.begin(), args.end(), "--rules") != args.end();
  const long long items = option_int(args, "--items", 20000);
  const std::string base = make_temp_folder("pebblenook-bench-tag-holds");
  const std::string root = base + "/library", data = base + "/data";
  if (with_rules)
    write_generated_library(root, items);
  else
    write_generated_library(root, 0);
  auto opened = open_library(root, data);
  if (!opened) fail(opened.error());
  if (!with_rules) fill_tags(*opened, tags);
  QuietShell shell;
  Jobs jobs;
  AppState state(std::move(*opened));
  App app{shell, state, system_clock(), jobs, data, ""};
  // Holds are measured in the holder's processor time: the work done under the lock, whatever else
  // the machine is doing (the second client's wait is wall time).
  state.measure_holds([] { return static_cast<int64_t>(command_trace::thread_cpu_time().count()); });

  std::string out = "{\"bench\":\"tag_holds\"";
  if (!with_rules) {
    const int64_t in_use = state.lock()->db.query_int("SELECT count(*) FROM tag_table").value();
    std::vector<Figures> list_one, list_holds, counts_one, counts_holds;
    size_t answered = 0;
    for (long long r = 0; r < runs; ++r) {
      list_one.push_back(measured(state, [&] {
        auto lock = state.lock();
        answered = distinct_tags(lock.library()).value().size();
      }));
      list_holds.push_back(measured(state, [&] { answered = read_tags_in_use(app).value().size(); }));
      counts_one.push_back(measured(state, [&] {
        auto lock = state.lock();
        answered = tag_counts_query(lock.library()).value().size();
      }));
      counts_holds.push_back(measured(state, [&] { answered = count_tags(read_tag_table(app).value()).size(); }));
    }
    out += ",\"tags\":" + std::to_string(in_use) + ",\"answered\":" + std::to_string(answered) + "," +
           json("list_tags_one_hold", medians(list_one)) + "," + json("list_tags_in_holds", medians(list_holds)) + "," +
           json("tag_counts_one_hold", medians(counts_one)) + "," + json("tag_counts_in_holds", medians(counts_holds));
  } else {
    // A rule that matches every generated item: each file is rewritten with one more tag.
    if (auto saved = save_rules(root, {Rule{"text", "the", "ruled"}}); !saved) fail(saved.error());
    long long changed = 0;
    const Figures f = measured(state, [&] { changed = apply_rules(app).value(); });
    out += ",\"items\":" + std::to_string(items) + ",\"changed\":" + std::to_string(changed) + "," +
           json("apply_rules", f);
  }
  jobs.wait_idle();
  std::printf("%s}\n", out.c_str());
  remove_folder(base);
  return 0;
}

Registration reg("tag_holds", tag_holds_bench);

}  // namespace
}  // namespace pebblenook::bench
