// The updater's own checks: the manifest's offer, and each package held
// against the signature the manifest gave, with the updater's key. A key
// pair is made for the test and its files written in minisign's form.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app_services/minisign.hpp"
#include "app_services/update_installer.hpp"
#include "https_server.hpp"
#include "test_support.hpp"
#include "tessiro/base64.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app_lib::update_installer;
using app_services_test::Connection;
using app_services_test::http_answer;
using app_services_test::HttpsServer;
using app_services_test::Request;
using app_services_test::TempDir;

// Takes the length explicitly, because keys, hashes and signatures may contain zero bytes, at
// which a C string would end.
std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A minisign key pair: the public key file's text and signature files for any bytes.
class TestKey {
 public:
  // The id is given by the test and not drawn at random, so two keys can share one. It must have 8
  // characters, the size that the file format sets. `key_` starts as null, which makes OpenSSL
  // allocate the key; the destructor frees it.
  explicit TestKey(std::string id) : id_(std::move(id)) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~TestKey() { EVP_PKEY_free(key_); }
  // A copy would hold the same key pointer and free it a second time.
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  // The second line encodes "Ed", the 8 bytes of the id and the 32 bytes of the key: 42 bytes,
  // which give 56 base64 characters.
  std::string public_file() const {
    unsigned char pk[32];
    std::size_t n = sizeof pk;
    EVP_PKEY_get_raw_public_key(key_, pk, &n);
    return "untrusted comment: minisign public key\n" + tsr::base64::encode("Ed" + id_ + bytes_of(pk, n)) + "\n";
  }

  // prehashed: the "ED" form, which signs the BLAKE2b-512 hash of the bytes.
  std::string sign(const std::string& bytes, bool prehashed = true, const std::string& comment = "timestamp:1") const {
    std::string message = bytes;
    if (prehashed) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_blake2b512(), nullptr);
      message = bytes_of(digest, len);
    }
    const std::string sig = raw_sign(message);
    return "untrusted comment: signature\n" + tsr::base64::encode(std::string(prehashed ? "ED" : "Ed") + id_ + sig) +
           "\ntrusted comment: " + comment + "\n" + tsr::base64::encode(raw_sign(sig + comment)) + "\n";
  }

 private:
  std::string raw_sign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named, and the message has to be passed in one
    // call instead of in pieces.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return bytes_of(sig, n);
  }
  std::string id_;
  EVP_PKEY* key_ = nullptr;
};

// The signature field holds the whole signature file, encoded in base64 once more, so its line
// breaks need no escaping in JSON. The version and the target are inserted as they are and must
// not contain quotes.
std::string manifest(const std::string& version, const std::string& signature_text, const char* target = "linux-x86_64") {
  return R"({"version":")" + version + R"(","notes":"Faster voicing.","pub_date":"2026-11-02T10:00:00Z","platforms":{")" +
         target + R"(":{"signature":")" + tsr::base64::encode(signature_text) + R"(","url":"https://x/p.pkg"}}})";
}

TEST(Minisign, OnlyTheKeysOwnSignatureOfTheseBytesHolds) {
  // `other` has the same id as `key` but a different key pair, so matching ids alone must not be
  // enough.
  const TestKey key("ABCDEFGH"), other("ABCDEFGH"), stranger("ZZZZZZZZ");
  const auto pk = app_lib::minisign::read_public_key(key.public_file());
  ASSERT_TRUE(pk.ok()) << pk.error();
  const std::string bytes = "package bytes";
  EXPECT_TRUE(app_lib::minisign::verify(bytes, key.sign(bytes), pk.value()).ok());
  EXPECT_TRUE(app_lib::minisign::verify(bytes, key.sign(bytes, false), pk.value()).ok());
  struct Case {
    const char* what;
    std::string bytes;
    std::string signature;
  };
  std::string comment_changed = key.sign(bytes);
  comment_changed.replace(comment_changed.find("timestamp:1"), 11, "timestamp:2");
  const Case refused[] = {
      {"other bytes", "package bytez", key.sign(bytes)},
      {"another key with the same id", bytes, other.sign(bytes)},
      {"another key's id", bytes, stranger.sign(bytes)},
      {"a changed trusted comment", bytes, comment_changed},
      {"no signature at all", bytes, "untrusted comment: x\n"},
  };
  for (const Case& c : refused) EXPECT_FALSE(app_lib::minisign::verify(c.bytes, c.signature, pk.value()).ok()) << c.what;
  EXPECT_FALSE(app_lib::minisign::read_public_key("untrusted comment: x\nnot base64\n").ok());
}

