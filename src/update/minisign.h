#pragma once
// Checking minisign signatures (Ed25519, plain or over the BLAKE2b-512 hash of the file) against
// one public key, as the release packages are signed.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

// Checks `signature` (the text of a .minisig file: untrusted comment, signature line, trusted
// comment, global signature) over `message` against `public_key` (the base64 line of a minisign
// public key). Both the signature and the global signature over the trusted comment must hold,
// and the key ids must match. Answers the trusted comment, which the global signature vouches for.
Result<std::string> verify_minisign(std::string_view public_key, std::string_view signature, std::string_view message);

// The same check over the bytes of the file at `path`, which is read piece by piece (the
// prehashed form) or mapped (the plain form), never copied into memory whole.
Result<std::string> verify_minisign_file(std::string_view public_key, std::string_view signature,
                                         const std::string& path);

// The value of the "version:" field of a trusted comment (fields separated by tabs or spaces), or
// nothing when it has none or more than one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace pebblenook
