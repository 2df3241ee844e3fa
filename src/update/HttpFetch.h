// SPDX-License-Identifier: GPL-3.0-or-later
// HTTP(S) transfers for the update check, bounded in time and size, cancellable, and with redirects
// kept on the host that was asked. Proxies come from the system's configuration (the proxy variables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct HttpLimits {
  long connectSeconds = 15;  // to establish the connection
  long stallSeconds = 30;    // a transfer that moves no byte for this long ends
  long totalSeconds = 0;     // the whole transfer; 0 for no limit
  uint64_t maxBytes = 0;     // the body; 0 for no limit
  int maxRedirects = 5;
  bool allowPlainHttp = false;  // http:// only when the configured server says so
};

enum class HttpError { None, BadUrl, Refused, Network, Timeout, Status, TooLarge, Stopped, Write };

struct HttpResult {
  HttpError error = HttpError::None;
  long status = 0;      // the final HTTP status
  std::string message;  // why it failed, for the log
  bool ok() const { return error == HttpError::None; }
};

// Receives body bytes; false ends the transfer (HttpError::Write).
using HttpSink = std::function<bool(const char* data, size_t size)>;
// Polled during the transfer, at least once a second; true ends it (HttpError::Stopped).
using HttpStop = std::function<bool()>;
// Bytes received and the announced total (0 when the server sends no length).
using HttpProgress = std::function<void(uint64_t received, uint64_t total)>;

// GETs the URL into the sink. Only a 200 answer delivers a body; a redirect is followed only to the
// same host and never from https to http. The reason of a failure is logged.
HttpResult HttpGet(const std::string& url, const HttpLimits& limits, const HttpSink& sink, const HttpStop& stop,
                   const HttpProgress& progress = nullptr);

// Reads a whole text resource, carriage returns removed. False on any failure (logged).
bool DownloadText(const std::string& url, const HttpLimits& limits, const HttpStop& stop, std::string* text);

// The host part of an http(s) URL, lower case; "" when the URL cannot be parsed.
std::string UrlHost(const std::string& url);
// The scheme of a URL, lower case ("https"); "" when it has none.
std::string UrlScheme(const std::string& url);
// The last path component of a URL (no query), "" when there is none.
std::string UrlFileName(const std::string& url);
