#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace app_services_test {

namespace {

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using CertPtr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // The values "hash" and "keyid:always" are computed from the certificates in this context, so
  // the subject's public key must be set before any extension is added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "extension");
  // X509_add_ext appends a copy (-1 means at the end), so the original is still freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr make_certificate(EVP_PKEY* key, const char* common_name, long serial, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr cert(X509_new());
  require(cert != nullptr, "certificate");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer the certificate is its own signer, so the subject name must be filled in before
  // it is read back as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // Clients that connect by address match the IP entry here, not the common name; base() builds
    // its URL from that same address.
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's size, or 0 on failure.
  require(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signature");
  return cert;
}

}  // namespace

// Drops the bytes taken by each write and goes on until none are left. Empty input returns true
// without touching the connection.
bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

TestPki::TestPki() {
  // A client that goes away mid-answer must not end the test run.
  ::signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/tessiro-pki-XXXXXX";
  require(::mkdtemp(pattern) != nullptr, "folder");
  dir_ = pattern;
  ca_file_ = dir_ / "ca.pem";

  KeyPtr ca_key(EVP_EC_gen("P-256"));
  KeyPtr server_key(EVP_EC_gen("P-256"));
  require(ca_key && server_key, "keys");
  CertPtr ca = make_certificate(ca_key.get(), "Tessiro Test Authority", 1, nullptr, nullptr);
  CertPtr server = make_certificate(server_key.get(), "127.0.0.1", 2, ca.get(), ca_key.get());

  FILE* f = std::fopen(ca_file_.c_str(), "w");
  require(f != nullptr, "ca file");
  PEM_write_X509(f, ca.get());
  std::fclose(f);

  ctx_ = SSL_CTX_new(TLS_server_method());
  require(ctx_ != nullptr, "context");
  // The context takes its own references to certificate and key, so the smart pointers can release
  // theirs when the constructor ends.
  require(SSL_CTX_use_certificate(ctx_, server.get()) == 1, "server certificate");
  require(SSL_CTX_use_PrivateKey(ctx_, server_key.get()) == 1, "server key");
}

TestPki::~TestPki() {
  SSL_CTX_free(ctx_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

HttpsServer::HttpsServer(const TestPki& pki, Handler handler) : ctx_(pki.server_context()), handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(listen_fd_ >= 0, "socket");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  addr.sin_port = 0;
  require(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  require(::listen(listen_fd_, 8) == 0, "listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts last because serve() uses the socket, context and handler set up before it.
  // Clients may already connect, as the socket is listening.
  thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
  // The order matters: flag, join, then close, so the thread never polls a closed descriptor. An
  // idle thread sees the flag within one 50 ms poll, but join also waits for a running handler, so
  // a stalling handler has to watch stopping().
  stop_.store(true);
  thread_.join();
  ::close(listen_fd_);
}

std::string HttpsServer::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsServer::serve() {
  while (!stop_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve_one(fd);
    ::close(fd);
  }
}

void HttpsServer::serve_one(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  // A client that rejects the certificate fails here: the handler is not run and the request count
  // stays unchanged.
  if (SSL_accept(ssl) == 1) {
    std::string data;
    char chunk[16384];
    std::size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
      const int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) break;
      data.append(chunk, static_cast<std::size_t>(n));
      // The search covers all data so far, so a blank line split between two reads is still found.
      header_end = data.find("\r\n\r\n");
    }
    if (header_end != std::string::npos) {
      Request request;
      request.headers = data.substr(0, header_end + 2);
      const std::size_t sp1 = request.headers.find(' ');
      const std::size_t sp2 = request.headers.find(' ', sp1 + 1);
      request.method = request.headers.substr(0, sp1);
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 6 - 3 - 1 = 2
      // characters from index 4: "/a".
      request.path = request.headers.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t body_length = 0;
      for (const char* name : {"Content-Length: ", "content-length: "}) {
        const std::size_t at = request.headers.find(name);
        if (at != std::string::npos) body_length = std::stoul(request.headers.substr(at + std::strlen(name)));
      }
      // The last header read may already have brought part of the body; the loop below fetches the
      // rest and settles for a short body if the peer closes early.
      request.body = data.substr(header_end + 4);
      while (request.body.size() < body_length) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0) break;
        request.body.append(chunk, static_cast<std::size_t>(n));
      }
      // Counted before the handler runs, so requests() already includes a request that is still
      // being answered.
      requests_.fetch_add(1);
      Connection connection(ssl);
      handler_(request, connection);
      SSL_shutdown(ssl);
    }
  }
  SSL_free(ssl);
  // OpenSSL's error queue belongs to the thread, so leftovers are cleared before the next
  // connection uses it.
  ERR_clear_error();
}

// No Content-Length is added: unless extra_headers gives one, the body ends where the connection
// closes.
std::string http_answer(int status, std::string_view extra_headers, std::string_view body) {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " Answer\r\nConnection: close\r\n";
  answer += extra_headers;
  answer += "\r\n";
  answer += body;
  return answer;
}

// Binds to port 0 to have the kernel pick a number, then closes the socket without ever listening
// on it.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace app_services_test
