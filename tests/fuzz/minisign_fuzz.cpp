// Release signatures as downloaded: the .minisig text (both signatures and the trusted comment),
// the key line, and the version field of the trusted comment. The first byte picks which part the
// rest of the input stands for; the others are a valid set made here with a fixed key.
#include <sodium.h>

#include <array>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "update/minisign.h"

namespace pebblenook::fuzz {
namespace {

// Builds one valid key and signature set, then lets the fuzz input replace a single part of it.
// The first byte modulo 3 decides which: the signature text (0), the text given to signed_version
// (1) or the key file (2). kMessage and kComment are signed once in fixed_set, and both the seeds
// and the checks compare against those same values.
const std::string kMessage = "the release package";
const std::string kComment = "timestamp:1700000000\tfile:pebblenook.tar.gz\tversion:1.2.3";

// The length macro counts the closing NUL as well, so the string is cut back to its text
// afterwards: 42 bytes need 57 characters of room and leave 56.
std::string base64(const unsigned char* bytes, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

struct Signed {
  std::string key;        // the public key file
  std::string plain;      // .minisig over the message itself ("Ed")
  std::string prehashed;  // .minisig over its BLAKE2b-512 hash ("ED")
};

// Made on the first call and kept for the whole run. The key pair comes from a constant seed, so a
// saved input meets the same key when it is replayed.
const Signed& fixed_set() {
  static const Signed set = [] {
    if (sodium_init() < 0) std::abort();
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed.data());
    const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two letters, the 8-byte id and the 32-byte public key make 42 bytes. The signature line
    // below repeats the same id, which ties it to this key.
    std::string key_bytes = std::string("Ed") + std::string(reinterpret_cast<const char*>(id), 8) +
                            std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    Signed s;
    s.key = "untrusted comment: minisign public key 0102030405060708\n" +
            base64(reinterpret_cast<const unsigned char*>(key_bytes.data()), key_bytes.size()) + "\n";
    // Both kinds share everything but the two letters and what is signed: the message itself for
    // "Ed", its 64-byte hash for "ED".
    auto minisig = [&](bool hashed) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(kMessage.data()), kMessage.size(),
                         nullptr, 0);
      unsigned char sig[crypto_sign_BYTES];
      if (hashed)
        crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
      else
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(kMessage.data()), kMessage.size(),
                             sk);
      std::string line = std::string(hashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id), 8) +
                         std::string(reinterpret_cast<const char*>(sig), sizeof sig);
      // The second signature covers the 64 raw bytes of the first one followed by the comment, so
      // a comment can't be changed or moved to another signature without breaking it.
      std::string global_input = std::string(reinterpret_cast<const char*>(sig), sizeof sig) + kComment;
      unsigned char global[crypto_sign_BYTES];
      crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                           global_input.size(), sk);
      return "untrusted comment: signature from minisign secret key\n" +
             base64(reinterpret_cast<const unsigned char*>(line.data()), line.size()) +
             "\ntrusted comment: " + kComment + "\n" + base64(global, sizeof global) + "\n";
    };
    s.plain = minisig(false);
    s.prehashed = minisig(true);
    return s;
  }();
  return set;
}

}  // namespace

std::vector<std::string> seeds() {
  const Signed& s = fixed_set();
  // If the set made here did not verify, mutations would start from inputs that are refused early,
  // so the run stops at once.
  require(verify_minisign(s.key, s.plain, kMessage).ok(), "the plain seed verifies");
  require(verify_minisign(s.key, s.prehashed, kMessage).ok(), "the prehashed seed verifies");
  // The zero byte is built with a count because a "\0" literal would convert to an empty string
  // and the choosing byte would be lost.
  return {std::string(1, '\0') + s.plain, std::string(1, '\0') + s.prehashed, "\1" + kComment,
          std::string("\1version:2 version:3"), "\2" + s.key};
}

}  // namespace pebblenook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pebblenook;
  if (size == 0) return 0;
  const auto& set = fuzz::fixed_set();
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto comment = verify_minisign(set.key, rest, fuzz::kMessage)) {
        fuzz::require(comment->find('\n') == std::string::npos, "the trusted comment is one line");
        // The comment has to occur in the input as it stands, so a reader that altered or invented
        // text would be caught.
        fuzz::require(rest.find(*comment) != std::string_view::npos, "the trusted comment is the signed one");
      }
      break;
    case 1:
      if (auto version = signed_version(rest)) {
        fuzz::require(!version->empty() && rest.find(*version) != std::string_view::npos, "the version is given");
        fuzz::require(version->find_first_of(" \t") == std::string::npos, "the version is one field");
      }
      break;
    default: {
      auto comment = verify_minisign(rest, set.plain, fuzz::kMessage);
      // A changed key file may still be accepted, for example when only its untrusted line
      // differs. The comment returned must then be exactly the one that was signed.
      fuzz::require(!comment || *comment == fuzz::kComment, "only the signer's key verifies its signature");
    }
  }
  return 0;
}