TEST(UpdateManifest, OffersOnlyANewerReleaseWithItsSignature) {
  const TestKey key("ABCDEFGH");
  const std::string sig = key.sign("p");
  const auto newer = read_manifest(manifest("1.2.0", sig), "1.1.1");
  ASSERT_TRUE(newer.ok()) << newer.error();
  // The result has two layers: an error means that the manifest could not be used, while success
  // with an empty value means that there is nothing newer.
  ASSERT_TRUE(newer.value());
  EXPECT_EQ(newer.value()->offer.version, "1.2.0");
  EXPECT_EQ(newer.value()->offer.notes, "Faster voicing.");
  EXPECT_EQ(newer.value()->signature, sig);
  // A leading "v" is dropped from the offer. The parts are compared as numbers: 10 is more than 9,
  // although "1.10.0" sorts before "1.9.9" as text.
  EXPECT_EQ(read_manifest(manifest("v1.10.0", sig), "1.9.9").value()->offer.version, "1.10.0");
  for (const char* same_or_older : {"1.1.1", "1.0.9", "0.9.0"})
    EXPECT_FALSE(read_manifest(manifest(same_or_older, sig), "1.1.1").value()) << same_or_older;
  // No package for this system: the text the page reads as "no update".
  const auto elsewhere = read_manifest(manifest("1.2.0", sig, "darwin-x86_64"), "1.1.1");
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error(), "the platform `linux-x86_64` was not found on the response `platforms` object");
  EXPECT_FALSE(read_manifest(R"({"version":"1.2"})", "1.1.1").ok());
  EXPECT_FALSE(read_manifest("[]", "1.1.1").ok());
}

class ReleaseDownload : public ::testing::Test {
 protected:
  // No signer is set, but a public key is, so the package is judged by its minisign signature.
  UpdateSettings settings(const std::string& base) const {
    UpdateSettings s;
    s.download_base_address = base;
    s.client.ca_file = pki_.ca_file().string();
    s.download_folder = dir_.path() / "TessiroUpdate";
    s.public_key = key_.public_file();
    return s;
  }
  static app_services_test::TestPki pki_;
  TestKey key_{"KEY-ID-1"};
  TempDir dir_;
};
app_services_test::TestPki ReleaseDownload::pki_;

TEST_F(ReleaseDownload, APackageMustMatchTheSignatureTheManifestGave) {
  std::string package = "the real package";
  const std::string signature = key_.sign(package);
  // Every path except /latest.json gets the current content of `package`, which is captured by
  // reference. Changing the string later changes what the server sends, and /other.json yields
  // text that is not JSON.
  HttpsServer server(pki_, [&](const Request& r, Connection& c) {
    c.send(r.path == "/latest.json" ? http_answer(200, "", manifest("1.2.0", signature)) : http_answer(200, "", package));
  });
  UpdateInstaller installer(settings(server.base()), platform_installer_tools());
  const fs::path file = fs::canonical(dir_.path()) / "TessiroUpdate" / "Tessiro-Intel-1.2.0.pkg";

  // Without a check there is no signature to hold the package to.
  EXPECT_EQ(installer.download_update_package("1.2.0", {}).error(),
            "no signature is known for Tessiro-Intel-1.2.0.pkg: check for updates first");
  EXPECT_FALSE(fs::exists(file));

  // The check keeps the signature along with the offer. The download that follows finds it by
  // version, which is why the same call failed before.
  const auto offer = installer.check(server.base() + "/latest.json", "1.1.1");
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer.value());
  EXPECT_EQ(offer.value()->version, "1.2.0");
  const auto downloaded = installer.download_update_package("1.2.0", {});
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(downloaded->path, file.string());

  // A package changed on the way is refused and removed.
  package = "the real package, changed";
  // No new check is made, so the changed bytes are held against the signature remembered from the
  // first one.
  const auto refused = installer.download_update_package("1.2.0", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the downloaded update does not carry Tessiro's signature: the signature does not match");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(installer.launch_update_package(file.string()).error(), "the downloaded installer is no longer there");

  // A manifest that cannot be read is the check's error.
  EXPECT_EQ(installer.check(server.base() + "/other.json", "1.1.1").error(),
            "the update manifest is not a JSON object");
}

}  // namespace
