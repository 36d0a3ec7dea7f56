#pragma once
// Checking minisign signatures (Ed25519, plain or over the BLAKE2b-512 hash of the file) against
// one public key, as the release packages are signed.
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

// Checks `signature` (the text of a .minisig file: untrusted comment, signature line, trusted
// comment, global signature) over `message` against `public_key` (the base64 line of a minisign
// public key). Both the signature and the global signature over the trusted comment must hold,
// and the key ids must match.
Status verify_minisign(std::string_view public_key, std::string_view signature, std::string_view message);

}  // namespace pebblenook
