#include "platform/http/CurlHttpsPoster.h"

#include <curl/curl.h>

#include <chrono>

namespace platform {
namespace {

bool isHttpsUrl(const std::string& url) { return url.rfind("https://", 0) == 0; }

// Claims every byte as consumed: a smaller return value makes libcurl abort the transfer, and
// without a callback it would write the response to stdout.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

// libcurl's global state must be set up once, before any thread uses it.
void initialiseCurlOnce() {
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)initialised;
}

}  // namespace

CurlHttpsPoster::CurlHttpsPoster(CurlHttpsPosterOptions options) : options_(std::move(options)) {
  initialiseCurlOnce();
}

void CurlHttpsPoster::post(HttpsPostRequest request) {
  if (!isHttpsUrl(request.url)) return;
  {
    std::lock_guard lock(mutex_);
    ++unfinished_;
  }
  worker_.post([this, request = std::move(request)] {
    send(request);
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) idle_.notify_all();
  });
}

bool CurlHttpsPoster::waitUntilIdle(double maxWaitSec) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, std::chrono::duration<double>(maxWaitSec), [this] { return unfinished_ == 0; });
}

void CurlHttpsPoster::send(const HttpsPostRequest& request) const {
  CURL* curl = curl_easy_init();
  if (!curl) return;
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // An empty Expect header stops libcurl from waiting for "100 Continue" on larger bodies.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so the body must outlive curl_easy_perform().
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Seconds become whole milliseconds: the default 8.0 gives 8000. Zero means no time limit to
  // libcurl.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSec * 1000.0));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.caBundlePath.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caBundlePath.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);

  curl_easy_perform(curl);  // Fire and forget: the outcome is not reported to anyone.

  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

HttpsPoster& defaultHttpsPoster() {
  // Never destroyed: requests may still be queued while static destructors run at exit.
  static auto* poster = new CurlHttpsPoster();
  return *poster;
}

}  // namespace platform
