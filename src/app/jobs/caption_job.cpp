#include "app/jobs/caption_job.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/items_changed.h"
#include "library/item_change.h"
#include "colors/model_picture.h"
#include "core/files.h"
#include "library/library_path.h"
#include "library/schema.h"
#include "llm/local_engine.h"
#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr int64_t kCaptionPage = 256;

struct Candidate {
  std::string id;
  std::string path;
};

// Every picture without a description, newest first, read a page per hold of the library (never
// the whole list in one hold), with the folder it is in and whether the job tried it. A page read
// from another library than the pages before it (the user switched meanwhile) starts the walk over
// there: `restart` is called and the rows come again from the newest.
template <typename Row, typename Restart>
Status walk_pictures(App& app, std::string& root, const Row& row_fn, const Restart& restart) {
  static const std::string sql = caption_page_sql();
  int64_t before_at = std::numeric_limits<int64_t>::max();
  std::string before_id;
  root.clear();
  for (bool first = true;; first = false) {
    auto lock = app.state.lock();
    if (!first && !same_path(lock->root, root)) {
      restart();
      before_at = std::numeric_limits<int64_t>::max();
      before_id.clear();
    }
    root = lock->root;
    auto stmt = lock->db.prepare(sql);
    if (!stmt) return make_error(stmt.error());
    stmt->bind(1, before_at).bind(2, before_id).bind(3, kCaptionPage);
    int64_t seen = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row) return make_error(row.error());
      if (!*row) break;
      ++seen;
      before_id = stmt->column_text(0);
      before_at = stmt->column_int(2);
      row_fn(lock.library(), before_id, stmt->column_text(1), stmt->column_int(3) != 0);
    }
    if (seen < kCaptionPage) return {};
  }
}

// The pictures to describe: those the job has not tried.
Result<std::vector<Candidate>> candidates(App& app, std::string& root) {
  std::vector<Candidate> rows;
  auto walked = walk_pictures(
      app, root,
      [&](Library& library, const std::string& id, const std::string& image_file, bool tried) {
        if (!tried) rows.push_back({id, (std::filesystem::path(library.root) / "assets" / image_file).string()});
      },
      [&] { rows.clear(); });
  if (!walked) return Error{walked.error()};
  return rows;
}

// The mark of a picture whose request went wrong once: it is tried again in the next run, and
// recorded as tried when that goes wrong too.
constexpr const char* kFailedOnce = "caption-failed";

// A failure to record is left alone: the picture is then tried again by a later run.
void record(Library& library, const std::string& id, const char* task, int64_t at_ms) {
  auto stmt = library.db.prepare("INSERT OR REPLACE INTO ai_tried (id, task, at) VALUES (?1, ?2, ?3)");
  if (!stmt) return;
  stmt->bind(1, id).bind(2, task).bind(3, at_ms);
  (void)stmt->run();
}

void record_tried(Library& library, const std::string& id, int64_t at_ms) {
  record(library, id, "caption", at_ms);
  if (auto stmt = library.db.prepare("DELETE FROM ai_tried WHERE id = ?1 AND task = ?2")) {
    stmt->bind(1, id).bind(2, kFailedOnce);
    (void)stmt->run();
  }
}

bool failed_before(Library& library, const std::string& id) {
  auto stmt = library.db.prepare("SELECT count(*) FROM ai_tried WHERE id = ?1 AND task = ?2");
  if (!stmt) return false;
  stmt->bind(1, id).bind(2, kFailedOnce);
  auto row = stmt->step();
  return row && *row && stmt->column_int(0) > 0;
}

std::string_view without_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

}  // namespace

PictureOutcome describe_picture(const std::string& path, const CaptionEngine& engine) {
  // A missing file is reported by the read below. Anything but a regular file (a pipe would block
  // the read for good) is no picture.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return {PictureOutcome::picture_failed, NOT_A_REGULAR_FILE};
    if (static_cast<uint64_t>(st.st_size) > CAPTION_MAX_FILE_BYTES) return {PictureOutcome::picture_failed, "too big"};
  }
  Result<std::string> jpeg = [&]() -> Result<std::string> {
    // The file's bytes go before the model is asked, which takes seconds.
    auto bytes = read_file_bytes(path);
    if (!bytes) return make_error(bytes.error());
    return model_picture_jpeg(*bytes);
  }();
  if (!jpeg) return {PictureOutcome::picture_failed, jpeg.error()};
  llm::EngineAnswer reply = engine.ask(*jpeg, CAPTION_PROMPT, CAPTION_MAX_TOKENS);
  switch (reply.kind) {
    case llm::EngineAnswer::answered:
      return {PictureOutcome::described, text::take_chars(without_quotes(reply.text), CAPTION_MAX_CHARS)};
    case llm::EngineAnswer::request_failed: return {PictureOutcome::request_failed, std::move(reply.text)};
    case llm::EngineAnswer::engine_died: return {PictureOutcome::engine_died, std::move(reply.text)};
    case llm::EngineAnswer::engine_failed: break;
  }
  return {PictureOutcome::engine_failed, std::move(reply.text)};
}

