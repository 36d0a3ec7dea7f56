/*
 * Checks release signatures in two steps: the Ed25519 signature over the message first, then the
 * global signature over that signature and the trusted comment. Both public entry points go
 * through one shared routine that parses the texts and compares key ids, and they differ only in
 * the callback that supplies the message, from memory or from a file. A success hands back the
 * trusted comment, from which the version field can then be read.
 */
#include "update/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/files.h"

namespace pebblenook {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Succeeds only when the whole text decodes to exactly the expected number of bytes, so callers
// may use fixed offsets without further length checks. With no end pointer passed, libsodium also
// fails on characters left over after the base64.
std::optional<std::vector<unsigned char>> base64_bytes(std::string_view text, size_t expected) {
  std::vector<unsigned char> out(expected + 1);
  size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != expected)
    return std::nullopt;
  out.resize(length);
  return out;
}

// Blank lines are dropped and the rest trimmed, so CRLF files work: "a\r\n\nb" gives "a" and "b".
// The results are views into the text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!trim(line).empty()) lines.push_back(trim(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// What a signature is checked over: the message's bytes (plain "Ed"), or its BLAKE2b-512 hash
// ("ED"). Answers 0 when the Ed25519 signature holds, as libsodium does.
using SignedCheck = std::function<int(bool prehashed, const unsigned char* sig, const unsigned char* pk)>;

// The callback runs only once the formats and key ids have been accepted. Its pointers lead into
// local vectors, so it must not keep them after it returns.
Result<std::string> verify_with(std::string_view public_key, std::string_view signature, const SignedCheck& check) {
  // A repeated call answers 1, not an error, so each check can initialise the library itself.
  if (sodium_init() < 0) return make_error("the signature check could not start");
  // Public key: "Ed", 8-byte key id, 32-byte Ed25519 key. A key file's comment line may precede it.
  auto key_lines = lines_of(public_key);
  if (key_lines.empty()) return make_error("the update signing key is not set");
  auto key = base64_bytes(key_lines.back(), 42);
  if (!key || (*key)[0] != 'E' || (*key)[1] != 'd') return make_error("the update signing key is not valid");

  auto lines = lines_of(signature);
  // The count is tested first, which makes the indexing after it valid.
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(kTrustedPrefix, 0) != 0)
    return make_error("the update signature is malformed");
  // 74 bytes are the 2-byte algorithm, the 8-byte key id and the 64-byte signature; the key and
  // signature proper both start at offset 10.
  auto sig = base64_bytes(lines[1], 74);
  auto global = base64_bytes(lines[3], 64);
  if (!sig || !global) return make_error("the update signature is malformed");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool plain = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !plain) return make_error("the update signature uses an unknown algorithm");
  // Comparing ids before any cryptography lets a wrong key be reported apart from altered content.
  if (std::memcmp(sig->data() + 2, key->data() + 2, 8) != 0)
    return make_error("the update was signed with a different key");
  const unsigned char* pk = key->data() + 10;
  const unsigned char* sig_bytes = sig->data() + 10;

  if (check(prehashed, sig_bytes, pk) != 0) return make_error("the update signature does not match");

  std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // which ties the comment to this one signature. For "version:1.2" that is 64 + 11 = 75 bytes.
  std::vector<unsigned char> signed_comment(sig_bytes, sig_bytes + 64);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), pk) != 0)
    return make_error("the update signature's trusted comment does not match");
  return std::string(trusted);
}

}  // namespace

Result<std::string> verify_minisign(std::string_view public_key, std::string_view signature, std::string_view message) {
  return verify_with(public_key, signature, [&](bool prehashed, const unsigned char* sig, const unsigned char* pk) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (!prehashed) return crypto_sign_verify_detached(sig, bytes, message.size(), pk);
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes, message.size(), nullptr, 0);
    return crypto_sign_verify_detached(sig, hash, sizeof hash, pk);
  });
}

Result<std::string> verify_minisign_file(std::string_view public_key, std::string_view signature,
                                         const std::string& path) {
  // The callback can only answer a number, so a failed open or read would look like a bad
  // signature. The system's error text travels out through this variable instead.
  std::string read_error;
  auto checked =
      verify_with(public_key, signature, [&](bool prehashed, const unsigned char* sig, const unsigned char* pk) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return read_error = os_error_text(errno), -1;
        // Created only after the open succeeded, so every later return closes a valid descriptor.
        std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
        struct stat info {};
        if (::fstat(fd, &info) != 0) return read_error = os_error_text(errno), -1;
        const size_t size = static_cast<size_t>(info.st_size);
        // An empty file takes its own path because mmap refuses a length of zero.
        if (!prehashed) {
          // The legacy form signs the whole file at once: it is mapped, not read into memory.
          if (size == 0) return crypto_sign_verify_detached(sig, nullptr, 0, pk);
          void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
          if (mapped == MAP_FAILED) return read_error = os_error_text(errno), -1;
          int result = crypto_sign_verify_detached(sig, static_cast<const unsigned char*>(mapped), size, pk);
          ::munmap(mapped, size);
          return result;
        }
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<unsigned char> buffer(1 << 16);
        // The hash does not depend on how the reads split the file, so short reads are harmless,
        // and an interrupted read has consumed nothing and is simply repeated.
        for (;;) {
          ssize_t n = ::read(fd, buffer.data(), buffer.size());
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return read_error = os_error_text(errno), -1;
          if (n == 0) break;
          crypto_generichash_update(&state, buffer.data(), static_cast<size_t>(n));
        }
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, hash, sizeof hash);
        return crypto_sign_verify_detached(sig, hash, sizeof hash, pk);
      });
  // A read error replaces the mismatch message; failures from before the callback leave it empty
  // and pass through unchanged.
  if (!checked && !read_error.empty()) return make_error(read_error);
  return checked;
}

// Checks no signature itself, so the comment should come from a successful verification.
// "timestamp:1\tversion:1.2" gives "1.2"; an empty value counts as no version. Doubled separators
// only produce empty fields, which match nothing.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  while (!trusted_comment.empty()) {
    size_t end = trusted_comment.find_first_of(" \t");
    std::string_view field = trusted_comment.substr(0, end);
    if (field.rfind(kField, 0) == 0) {
      // A second version field voids the first, even when both are equal, so neither is picked
      // over the other.
      if (found) return std::nullopt;
      found = std::string(field.substr(kField.size()));
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

}  // namespace pebblenook
