// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/HttpFetch.h"

#include "app/RunLog.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace {

// Fetches a resource over HTTP(S) with libcurl and hands its body to the caller's sink piece by
// piece. HttpGet makes one request per hop; meanwhile OnBody and OnProgress note in a shared
// Transfer why they ended it, and HttpGet turns those notes, the curl code and the status into an
// HttpResult. Redirects are not left to libcurl: the next address is checked with the URL helpers
// before another request goes out. DownloadText builds on HttpGet and collects the body in a
// string.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Uses libcurl's own parser, so the checks here read a URL the way the transfer does. A parse
// error or an absent part gives "", and a URL without a scheme does not parse.
std::string UrlPart(const std::string& url, CURLUPart part) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  char* value = nullptr;
  if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK || !value) return "";
  std::string text = value;
  curl_free(value);
  return text;
}

// Global initialisation must not run twice at the same time, so concurrent first transfers wait
// here for one of them to do it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one hop, shared with the curl callbacks. The pointers borrow HttpGet's arguments.
// The flags are needed because curl reports a refused write with the same code whatever the
// reason.
struct Transfer {
  CURL* curl = nullptr;
  const HttpLimits* limits = nullptr;
  const HttpSink* sink = nullptr;
  const HttpStop* stop = nullptr;
  const HttpProgress* progress = nullptr;
  uint64_t received = 0;
  bool tooLarge = false, sinkFailed = false, redirect = false, badStatus = false, stopped = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Claiming the bytes as handled lets the request end normally, so that HttpGet can go on to read
  // the redirect's target.
  if (status >= 300 && status < 400) {
    t.redirect = true;
    return bytes;  // the body of a redirect is not the resource
  }
  if (status != 200) {
    t.badStatus = true;
    return 0;
  }
  // Counted here as well because a server may announce no length. With maxBytes 1000 and 900
  // received, a piece of 200 is refused whole; the sink keeps the 900 it already has.
  if (t.limits->maxBytes && t.received + bytes > t.limits->maxBytes) {
    t.tooLarge = true;
    return 0;
  }
  t.received += bytes;
  if (*t.sink && !(*t.sink)(data, bytes)) {
    t.sinkFailed = true;
    return 0;
  }
  return bytes;
}

// A nonzero return makes curl abort the transfer. Progress is held back for redirect bodies and
// until the first byte has arrived.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  Transfer& t = *static_cast<Transfer*>(user);
  if (*t.stop && (*t.stop)()) {
    t.stopped = true;
    return 1;
  }
  if (*t.progress && !t.redirect && now > 0) (*t.progress)(static_cast<uint64_t>(now), static_cast<uint64_t>(total));
  return 0;
}

HttpResult Fail(HttpError error, long status, const std::string& message) {
  LogPrintf("HTTP ERROR: %s\n", message.c_str());
  HttpResult result;
  result.error = error;
  result.status = status;
  result.message = message;
  return result;
}

// Whether a transfer may go to url: http(s) only, plain http only when allowed.
bool SchemeAllowed(const std::string& url, const HttpLimits& limits) {
  std::string scheme = UrlScheme(url);
  return scheme == "https" || (scheme == "http" && limits.allowPlainHttp);
}

}  // namespace

std::string UrlHost(const std::string& url) { return Lower(UrlPart(url, CURLUPART_HOST)); }
std::string UrlScheme(const std::string& url) { return Lower(UrlPart(url, CURLUPART_SCHEME)); }

std::string UrlFileName(const std::string& url) {
  std::string path = UrlPart(url, CURLUPART_PATH);
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

HttpResult HttpGet(const std::string& url, const HttpLimits& limits, const HttpSink& sink, const HttpStop& stop,
                   const HttpProgress& progress) {
  InitCurlOnce();
  std::string host = UrlHost(url);
  if (host.empty()) return Fail(HttpError::BadUrl, 0, "not a URL: " + url);
  if (!SchemeAllowed(url, limits)) return Fail(HttpError::Refused, 0, "scheme not allowed: " + url);
  std::string current = url;
  // A fresh handle and Transfer for each hop, so no flag or byte count carries over from the
  // redirect before it.
  for (int hop = 0;; ++hop) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Fail(HttpError::Network, 0, "no transfer handle");
    Transfer t;
    t.curl = curl.get();
    t.limits = &limits;
    t.sink = &sink;
    t.stop = &stop;
    t.progress = &progress;
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, limits.allowPlainHttp ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked here
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Zarmo");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalSeconds);
    // Ends the request early when the announced length is already too large; OnBody covers the
    // unannounced case.
    if (limits.maxBytes) curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Curl leaves progress calls off by default, and without them the stop function would not be
    // polled.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    CURLcode code = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The callbacks' reasons are tested before the general curl errors: a refused write also sets
    // a curl error and would otherwise be reported as a network failure.
    if (t.stopped || code == CURLE_ABORTED_BY_CALLBACK) return Fail(HttpError::Stopped, status, "stopped: " + current);
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
      return Fail(HttpError::TooLarge, status,
                  "larger than " + std::to_string(limits.maxBytes) + " bytes: " + current);
    if (t.sinkFailed) return Fail(HttpError::Write, status, "could not store the data of " + current);
    // The second half catches an answer without a body, such as an empty 404, for which OnBody
    // does not run.
    if (t.badStatus || (code == CURLE_OK && status != 200 && !(status >= 300 && status < 400)))
      return Fail(HttpError::Status, status, "status " + std::to_string(status) + ": " + current);
    if (code == CURLE_OPERATION_TIMEDOUT)
      return Fail(HttpError::Timeout, status, std::string("timed out: ") + current + " (" + error + ")");
    if (code != CURLE_OK)
      return Fail(HttpError::Network, status,
                  current + ": " + (error[0] ? error : curl_easy_strerror(code)));
    if (status == 200) {
      HttpResult ok;
      ok.status = status;
      return ok;
    }
    // A redirect: only to the same host, never down from https, and only a few times.
    char* location = nullptr;
    // Curl has already resolved a relative location to a full URL. The string belongs to the
    // handle, so it is copied before the handle goes.
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (!location) return Fail(HttpError::Status, status, "redirect without a location: " + current);
    std::string next = location;
    // With maxRedirects 5, hops 0 to 4 may redirect; the sixth request may still answer 200, but a
    // redirect from it is refused.
    if (hop >= limits.maxRedirects) return Fail(HttpError::Refused, status, "too many redirects: " + url);
    if (UrlHost(next) != host) return Fail(HttpError::Refused, status, "redirect to another host refused: " + next);
    if (!SchemeAllowed(next, limits) || (UrlScheme(current) == "https" && UrlScheme(next) != "https"))
      return Fail(HttpError::Refused, status, "redirect to another scheme refused: " + next);
    current = next;
  }
}

bool DownloadText(const std::string& url, const HttpLimits& limits, const HttpStop& stop, std::string* text) {
  text->clear();
  HttpResult result = HttpGet(url, limits, [text](const char* data, size_t size) {
    text->append(data, size);
    return true;
  }, stop);
  if (!result.ok()) {
    // The sink may have stored some pieces before the failure, so the partial text is dropped.
    text->clear();
    return false;
  }
  text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
  return true;
}
