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

// The value of the "version:" field of a trusted comment (fields separated by tabs or spaces), or
// nothing when it has none or more than one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace pebblenook
