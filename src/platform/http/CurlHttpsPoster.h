#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/http/HttpsPoster.h"

namespace platform {

// HttpsPoster on libcurl with one worker thread that sends requests in order. Peers are
// verified against the configured authorities and the host name; redirects are not followed.
class CurlHttpsPoster final : public HttpsPoster {
 public:
  explicit CurlHttpsPoster(CurlHttpsPosterOptions options = {});
  ~CurlHttpsPoster() override;  // Abandons queued requests and waits for the one in flight.
  CurlHttpsPoster(const CurlHttpsPoster&) = delete;
  CurlHttpsPoster& operator=(const CurlHttpsPoster&) = delete;

  void post(HttpsPostRequest request) override;
  bool waitUntilIdle(double maxWaitSec) override;

 private:
  void run();
  void send(const HttpsPostRequest& request) const;

  const CurlHttpsPosterOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<HttpsPostRequest> queue_;
  bool inFlight_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace platform