void caption_job(App& app, const CaptionEngine& engine) {
  command_trace::Label traced("caption");  // named so in the trace when run without the job runner too
  if (!engine.installed() || engine.runs_stopped()) return;
  std::unordered_set<std::string> seen;
  uint64_t described = 0;
  uint64_t asked = 0;                  // questions the engine took
  uint64_t answered = 0;               // ... and answered
  int deaths_in_a_row = 0;             // pictures in a row the engine died on
  std::string last_failure;            // why the last question got no answer
  bool worked = false;                 // "working" was reported
  std::optional<std::string> failure;  // why the engine or the list of pictures failed
  for (bool going = true; going;) {
    if (engine.power() == PowerSource::Battery) break;
    std::string root;
    std::vector<Candidate> rows;
    {
      auto found = candidates(app, root);
      if (!found) {
        failure = found.error();
        break;
      }
      rows = std::move(*found);
    }
    std::erase_if(rows, [&](const Candidate& row) { return seen.contains(row.id); });
    if (rows.empty()) break;

    const uint64_t n = rows.size();
    for (uint64_t i = 0; i < n && going; ++i) {
      const Candidate& row = rows[i];
      if (engine.cancelled() || engine.power() == PowerSource::Battery) {
        going = false;
        break;
      }
      engine.status("working", i, n, "");
      worked = true;
      seen.insert(row.id);
      // Prepared and answered without the lock: commands and other jobs go on meanwhile.
      PictureOutcome reply = describe_picture(row.path, engine);
      if (reply.kind != PictureOutcome::described)
        std::fprintf(stderr, "no description for %s: %s\n", row.id.c_str(), reply.text.c_str());
      // Nothing was learned about this picture: it stays for a later run, and so do the rest,
      // which would meet the same engine. An engine the user stopped by turning the feature off
      // says nothing of the picture either.
      if (reply.kind == PictureOutcome::engine_failed ||
          (reply.kind == PictureOutcome::engine_died && engine.cancelled())) {
        // An engine that cannot start would fail the same way at every save and every focus, each
        // time loading its model (or waiting minutes for it): runs leave it alone as after
        // several deaths.
        if (reply.kind == PictureOutcome::engine_failed && !engine.cancelled()) engine.stop_runs();
        failure = std::move(reply.text);
        going = false;
        break;
      }
      const bool failed = reply.kind == PictureOutcome::request_failed || reply.kind == PictureOutcome::engine_died;
      if (reply.kind != PictureOutcome::picture_failed) ++asked;
      if (reply.kind == PictureOutcome::described) ++answered;
      if (failed) last_failure = reply.text;
      if (reply.kind == PictureOutcome::engine_died)
        ++deaths_in_a_row;
      else if (reply.kind != PictureOutcome::picture_failed)
        deaths_in_a_row = 0;

      // The description goes into the item file, read and written beside it without the lock; the
      // hold only moves it into place. A description the user wrote meanwhile stays.
      std::optional<PreparedItemChange> change;
      bool had_description = false;
      if (reply.kind == PictureOutcome::described) {
        const std::string description(text::trim(reply.text));
        if (!description.empty()) {
          auto prepared = PreparedItemChange::prepare(root, row.id, [&](ItemFile& item) {
            had_description = !item.description.empty();
            if (had_description) return false;
            item.description = description;
            return true;
          });
          if (prepared && *prepared) change.emplace(std::move(**prepared));
        }
      }
      bool switched = false;
      {
        auto lock = app.state.lock();
        // Another library opened meanwhile: the description belongs to an item of the old one.
        switched = !same_path(lock->root, root);
        if (switched) {
          // Nothing is written.
        } else if (failed && !failed_before(lock.library(), row.id)) {
          // One request that went wrong may be bad luck (a time-out on a busy machine, an engine
          // that crashed for its own reasons); twice in two runs, the picture is given up on rather
          // than sent again at every start.
          record(lock.library(), row.id, kFailedOnce, app.clock.now_ms());
        } else {
          bool tried = true;
          if (had_description) {
            ++described;
          } else if (change) {
            auto moved = change->publish(lock.library());
            if (moved) ++described;
            // Edited meanwhile: the picture is asked for again by a later run.
            if (!moved && moved.error() == ITEM_CHANGED_MEANWHILE) tried = false;
          }
          if (tried) record_tried(lock.library(), row.id, app.clock.now_ms());
        }
      }
      if (change) change->sync();
      if (switched) {
        going = false;
        break;
      }
      // An engine that dies on every picture it is shown would otherwise be started again for
      // each one, loading its model every time.
      if (deaths_in_a_row >= CAPTION_ENGINE_DEATHS_IN_A_ROW) {
        failure = fmt::format(
            "The engine stopped on {count} pictures in a row ({reason}). Descriptions wait until you choose "
            "Try again.",
            fmt::arg("count", deaths_in_a_row), fmt::arg("reason", last_failure));
        engine.stop_runs();
        going = false;
        break;
      }
    }
  }

  // A "ready" after the user turned the feature off would cover the "off" reported then.
  if (!engine.cancelled()) {
    // The card counts and names the pictures given up on; only a failure of the engine is its error.
    refresh_given_up(app);
    if (failure)
      engine.status("error", 0, 0, *failure);
    else if (asked >= 2 && answered == 0)
      engine.status("error", 0, 0, last_failure);  // every question of several went wrong: the engine's fault
    else if (worked || described > 0)
      engine.status("ready", 0, 0, "");
  }
  if (described > 0) announce_items_changed(app, {std::nullopt, false, described, true});
}

