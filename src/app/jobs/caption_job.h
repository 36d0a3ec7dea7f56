#pragma once
// The picture descriptions job: every picture of the library gets a short description from the
// local vision model, written into its item file so that search finds it by what it shows.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/power_supply.h"
#include "llm/engine_request.h"
#include "core/result.h"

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
};

// What became of one picture.
struct PictureOutcome {
  enum Kind {
    described,       // `text` is the description
    picture_failed,  // the picture itself cannot be shown: too big, unreadable, not decodable
    request_failed,  // the engine took the question and it went wrong (see llm::EngineAnswer)
    engine_failed,   // the engine itself failed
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
// shown, is recorded so it is not tried again; one whose request went wrong moves the run on to
// the next picture and is recorded only when it went wrong in an earlier run too; a failure of
// the engine itself ends the run and leaves the picture for a later one. Reports "working"
// before each picture and "ready" (or the engine's "error") when it stops; when pictures got
// descriptions, announces "items-changed" (quiet) and starts the jobs of changed items.
void caption_job(App& app, const CaptionEngine& engine);

// The job's view of the program's engine: its files, its cancel flag, its requests and its status.
CaptionEngine caption_engine(llm::LocalEngine& engine);

}  // namespace pebblenook
