#pragma once
// The updater facility: reads the release manifest, downloads the package it names into a file and
// checks the file's minisign signature and SHA-256. Installing is separate.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace pebblenook {

namespace web {
class HttpClient;
}

// One release as the manifest describes it.
struct UpdateDescriptor {
  std::string version;
  std::string notes;      // empty when the release has none
  std::string url;        // where the package lies
  std::string signature;  // the package's minisign signature (the text of its .minisig file)
  std::string sha256;     // the package's SHA-256, lower-case hex
};

// Called with each received piece of the package: its length and the announced total (0: none).
using DownloadProgressFn = std::function<void(uint64_t chunk, uint64_t total)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // Nothing when the manifest's release is not newer than the running version.
  virtual Result<std::optional<UpdateDescriptor>> check() = 0;
  // Writes the package into `package_file` (created or emptied) as it arrives, and succeeds only once
  // the file's signature and hash hold. On failure the file is removed.
  virtual Status download(const UpdateDescriptor& update, const std::string& package_file,
                          const DownloadProgressFn& progress) = 0;
};

// How long a check waits for the release manifest.
inline constexpr std::chrono::seconds kManifestTimeout{30};

struct ManifestUpdaterConfig {
  std::string manifest_url;  // https, path "/latest.json"
  std::string public_key;    // minisign public key (base64 line)
  std::string current_version;
  bool https_only = true;  // the manifest and the package must come over https
  uint64_t manifest_limit = 1 << 20;
  // Counted on the bytes written to the package file; a release of the program is far smaller.
  uint64_t package_limit = uint64_t{1} << 30;
};

// The facility over HTTP. The manifest is a JSON object with the keys "version", "notes"
// (optional), "url", "signature" and "sha256". The signature's trusted comment must carry the
// release's version as the field "version:<version>" (minisign -S -t "version:1.2.0").
class ManifestUpdater final : public Updater {
 public:
  ManifestUpdater(ManifestUpdaterConfig config, web::HttpClient& client);
  // The manifest is small and asked for at every check: it gets a client with a short time limit,
  // the package one whose limit covers a slow download.
  ManifestUpdater(ManifestUpdaterConfig config, web::HttpClient& manifest_client, web::HttpClient& package_client);
  Result<std::optional<UpdateDescriptor>> check() override;
  Status download(const UpdateDescriptor& update, const std::string& package_file,
                  const DownloadProgressFn& progress) override;

 private:
  ManifestUpdaterConfig config_;
  web::HttpClient& manifest_client_;
  web::HttpClient& package_client_;
};

// Whether `candidate` is a newer version than `current` (dotted numbers, an optional leading "v";
// a part after "-" or "+" is ignored). Answers false when either cannot be read.
bool is_newer_version(const std::string& candidate, const std::string& current);

// The build's settings: the manifest address, the signing key and the program's version.
ManifestUpdaterConfig built_in_updater_config();
// The process's facility, made on first use; nothing when the build has no release address.
Updater* built_in_updater();

// End-to-end tests serve releases from a loopback server. The program asks for this under
// automation only: when PEBBLENOOK_TEST_UPDATE_MANIFEST (an http://127.0.0.1 address) and
// PEBBLENOOK_TEST_UPDATE_KEY are set, a facility over them; else nothing.
Updater* test_source_updater();

}  // namespace pebblenook