Result<GivenUpPictures> given_up_pictures(App& app) {
  GivenUpPictures found;
  std::string root;
  auto walked = walk_pictures(
      app, root,
      [&](Library& library, const std::string& id, const std::string& image_file, bool tried) {
        if (!tried) return;
        ++found.count;
        if (found.names.size() >= CAPTION_GIVEN_UP_NAMES) return;
        std::string title;
        if (auto stmt = library.db.prepare("SELECT title FROM items WHERE id = ?1")) {
          stmt->bind(1, id);
          if (auto row = stmt->step(); row && *row) title = stmt->column_text(0);
        }
        found.names.push_back(text::trim(title).empty() ? image_file : std::string(text::trim(title)));
      },
      [&] { found = {}; });
  if (!walked) return Error{walked.error()};
  return found;
}

void refresh_given_up(App& app) {
  if (!app.llm) return;
  GivenUpPictures found;
  if (llm::llm_installed(*app.llm)) {
    auto counted = given_up_pictures(app);
    if (!counted) {
      std::fprintf(stderr, "pictures given up on not counted: %s\n", counted.error().c_str());
      return;
    }
    found = std::move(*counted);
  }
  app.llm->set_given_up(found.count, std::move(found.names));
}

std::string caption_page_sql() {
  return fmt::format(
      "SELECT id, image_file, created_at, EXISTS (SELECT 1 FROM ai_tried WHERE ai_tried.id = items.id AND "
      "ai_tried.task = 'caption') FROM items INDEXED BY items_caption_todo WHERE {} AND (created_at, id) < (?1, ?2) "
      "ORDER BY created_at DESC, id DESC LIMIT ?3",
      ITEMS_CAPTION_TODO);
}

Status forget_caption_failures(Library& library) {
  auto stmt = library.db.prepare(
      "DELETE FROM ai_tried WHERE task IN ('caption', ?1)\n"
      "  AND NOT EXISTS (SELECT 1 FROM items WHERE items.id = ai_tried.id AND items.description != '')");
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, kFailedOnce);
  return stmt->run();
}

CaptionEngine caption_engine(llm::LocalEngine& engine) {
  CaptionEngine view;
  view.installed = [&engine] { return llm::llm_installed(engine); };
  view.cancelled = [&engine] { return engine.cancel.load(); };
  view.ask = [&engine](std::string_view jpeg, std::string_view prompt, uint32_t max_tokens) {
    return llm::engine_request(engine, llm::picture_content(jpeg, prompt), max_tokens);
  };
  view.runs_stopped = [&engine] { return engine.picture_runs_stopped(); };
  view.stop_runs = [&engine] { engine.stop_picture_runs(); };
  view.status = [&engine](const std::string& state, uint64_t done, uint64_t total, const std::string& error) {
    // A turn-off between the job's look at the flag and this report has emitted "off": a
    // "working" after it would show the feature busy while it is off.
    engine.status.emit_unless(engine.shell(), engine.status_of(state, done, total, error), engine.cancel);
  };
  return view;
}

}  // namespace pebblenook
