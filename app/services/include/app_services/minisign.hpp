#pragma once
// Minisign signatures, as the updater's key and the update manifest carry
// them: a public key file ("untrusted comment: ..." then the Base64 key line)
// and a signature file (a comment, the Base64 signature line, "trusted
// comment: ..." and the Base64 signature of signature and trusted comment).
// Both the legacy form ("Ed", the bytes signed) and the prehashed one ("ED",
// their BLAKE2b-512 hash signed) are read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tessiro/result.hpp"

namespace app_lib::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key of a public key file's text.
tsr::Result<PublicKey> read_public_key(std::string_view file_text);

// Checks the bytes against the signature file's text with the key: the key
// ids agree, the signature of the bytes (or of their hash) holds, and so does
// the signature over the trusted comment.
tsr::Status verify(std::string_view bytes, std::string_view signature_text, const PublicKey& key);

}  // namespace app_lib::minisign
