#pragma once
// The previews repair job: completes stored bookmarks from the web in three passes (YouTube
// titles and thumbnails, X post details, missing pictures), recording its attempts so that a link
// is not asked again for 30 days.
#include <cstdint>
#include <string>

#include "web/http_client.h"
#include "web/page_metadata.h"
#include "web/x_post.h"

namespace pebblenook {

struct App;

inline constexpr int64_t kPreviewsReaskMs = 2'592'000'000;  // 30 days
inline constexpr size_t kPostsPerRun = 20;
inline constexpr int64_t kPictureBatch = 24;
inline constexpr size_t kPictureWorkers = 4;
inline constexpr uint64_t kPreviewPictureLimit = 26'214'400;  // 25 MiB

// Where the job's fetches go; the defaults are the program's own.
struct PreviewsServices {
  web::HttpClient* client = nullptr;  // nullptr: the shared client
  web::VideoServices video;
  web::XServices x;
};

// The passes' queries, each on the partial index of the rows it completes, newest first from the
// place ?1 (created_at), ?2 (rid) on: their first columns are the row's created_at and rid. The
// post and picture passes say in their last column whether the link was asked since ?3.
std::string youtube_pass_sql();
std::string post_pass_sql();
std::string picture_pass_sql();
extern const char* const TWEETS_ASKED_INSERT;
extern const char* const PREVIEWS_ASKED_INSERT;

// Body of JobId::Previews. Every fetch is guarded. Reports nothing; each pass that changed items
// emits "items-changed" (quiet) and starts the jobs of changed items.
void previews_maintenance_job(App& app, const PreviewsServices& services = {});

}  // namespace pebblenook
