/*
 * Gives a test its own home folder, a message loop it can wait on, and a local HTTP peer. The
 * scratch home changes the environment of the whole process, so it has to exist before the tested
 * code looks up its folders, and overlapping ones must end in reverse order. The server is already
 * listening when its constructor returns, so its address can be used at once. It answers on a
 * thread of its own, which leaves the test's thread free to make the request.
 */
#pragma once
// Test support for the editor: a scratch home folder, the message loop, and
// a one-answer HTTP server on the loopback interface.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace plugin_test {

// Points HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR into a fresh folder for
// the test's lifetime.
class ScratchHome {
 public:
  // createTempFile only picks an unused name. The folder itself is made in the body.
  ScratchHome() : root(juce::File::createTempFile("home")) {
    root.createDirectory();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      // An unset variable is stored as nullopt, so the destructor can remove it instead of setting
      // it to an empty text.
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", root.getFullPathName().toRawUTF8(), 1);
    // With this unset, the XDG convention puts configuration in .config under HOME, which is the
    // scratch folder.
    unsetenv("XDG_CONFIG_HOME");
    const juce::File runtime = root.getChildFile("run");
    runtime.createDirectory();
    setenv("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
  }
  ~ScratchHome() {
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    root.deleteRecursively();
  }
  juce::File projects() const { return root.getChildFile("Documents").getChildFile("Tessiro"); }

  juce::File root;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Runs the message loop until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, int milliseconds = 30000) {
  const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
  while (!done() && juce::Time::getMillisecondCounter() < end) juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  return done();
}

// Answers the first connection with a fixed HTTP response, then closes.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::string response) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    socklen_t length = sizeof address;
    // No port was set before bind, so the system picked a free one. It is read back here for
    // url().
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // The thread starts last, when the listener and the port are ready.
    worker = std::thread([this, response = std::move(response)] {
      const int client = accept(listener, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      std::string request;
      // Reading stops at the blank line that ends the request's headers.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      size_t sent = 0;
      while (sent < response.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // hung up into an error result instead of a signal that ends the process.
        const ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(client);
    });
  }
  ~OneAnswerServer() {
    // The shutdown wakes a worker still waiting in accept. Without it, join would hang when no
    // client ever came.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    worker.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/latest-macos-x86_64.json"; }

  static std::string answer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  int listener = -1;
  int port = 0;
  std::thread worker;
};

}  // namespace plugin_test
