#pragma once
// SHA-256 (libsodium underneath): one-shot digests and a running digest for streamed bytes.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pebblenook {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256_digest(std::string_view bytes);
// 64 lowercase hexadecimal digits, two per byte in digest order.
std::string to_hex(const Sha256Digest& digest);

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace pebblenook
