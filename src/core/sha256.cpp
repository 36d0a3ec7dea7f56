/*
 * Wraps libsodium's streaming SHA-256; the one-shot function runs the same init, update and final
 * steps as a caller with streamed bytes.
 */
#include "core/sha256.h"

namespace pebblenook {

Sha256Digest sha256_digest(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish();
}

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    // High half first: the byte 0xaf gives "a", then "f".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

void Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Ends the stream: the state must not be updated or finished again afterwards.
Sha256Digest Sha256::finish() {
  Sha256Digest out;
  crypto_hash_sha256_final(&state_, out.data());
  return out;
}

}  // namespace pebblenook
