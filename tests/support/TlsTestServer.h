/*
 * Runs a TLS listener on a background thread while the test drives a client against baseUrl(). The
 * constructor does all the set-up, from certificate to bound port, before it starts the thread, so
 * the address is usable as soon as the object exists. The thread takes one connection at a time
 * through acceptLoop(), serve() and record(), which appends to requests_ under mutex_ and wakes
 * waiters. The test thread reads copies of that list through waitForRequests() or requests(), so
 * it never holds a reference into data the server thread is changing.
 */
#pragma once

// A tiny HTTPS server on loopback for tests of our HTTPS clients. It makes its own self-signed
// certificate (trusted only by the test that hands caPath() to the client), answers every request
// with "200 OK" and records what it received.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct ReceivedHttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class TlsTestServer {
 public:
  explicit TlsTestServer(const std::filesystem::path& folder) {
    certPath_ = (folder / "cert.pem").string();
    keyPath_ = (folder / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost"
        " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
        keyPath_ + "' -out '" + certPath_ + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, certPath_.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, keyPath_.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("TLS context set-up failed");
    }
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still 0 here, so the system picks a free one and tests running side
    // by side do not collide. getsockname() then reads back the number that baseUrl() needs.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      throw std::runtime_error("listen failed");
    }
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last: the loop uses ctx_ and listener_ at once, and nothing after this line can
    // throw and leave a running thread behind.
    thread_ = std::thread([this] { acceptLoop(); });
  }

  ~TlsTestServer() {
    // The thread must be joined before the socket is closed and the context freed, because
    // acceptLoop() and serve() use both until they return.
    stopping_ = true;
    thread_.join();
    close(listener_);
    SSL_CTX_free(ctx_);
  }

  // The host name has to be one that the certificate lists, here localhost, or a client that
  // checks names would refuse the connection.
  std::string baseUrl() const { return "https://localhost:" + std::to_string(port_); }
  const std::string& caPath() const { return certPath_; }

  // Waits until at least `count` requests arrived or the timeout passed; returns all received.
  std::vector<ReceivedHttpRequest> waitForRequests(std::size_t count, double timeoutSec) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping and after each wake-up, so requests that came
    // earlier count too. On a timeout the list is simply shorter than count, and the caller has to
    // check its size.
    arrived_.wait_for(lock, std::chrono::duration<double>(timeoutSec),
                      [&] { return requests_.size() >= count; });
    return requests_;
  }
  std::vector<ReceivedHttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd descriptor{listener_, POLLIN, 0};
      // The 50 ms timeout lets an idle loop see stopping_ soon after the destructor sets it; a
      // plain accept() would block until another client connected.
      if (poll(&descriptor, 1, 50) <= 0) continue;
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      serve(connection);
      close(connection);
    }
  }

  void serve(int connection) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, connection);
    // A client that breaks off the handshake, for instance because it does not trust the
    // certificate, leaves no entry in requests_.
    if (SSL_accept(ssl) == 1) {
      std::string data;
      char buffer[4096];
      std::size_t headerEnd = std::string::npos;
      std::size_t contentLength = 0;
      while (true) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        // If the client closes early, a request with unfinished headers is dropped, while one with
        // an unfinished body is recorded with the bytes that came.
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
          // The search covers all data so far, so a blank line split between two reads is still
          // found. With headerEnd at 100 and a content length of 20, reading goes on until 124
          // bytes are in: the headers, the four separator bytes and the body.
          headerEnd = data.find("\r\n\r\n");
          if (headerEnd != std::string::npos) contentLength = parseContentLength(data.substr(0, headerEnd));
        }
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
      }
      if (headerEnd != std::string::npos) {
        // Recorded before the reply is sent, so a client that has its answer can rely on the
        // request being in the list.
        record(data.substr(0, headerEnd), data.substr(headerEnd + 4, contentLength));
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, reply, sizeof reply - 1);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
  }

  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  static std::size_t parseContentLength(const std::string& head) {
    const std::string lowered = lower(head);
    const std::size_t at = lowered.find("content-length:");
    // Lower-casing keeps the length, so the offset found in lowered also fits head. The name and
    // its colon take 15 characters; strtoul() skips the space after them, so "Content-Length: 42"
    // gives 42. Without the header the body counts as empty.
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 15, nullptr, 10);
  }

  void record(const std::string& head, std::string body) {
    ReceivedHttpRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = requestLine.substr(0, space1);
    // In "POST /api/heartbeat HTTP/1.1" the spaces are at 4 and 19, so the path is the 14
    // characters from position 5.
    request.path = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // lineEnd stands on the line break before the next header. The head comes without its closing
    // blank line, so the last header finds no further break, takes the rest of the text and ends
    // the loop.
    while (lineEnd != std::string::npos) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line =
          head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      // Splitting at the first colon keeps later ones in the value, as in a host with a port. A
      // repeated header overwrites the earlier value.
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers[lower(line.substr(0, colon))] = value;
      }
      lineEnd = next;
    }
    request.body = std::move(body);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
    }
    // Notified after the lock is released, so a woken waiter can take the mutex straight away.
    arrived_.notify_all();
  }

  std::string certPath_;
  std::string keyPath_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<ReceivedHttpRequest> requests_;
};

}  // namespace test_support
