/*
 * Reads minisign public keys and checks signature texts with Ed25519 from OpenSSL. verify splits
 * the text into lines, decodes the second and fourth from Base64 and compares the key id. It then
 * checks two signatures with the same key: one over the bytes or their BLAKE2b-512 digest, the
 * other over the first signature followed by the comment on the third line.
 */
#include "app_services/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "tessiro/base64.hpp"

namespace app_lib::minisign {
namespace {

constexpr std::size_t kSignatureBytes = 64;

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A line feed at the end adds
  // no empty line: "a\nb\n" gives two lines, but "a\n\n" gives "a" and "".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The signature must point to at least 64 bytes; the size checks in verify ensure it. A failed
// setup in OpenSSL counts as no match.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest type stays null because Ed25519 does its own hashing.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, kSignatureBytes, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

tsr::Result<PublicKey> read_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return tsr::error("not a minisign public key");
  const auto raw = tsr::base64::decode(lines[1]);
  // The 42 decoded bytes are a two-letter algorithm, the key id from offset 2 and the key from
  // offset 10.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return tsr::error("not a minisign public key");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

tsr::Status verify(std::string_view bytes, std::string_view signature_text, const PublicKey& key) {
  const auto lines = lines_of(signature_text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return tsr::error("not a minisign signature");
  const auto sig = tsr::base64::decode(lines[1]);
  const auto global = tsr::base64::decode(lines[3]);
  // The second line holds 74 bytes, with its signature from offset 10; the fourth is a bare
  // signature of 64.
  if (!sig || sig->size() != 2 + 8 + kSignatureBytes || !global || global->size() != kSignatureBytes)
    return tsr::error("not a minisign signature");
  // "ED" means the digest was signed, "Ed" the bytes themselves.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if (!prehashed && !((*sig)[0] == 'E' && (*sig)[1] == 'd')) return tsr::error("not a minisign signature");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) return tsr::error("signed with another key");
  std::optional<std::string> hashed;
  if (prehashed) {
    hashed = blake2b512(bytes);
    if (!hashed) return tsr::error("the hash could not be computed");
  }
  if (!ed25519_verify(key.key, sig->data() + 10, prehashed ? std::string_view(*hashed) : bytes))
    return tsr::error("the signature does not match");
  // The trusted comment is signed together with the signature itself.
  std::string covered(reinterpret_cast<const char*>(sig->data() + 10), kSignatureBytes);
  // Only the text after the prefix is covered, without its line end.
  covered += lines[2].substr(kTrusted.size());
  if (!ed25519_verify(key.key, global->data(), covered)) return tsr::error("the trusted comment does not match");
  return tsr::ok_status();
}

}  // namespace app_lib::minisign
