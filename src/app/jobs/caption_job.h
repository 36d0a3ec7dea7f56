#pragma once
// The picture descriptions job: every picture of the library gets a short description from the
// local vision model, written into its item file so that search finds it by what it shows.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/power_supply.h"
#include "llm/engine_request.h"
#include "core/result.h"
#include "library/library.h"

namespace pebblenook {

struct App;

inline constexpr uint64_t CAPTION_MAX_FILE_BYTES = 104'857'600;  // 100 MiB: larger files are not read
inline constexpr size_t CAPTION_MAX_CHARS = 500;
inline constexpr uint32_t CAPTION_MAX_TOKENS = 120;
inline constexpr const char* CAPTION_PROMPT =
    "Describe this image in one or two plain sentences for a search index: the main subject, the setting and "
    "notable colors. Quote any visible text; if there is none, don't mention text. No preamble.";

// What the job needs of the local engine and of the machine.
struct CaptionEngine {
  std::function<bool()> installed;  // the model and the engine are there
  std::function<bool()> cancelled;  // the user turned the feature off
  // One question: the picture (JPEG bytes) and the prompt, answered in at most max_tokens.
  std::function<llm::EngineAnswer(std::string_view jpeg, std::string_view prompt, uint32_t max_tokens)> ask;
  // The "llm-status" event: state, done, total, error.
  std::function<void(const std::string& state, uint64_t done, uint64_t total, const std::string& error)> status;
  std::function<PowerSource()> power = [] { return power_source(); };
  // Whether runs may start the engine by themselves (not after it died on several pictures in a
  // row, until the user turns the feature on again), and the stop of that.
  std::function<bool()> runs_stopped = [] { return false; };
  std::function<void()> stop_runs = [] {};
};

// After this many pictures in a row that the engine died on, a run ends and no run starts the
// engine by itself again.
inline constexpr int CAPTION_ENGINE_DEATHS_IN_A_ROW = 3;

// What became of one picture.
struct PictureOutcome {
  enum Kind {
    described,       // `text` is the description
    picture_failed,  // the picture itself cannot be shown: too big, unreadable, not decodable
    request_failed,  // the engine took the question and it went wrong (see llm::EngineAnswer)
    engine_failed,   // the engine itself failed before it was asked
    engine_died,     // the engine died under the question (it may be what killed it)
  };
  Kind kind = engine_failed;
  std::string text;  // the description, or why there is none
};

// The description of the picture file at path, or why there is none: "too big" past
// CAPTION_MAX_FILE_BYTES, the file's or the decoder's text, or the engine's. The answer loses its
// surrounding double quotes and is cut to CAPTION_MAX_CHARS characters.
PictureOutcome describe_picture(const std::string& path, const CaptionEngine& engine);

// Body of JobId::Caption. Runs while the machine is on mains power (or cannot tell), newest
// pictures first, each tried once per run. A picture that got a description, or that cannot be
// shown, is recorded so it is not tried again; one whose request went wrong, or under whose
// request the engine died, moves the run on to the next picture (with a new engine) and is
// recorded only when it went wrong in an earlier run too. A failure of the engine before it was
// asked (it cannot start) ends the run and leaves the picture for a later one; so does an engine
// that died on CAPTION_ENGINE_DEATHS_IN_A_ROW pictures in a row; either way runs then stop starting
// it (stop_runs). Reports "working" before each picture and, when it stops, "ready", or "error"
// with the failure when the engine failed or when it was asked about several pictures and described
// none (one picture that fails is counted among those given up, not the card's error); when
// pictures got descriptions, announces "items-changed" (quiet) and starts the jobs of changed items.
void caption_job(App& app, const CaptionEngine& engine);

// A page of the pictures without a description, newest first, before the (created_at, id) ?1, ?2:
// id, image_file, created_at and whether the job tried it; ?3 rows at most.
std::string caption_page_sql();

// The user asks for descriptions again (llm_enable): every picture without a description loses
// its record of having been tried, so the next run asks for it again. Pictures with a description
// keep theirs.
Status forget_caption_failures(Library& library);

// Pictures without a description that the job tried and asks for no more (each failed in two runs,
// or cannot be shown) until the user's llm_enable: how many, and the titles (else the picture file
// names) of the newest CAPTION_GIVEN_UP_NAMES of them.
inline constexpr size_t CAPTION_GIVEN_UP_NAMES = 5;
struct GivenUpPictures {
  uint64_t count = 0;
  std::vector<std::string> names;
};
Result<GivenUpPictures> given_up_pictures(App& app);
// Counts them for the engine's status (none while the feature is not installed). Reads the library
// a page per hold.
void refresh_given_up(App& app);

// The job's view of the program's engine: its files, its cancel flag, its requests and its status.
CaptionEngine caption_engine(llm::LocalEngine& engine);

}  // namespace pebblenook
