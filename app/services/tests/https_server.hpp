#pragma once
// A loopback HTTPS server for the tests: its own certificate authority and
// server certificate made at start, one connection served at a time, each by
// a handler that writes the raw answer (or stalls, or breaks off).

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace app_services_test {

struct Request {
  std::string method;
  std::string path;
  std::string headers;  // raw header block
  std::string body;
};

// The connection a handler answers on.
class Connection {
 public:
  explicit Connection(SSL* ssl) : ssl_(ssl) {}
  // Sends bytes; false when the peer has gone.
  bool send(std::string_view bytes);

 private:
  SSL* ssl_;
};

// A certificate authority and a certificate for 127.0.0.1 signed by it.
class TestPki {
 public:
  TestPki();
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;
  // PEM file of the authority, for the client to trust.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  SSL_CTX* server_context() const { return ctx_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  SSL_CTX* ctx_ = nullptr;
};

class HttpsServer {
 public:
  using Handler = std::function<void(const Request&, Connection&)>;
  HttpsServer(const TestPki& pki, Handler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base() const;
  int requests() const { return requests_.load(); }
  bool stopping() const { return stop_.load(); }

 private:
  void serve();
  void serve_one(int fd);

  SSL_CTX* ctx_;
  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A complete HTTP/1.1 answer with the given status line, extra header lines
// (each ending in "\r\n") and body.
std::string http_answer(int status, std::string_view extra_headers, std::string_view body);

// A loopback port where nothing listens.
std::uint16_t closed_port();

}  // namespace app_services_test
