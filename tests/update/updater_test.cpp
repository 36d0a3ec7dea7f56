/*
 * Checks the update path from signature text to package file on disk, using keys made at run time
 * and a local HTTP server. Signature tests call the verifier directly, while the fixture's tests
 * serve a manifest and a package, let the updater's check() read the manifest, and hand the
 * release it found to download(). Manifest faults show up at check(); a wrong hash, signer or
 * signed version shows up only at download(). Each fixture test gets its own server, key and
 * temporary folder, so a test changes one thing in an otherwise valid release and expects one
 * exact error.
 */
#include "update/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "pebblenook_version.h"
#include "server/extension_origins.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "update/minisign.h"
#include "update/release_packages.h"
#include "web/http_client.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::HttpServer;
using testing::sha256_hex;

// Compresses bytes into a bare gzip stream. The raw format adds no archive structure of its own,
// so the gzip filter's output is the whole result. The spare 1024 bytes leave room for the gzip
// header and trailer when the input hardly shrinks.
std::string gzip(const std::string& bytes) {
  std::string out(bytes.size() + 1024, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  archive_write_add_filter_gzip(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  archive_entry* entry = archive_entry_new();
  // libarchive's raw format takes a single entry and insists that it is a regular file, so the
  // type must be set before the header is written.
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(a, entry);
  archive_write_data(a, bytes.data(), bytes.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  // The size is final only after the close above, which flushes the compressor and writes the gzip
  // trailer; trimming earlier would cut the stream.
  out.resize(used);
  return out;
}

// Encodes with the standard padded alphabet. The length macro counts the terminating NUL, so 74
// bytes need 101 characters of room; cutting at the first NUL leaves the 100 that belong to the
// text.
std::string b64(const unsigned char* data, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// A minisign key pair made afresh for the test; nothing secret is ever stored.
struct SigningKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Written into both the public key and each signature, which lets the verifier tell "another
  // key" from "wrong signature" before doing any cryptography on the message.
  unsigned char id[8];

  SigningKey() {
    // sodium_init answers 0 the first time and 1 when the library is already set up, so a second
    // key in the same process must not count as a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    // Random ids make two keys differ in id as well as in key bytes; a test that wants equal ids
    // has to copy them over.
    randombytes_buf(id, sizeof id);
  }

  // Lays out the key as minisign does: 2 algorithm bytes, 8 id bytes and 32 key bytes, 42 in all,
  // encoded as 56 characters on the line after the comment.
  std::string public_key() const {
    std::vector<unsigned char> bytes{'E', 'd'};
    bytes.insert(bytes.end(), id, id + 8);
    bytes.insert(bytes.end(), pk, pk + 32);
    return "untrusted comment: minisign public key\n" + b64(bytes.data(), bytes.size()) + "\n";
  }

  // The .minisig text for `message`; prehashed signs the BLAKE2b-512 hash ("ED").
  std::string sign(const std::string& message, bool prehashed = true,
                   const std::string& trusted = "timestamp:1") const {
    std::vector<unsigned char> signed_bytes(message.begin(), message.end());
    if (prehashed) {
      // The buffer is resized to the 64-byte hash before hashing into it; from here on the
      // signature covers the hash and no longer the message itself.
      signed_bytes.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(signed_bytes.data(), signed_bytes.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, signed_bytes.data(), signed_bytes.size(), sk);
    // The second letter tells the verifier which form was signed: 'D' for the hash, 'd' for the
    // message as it is. With the id and signature the line holds 2 + 8 + 64 = 74 bytes.
    std::vector<unsigned char> line{'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), id, id + 8);
    line.insert(line.end(), sig, sig + 64);
    // The global signature covers the 64 raw signature bytes followed by the trusted comment's
    // text, without the "trusted comment: " label. That ties the comment to this one signature, so
    // it cannot be moved to another.
    std::vector<unsigned char> global_message(sig, sig + 64);
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, global_message.data(), global_message.size(), sk);
    return "untrusted comment: signature\n" + b64(line.data(), line.size()) + "\ntrusted comment: " + trusted + "\n" +
           b64(global, 64) + "\n";
  }
};

// Each refusal has its own sentence, so the exact texts show which step of the verifier stopped:
// key id, message signature, global signature or parsing.
TEST(Minisign, AcceptsOnlyTheKeysOwnSignatureOverTheExactBytes) {
  SigningKey key, other;
  const std::string message = "package bytes";
  EXPECT_TRUE(verify_minisign(key.public_key(), key.sign(message, true), message).ok());
  EXPECT_TRUE(verify_minisign(key.public_key(), key.sign(message, false), message).ok());

  // Only the last letter's case differs, so the key id matches and the message signature alone can
  // fail.
  EXPECT_EQ(verify_minisign(key.public_key(), key.sign(message), "package byteS").error(),
            "the update signature does not match");
  EXPECT_EQ(verify_minisign(key.public_key(), other.sign(message), message).error(),
            "the update was signed with a different key");
  // Another key under the same id still fails on the signature itself.
  std::memcpy(other.id, key.id, 8);
  EXPECT_EQ(verify_minisign(key.public_key(), other.sign(message), message).error(),
            "the update signature does not match");
  // The trusted comment is covered by the global signature.
  std::string sig = key.sign(message, true, "timestamp:1");
  // The replacement has the same 11 characters and leaves the signature line untouched, so the
  // message still verifies and only the global signature can catch the change.
  sig.replace(sig.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_EQ(verify_minisign(key.public_key(), sig, message).error(),
            "the update signature's trusted comment does not match");
  EXPECT_EQ(verify_minisign(key.public_key(), "garbage", message).error(), "the update signature is malformed");
  EXPECT_EQ(verify_minisign("", key.sign(message), message).error(), "the update signing key is not set");
}

// Fields may be split by tabs or spaces, and a field counts only if it begins with "version:". An
// empty value or a repeated field gives no version at all, rather than the first or last one
// found.
TEST(Minisign, TheSignedVersionIsTheOneVersionFieldOfTheTrustedComment) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"version:1.2.0", "1.2.0"},
      {"timestamp:1\tfile:pkg.tar.gz\tversion:1.2.0", "1.2.0"},
      {"timestamp:1 version:1.2.0-beta", "1.2.0-beta"},
      {"timestamp:1\tfile:version:1.2.0", std::nullopt},  // part of another field
      {"version:1.2.0 version:1.3.0", std::nullopt},      // two answers are none
      {"version:", std::nullopt},
      {"timestamp:1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

// Parts compare as numbers, not text: 0.10.0 is newer than 0.9.9, and 0.1.1 is older than 0.1.10.
// A leading "v" is accepted, 0.1 is not newer than 0.1.0, and text that is not a version is never
// an update.
TEST(Versions, ComparesDottedNumbers) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.2.0", "0.1.0", true},   {"0.1.0", "0.1.0", false},     {"0.1", "0.1.0", false}, {"v0.10.0", "0.9.9", true},
      {"0.1.1", "0.1.10", false}, {"1.0.0-beta", "0.9.0", true}, {"bad", "0.1.0", false}, {"1..0", "0.1.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

// About, /health and the updater once read three different numbers: an older release than the one
// the user is shown went on to download and install.
TEST(Versions, TheUpdaterComparesAgainstTheVersionAboutAndHealthShow) {
  // The literal pins the version on purpose: raising the program's version means changing it here,
  // along with the two neighbours compared below.
  EXPECT_STREQ(kProgramVersionText, "0.9.1");
  EXPECT_EQ(built_in_updater_config().current_version, kProgramVersionText);
  EXPECT_EQ(server::kProgramVersion, kProgramVersionText);
  EXPECT_FALSE(is_newer_version("0.5.0", built_in_updater_config().current_version));
  EXPECT_TRUE(is_newer_version("0.9.2", built_in_updater_config().current_version));
}

// Members are built in the order they are declared, so tmp must stay above package_file, whose
// path is made from it.
struct ManifestUpdaterTest : ::testing::Test {
  HttpServer server;
  web::HttpClient client{web::HttpClientConfig{"test", std::chrono::seconds(10), 3}, web::system_resolver(),
                         web::direct_connector()};
  SigningKey key;
  // 300,003 bytes, which is above the 200,000-byte limit one test sets; the distinct ending makes
  // a lost tail visible when the file is compared.
  std::string package = std::string(300'000, 'p') + "end";
  testing::TempDir tmp;
  std::string package_file = (tmp / "update-package.download").string();

  ManifestUpdaterConfig config() {
    ManifestUpdaterConfig c;
    c.manifest_url = server.url("/latest.json");
    c.public_key = key.public_key();
    c.current_version = "0.1.0";
    // The test server speaks plain http, so the https rule is switched off here and tested
    // separately with a config that turns it on.
    c.https_only = false;
    return c;
  }
  void serve(nlohmann::json manifest) {
    server.route("/latest.json", testing::ScriptedResponse{200, {}, manifest.dump()});
    server.route("/pkg", testing::ScriptedResponse{200, {}, package});
  }
  // What a release signature's trusted comment holds: minisign's own fields and the version.
  static std::string trusted(const std::string& version) { return "timestamp:1\tfile:pkg\tversion:" + version; }
  // Builds a release that passes every check: hash and signature both cover `package`, and the
  // signed version equals the announced one. Tests then spoil a single field.
  nlohmann::json manifest(const std::string& version = "0.2.0") {
    return {{"version", version},
            {"notes", "Fixes"},
            {"url", server.url("/pkg")},
            {"signature", key.sign(package, true, trusted(version))},
            {"sha256", sha256_hex(package)}};
  }
};

TEST_F(ManifestUpdaterTest, FindsANewerReleaseAndAnswersItsVerifiedBytesWithProgress) {
  serve(manifest());
  ManifestUpdater updater(config(), client);
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.2.0");
  EXPECT_EQ((*found)->notes, "Fixes");
  // Chunks are added up while the total is overwritten, so the sum proves that each byte was
  // reported once and the other value that the full size was announced.
  uint64_t received = 0, announced = 0;
  auto downloaded = updater.download(**found, package_file, [&](uint64_t chunk, uint64_t total) {
    received += chunk;
    announced = total;
  });
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(testing::read_file(package_file), package);
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(announced, package.size());
  // The package is asked for as stored: a compressed transfer would escape the size limit.
  EXPECT_EQ(server.requests().back().header("Accept-Encoding"), "identity");
  // A plain (not prehashed) signature is checked over the file too.
  nlohmann::json plain = manifest();
  plain["signature"] = key.sign(package, false, trusted("0.2.0"));
  serve(plain);
  // The signature travels in the manifest, so check() has to run again to pick up the new one. A
  // null progress callback is allowed.
  EXPECT_TRUE(updater.download(**updater.check(), package_file, nullptr).ok());
}

// The package went into one string under a 2 GiB limit, decoded from any transfer compression: an
// endless body grew to 4 GB resident, a 4 MB gzip body to 2.24 GB.
TEST_F(ManifestUpdaterTest, ThePackageLimitCountsTheBytesWrittenAndACompressedBodyIsNeverDecoded) {
  auto small = config();
  small.package_limit = 200'000;
  ManifestUpdater updater(small, client);
  serve(manifest());
  auto found = updater.check();
  ASSERT_TRUE(found.ok() && found->has_value());
  // The body is 300,003 bytes against a limit of 200,000, so the download stops with an error, and
  // the part already received must not stay on disk.
  auto too_large = updater.download(**found, package_file, nullptr);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), "the response is larger than 200000 bytes");
  EXPECT_FALSE(fs::exists(package_file));

  // Sent compressed although identity was asked for: the bytes that arrive are what is hashed, so
  // they fail the check instead of being inflated first.
  std::string gzipped = gzip(package);
  server.route("/pkg", testing::ScriptedResponse{200, {{"Content-Encoding", "gzip"}}, gzipped});
  // The default limit is back, so size cannot be the reason for the refusal. The release found
  // earlier is reused, and its hash is that of the uncompressed package.
  ManifestUpdater roomy(config(), client);
  auto compressed = roomy.download(**found, package_file, nullptr);
  ASSERT_FALSE(compressed.ok());
  EXPECT_EQ(compressed.error(), "the update package's checksum does not match");
  EXPECT_FALSE(fs::exists(package_file));
}

TEST_F(ManifestUpdaterTest, NoNewerReleaseAnswersNothing) {
  serve(manifest("0.1.0"));
  ManifestUpdater updater(config(), client);
  auto found = updater.check();
  ASSERT_TRUE(found.ok()) << found.error();
  // An equal version is a successful check with an empty answer, which callers must tell apart
  // from a failed one.
  EXPECT_FALSE(found->has_value());
}

// Each case breaks one link of the chain and leaves the others valid, so no earlier check can hide
// the one being tested. In the last case 0.1.5 is newer than the current 0.1.0 and properly
// signed, yet refused because the manifest announces 0.2.0.
TEST_F(ManifestUpdaterTest, RefusesPackagesThatFailTheHashOrTheSignature) {
  SigningKey stranger;
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    std::string error;
  } cases[] = {
      {"hash", [&](nlohmann::json& m) { m["sha256"] = sha256_hex("other"); },
       "the update package's checksum does not match"},
      {"signer", [&](nlohmann::json& m) { m["signature"] = stranger.sign(package, true, trusted("0.2.0")); },
       "the update was signed with a different key"},
      {"signed bytes", [&](nlohmann::json& m) { m["signature"] = key.sign("other bytes", true, trusted("0.2.0")); },
       "the update signature does not match"},
      {"no version", [&](nlohmann::json& m) { m["signature"] = key.sign(package, true, "timestamp:1"); },
       "the update signature does not name its version"},
      {"other version", [&](nlohmann::json& m) { m["signature"] = key.sign(package, true, trusted("0.1.5")); },
       "the update package is not the version the manifest announces"},
  };
  for (auto& c : cases) {
    // A fresh manifest for each case keeps one case's change from leaking into the next.
    nlohmann::json m = manifest();
    c.change(m);
    serve(m);
    ManifestUpdater updater(config(), client);
    auto found = updater.check();
    // The check still succeeds, since it does not judge the hash or signature; the refusal has to
    // come from download().
    ASSERT_TRUE(found.ok() && found->has_value()) << c.name;
    auto downloaded = updater.download(**found, package_file, nullptr);
    ASSERT_FALSE(downloaded.ok()) << c.name;
    EXPECT_EQ(downloaded.error(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(package_file)) << c.name;
  }
}

// The manifest check went through the package's two-hour client: a server that never answered
// held the check, and every check after it, for two hours.
TEST_F(ManifestUpdaterTest, TheManifestIsAskedForThroughItsOwnShortLimit) {
  // One second keeps the test short. If the check went through the package client instead, this
  // test would hang for up to two hours.
  web::HttpClient manifest_client{web::HttpClientConfig{"test", std::chrono::seconds(1), 3}, web::system_resolver(),
                                  web::direct_connector()};
  web::HttpClient package_client{web::HttpClientConfig{"test", std::chrono::hours(2), 3}, web::system_resolver(),
                                 web::direct_connector()};
  server.route("/latest.json", testing::ScriptedResponse{200, {}, "", false, true});
  ManifestUpdater updater(config(), manifest_client, package_client);
  auto stalled = updater.check();
  ASSERT_FALSE(stalled.ok());
  // A time-out reads as its own sentence; libcurl's words go to the log.
  EXPECT_EQ(stalled.error(), "The server took too long to answer. Check your connection and try again.");
  // The clients above carry their own limits, so the constant needs a bound of its own.
  EXPECT_LE(kManifestTimeout, std::chrono::seconds(60));
}

TEST_F(ManifestUpdaterTest, ManifestFaultsAreErrors) {
  // One updater serves all the faults because each check() asks the server again; the request
  // count at the end relies on that.
  ManifestUpdater updater(config(), client);
  server.route("/latest.json", testing::ScriptedResponse{200, {}, "not json"});
  EXPECT_EQ(updater.check().error(), "the release manifest is not valid JSON");
  nlohmann::json m = manifest();
  m.erase("signature");
  server.route("/latest.json", testing::ScriptedResponse{200, {}, m.dump()});
  EXPECT_EQ(updater.check().error(), "the release manifest has no \"signature\"");
  server.route("/latest.json", testing::ScriptedResponse{500, {}, "down"});
  EXPECT_FALSE(updater.check().ok());

  auto https_only = config();
  https_only.https_only = true;
  // A valid manifest is served again, so the address is the only thing left to refuse.
  serve(manifest());
  ManifestUpdater strict(https_only, client);
  EXPECT_EQ(strict.check().error(), "the release manifest address is not https");
  EXPECT_EQ(server.request_count(), 3u);  // the plain-http manifest was never asked for
}

}  // namespace
}  // namespace pebblenook
