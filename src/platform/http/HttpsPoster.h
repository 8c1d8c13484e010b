#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct HttpsPostRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  double timeoutSec = 8.0;
};

// Fire-and-forget HTTPS POSTs. post() returns at once; requests run on the poster's own worker
// thread and their outcome (status, body, error) is discarded. Only https:// addresses are sent;
// anything else is dropped. post() and waitUntilIdle() may be called from any thread.
class HttpsPoster {
 public:
  virtual ~HttpsPoster() = default;
  virtual void post(HttpsPostRequest request) = 0;
  // Blocks until every request posted so far has finished or maxWaitSec passed; true when idle.
  virtual bool waitUntilIdle(double maxWaitSec) = 0;
};

struct CurlHttpsPosterOptions {
  // A PEM file of certificate authorities to trust in place of the system's (empty: the system's).
  std::string caBundlePath;
};

// The process's poster on libcurl, trusting the system's certificate authorities.
HttpsPoster& defaultHttpsPoster();

}  // namespace platform
