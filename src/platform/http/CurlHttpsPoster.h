#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/foundation/WorkerQueue.h"
#include "platform/http/HttpsPoster.h"

namespace platform {

// HttpsPoster on libcurl with one worker thread that sends requests in order. Peers are
// verified against the configured authorities and the host name; redirects are not followed.
class CurlHttpsPoster final : public HttpsPoster {
 public:
  explicit CurlHttpsPoster(CurlHttpsPosterOptions options = {});
  ~CurlHttpsPoster() override = default;  // Abandons queued requests and waits for the one in flight.
  CurlHttpsPoster(const CurlHttpsPoster&) = delete;
  CurlHttpsPoster& operator=(const CurlHttpsPoster&) = delete;

  void post(HttpsPostRequest request) override;
  bool waitUntilIdle(double maxWaitSec) override;

 private:
  void send(const HttpsPostRequest& request) const;

  const CurlHttpsPosterOptions options_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t unfinished_ = 0;                        // queued or in flight
  WorkerQueue worker_{WorkerQueue::CloseMode::drop};  // last: closed before the members its tasks use
};

}  // namespace platform
