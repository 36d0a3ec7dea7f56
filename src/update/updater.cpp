/*
 * Turns a release manifest fetched over HTTP into a package file on disk that has passed its
 * checks. check validates the manifest and answers a descriptor when its version is newer.
 * download takes that descriptor, streams the body into the file while hashing it, then tests the
 * hash, the minisign signature and the version named in the signature, in that order. Factories at
 * the end build one process-wide updater from the build's settings and another for tests.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "pebblenook_version.h"
#include "update/minisign.h"
#include "core/fd.h"
#include "core/files.h"
#include "web/http_client.h"

#ifndef PEBBLENOOK_UPDATE_MANIFEST_URL
#error "PEBBLENOOK_UPDATE_MANIFEST_URL is set by the build"
#endif
#ifndef PEBBLENOOK_UPDATE_PUBLIC_KEY
#error "PEBBLENOOK_UPDATE_PUBLIC_KEY is set by the build"
#endif

namespace pebblenook {

namespace {

bool is_https(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// "v1.2.0-rc1" loses the v and the suffix and gives 1, 2, 0, then 1, 2 once the trailing zero is
// dropped. "", "1..2" and "1." give nothing, since each dot and the end of the text need a digit
// before them.
std::optional<std::vector<uint64_t>> version_parts(std::string text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  if (size_t cut = text.find_first_of("-+"); cut != std::string::npos) text.resize(cut);
  std::vector<uint64_t> parts;
  uint64_t value = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Leaves room for any next digit: at the bound, value * 10 + 9 still fits 64 bits. A few
      // numbers just under the maximum are refused too.
      if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
      digits = true;
    } else if (c == '.' && digits) {
      parts.push_back(value);
      value = 0;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // The last part has no dot after it, so it is added here. Dropping trailing zeros then makes 1.2
  // and 1.2.0 equal, where the longer list would compare as newer; one part stays, so 0.0 remains
  // a version.
  parts.push_back(value);
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

std::string hex_of(const unsigned char* bytes, size_t size) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 15];
  }
  return out;
}

// The package file as it is written: its SHA-256 kept up to date, so that the bytes are read
// only once more, for the signature.
// A failed request: a sentence of its own for a common cause, with the client's words in the log.
Error request_error(const std::string& client_error, const web::HttpFailure& failure, const std::string& url) {
  const char* common = web::common_failure_text(failure.kind);
  if (!common) return make_error(client_error);
  std::fprintf(stderr, "update: %s: %s\n", url.c_str(), client_error.c_str());
  return make_error(common);
}

// Used in order: open, write for each piece, close, sha256, keep. Until keep is called the
// destructor deletes the file, so the early returns in download need no clean-up of their own.
class PackageFile {
 public:
  explicit PackageFile(std::string path) : path_(std::move(path)) { crypto_hash_sha256_init(&hash_); }
  ~PackageFile() {
    fd_.close();
    if (!kept_) ::unlink(path_.c_str());
  }
  Status open() {
    // O_TRUNC empties a leftover of an earlier download, O_NOFOLLOW refuses a symbolic link at
    // that name, and mode 0600 gives a new file to its owner alone.
    fd_ = Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_.valid()) return make_error(os_error_text(errno));
    return {};
  }
  Status write(std::string_view piece) {
    crypto_hash_sha256_update(&hash_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    // One call may take fewer bytes than asked: if 4096 of 10000 go out, 5904 remain for the next
    // turn. The hash has already taken the whole piece, so it must stay outside this loop.
    while (!piece.empty()) {
      ssize_t n = ::write(fd_.get(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::string text = os_error_text(errno);
        const char* full = web::disk_full_text(errno);
        if (!full) return make_error(text);
        std::fprintf(stderr, "update download: %s\n", text.c_str());
        return make_error(full);
      }
      piece.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  Status close() {
    // Some file systems report a failed write only at close, and the destructor ignores that
    // result.
    if (fd_.close() != 0) return make_error(os_error_text(errno));
    return {};
  }
  std::string sha256() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    // Finishing uses up the hash state: call this once, after the last write.
    crypto_hash_sha256_final(&hash_, digest);
    return hex_of(digest, sizeof digest);
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  Fd fd_;
  bool kept_ = false;
  crypto_hash_sha256_state hash_;
};

// A null counts as absent: notes set to null give an empty string, while notes set to 5 are an
// error although the key is optional.
Result<std::string> text_field(const nlohmann::json& manifest, const char* key, bool required) {
  auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) {
    if (required) return make_error(fmt::format("the release manifest has no \"{key}\"", fmt::arg("key", key)));
    return std::string();
  }
  if (!it->is_string())
    return make_error(fmt::format("the release manifest's \"{key}\" is not text", fmt::arg("key", key)));
  return it->get<std::string>();
}

}  // namespace

bool is_newer_version(const std::string& candidate, const std::string& current) {
  auto a = version_parts(candidate);
  auto b = version_parts(current);
  if (!a || !b) return false;
  // Compares part by part as numbers: 1.10 beats 1.9, and 1.2.1 beats 1.2 because the shorter list
  // runs out first. 1.2.0-rc1 and 1.2.0 count as equal.
  return *a > *b;
}

ManifestUpdater::ManifestUpdater(ManifestUpdaterConfig config, web::HttpClient& client)
    : ManifestUpdater(std::move(config), client, client) {}

// Both clients are kept by reference and must outlive this object.
ManifestUpdater::ManifestUpdater(ManifestUpdaterConfig config, web::HttpClient& manifest_client,
                                 web::HttpClient& package_client)
    : config_(std::move(config)), manifest_client_(manifest_client), package_client_(package_client) {}

Result<std::optional<UpdateDescriptor>> ManifestUpdater::check() {
  if (config_.https_only && !is_https(config_.manifest_url))
    return make_error("the release manifest address is not https");
  web::HttpRequest request;
  request.url = config_.manifest_url;
  request.body_limit = config_.manifest_limit;
  web::HttpFailure failure;
  auto response = manifest_client_.send(request, &failure);
  if (!response) return request_error(response.error(), failure, request.url);
  nlohmann::json manifest = nlohmann::json::parse(response->body, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return make_error("the release manifest is not valid JSON");
  UpdateDescriptor update;
  for (auto [field, key, required] :
       {std::tuple{&update.version, "version", true}, std::tuple{&update.notes, "notes", false},
        std::tuple{&update.url, "url", true}, std::tuple{&update.signature, "signature", true},
        std::tuple{&update.sha256, "sha256", true}}) {
    auto value = text_field(manifest, key, required);
    if (!value) return make_error(value.error());
    *field = *value;
  }
  // Tested on its own because is_newer_version answers false for an unreadable version, and a
  // broken manifest would pass for being up to date.
  if (!version_parts(update.version)) return make_error("the release manifest's version is not valid");
  if (!is_newer_version(update.version, config_.current_version)) return std::optional<UpdateDescriptor>();
  return std::optional<UpdateDescriptor>(std::move(update));
}

Status ManifestUpdater::download(const UpdateDescriptor& update, const std::string& package_file,
                                 const DownloadProgressFn& progress) {
  if (config_.https_only && !is_https(update.url)) return make_error("the update package address is not https");
  PackageFile file(package_file);
  if (auto opened = file.open(); !opened) return opened;
  web::HttpRequest request;
  request.url = update.url;
  request.body_limit = config_.package_limit;
  // The hash and signature are over the package's own bytes, so the body is asked for without
  // compression in transit.
  request.identity_encoding = true;
  request.write_body = [&file](std::string_view piece) { return file.write(piece); };
  if (progress) request.on_chunk = [&progress](size_t chunk, uint64_t total) { progress(chunk, total); };
  web::HttpFailure failure;
  auto response = package_client_.send(request, &failure);
  if (!response) return request_error(response.error(), failure, request.url);
  if (auto closed = file.close(); !closed) return closed;
  std::string expected = update.sha256;
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The expected hash comes from the unsigned manifest, so a match shows only that the file is the
  // one the manifest meant; the signature below ties it to the public key.
  if (file.sha256() != expected) return make_error("the update package's checksum does not match");
  auto trusted = verify_minisign_file(config_.public_key, update.signature, package_file);
  if (!trusted) return make_error(trusted.error());
  // The manifest itself is not signed: only the version inside the signature says which release
  // these bytes are, so an older signed package cannot come back under a newer number.
  auto version = signed_version(*trusted);
  if (!version) return make_error("the update signature does not name its version");
  // Compared as text, more strictly than in is_newer_version: a manifest saying v1.2.0 fails
  // against a signature saying 1.2.0.
  if (*version != update.version) return make_error("the update package is not the version the manifest announces");
  file.keep();
  return {};
}

// Fields not set here keep their defaults: https required, and the two size limits.
ManifestUpdaterConfig built_in_updater_config() {
  ManifestUpdaterConfig config;
  config.manifest_url = PEBBLENOOK_UPDATE_MANIFEST_URL;
  config.public_key = PEBBLENOOK_UPDATE_PUBLIC_KEY;
  config.current_version = kProgramVersionText;
  return config;
}

Updater* built_in_updater() {
  if (built_in_updater_config().manifest_url.empty()) return nullptr;
  static web::HttpClient manifest_client(web::HttpClientConfig{web::kUserAgent, kManifestTimeout, 10},
                                         web::system_resolver(), web::direct_connector());
  // Packages are large: the call's limit covers a slow download, not just a slow server.
  static web::HttpClient package_client(web::HttpClientConfig{web::kUserAgent, std::chrono::hours(2), 10},
                                        web::system_resolver(), web::direct_connector());
  // Declared after the clients it refers to: static objects are destroyed in reverse order, so the
  // references hold until the updater is gone.
  static ManifestUpdater updater(built_in_updater_config(), manifest_client, package_client);
  return &updater;
}

Updater* test_source_updater() {
  const char* manifest = std::getenv("PEBBLENOOK_TEST_UPDATE_MANIFEST");
  const char* key = std::getenv("PEBBLENOOK_TEST_UPDATE_KEY");
  // rfind from position 0 can match only at the start. This test runs on each call, whereas the
  // statics below keep the settings of the first call that got past it.
  if (!manifest || !key || std::string_view(manifest).rfind("http://127.0.0.1:", 0) != 0) return nullptr;
  static web::HttpClient manifest_client(web::HttpClientConfig{web::kUserAgent, kManifestTimeout, 3},
                                         web::system_resolver(), web::direct_connector());
  static web::HttpClient package_client(web::HttpClientConfig{web::kUserAgent, std::chrono::minutes(10), 3},
                                        web::system_resolver(), web::direct_connector());
  ManifestUpdaterConfig config = built_in_updater_config();
  config.manifest_url = manifest;
  config.public_key = key;
  // The loopback address is plain http, which check and download would otherwise refuse.
  config.https_only = false;
  static ManifestUpdater updater(config, manifest_client, package_client);
  return &updater;
}

}  // namespace pebblenook
