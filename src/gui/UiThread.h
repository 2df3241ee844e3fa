// SPDX-License-Identifier: GPL-3.0-or-later
// Calls from worker threads into the window: a blocking queued call to the UI thread, the
// equivalent of a synchronous window message. On the UI thread itself the function runs at once.
// The UI thread must keep its event loop running while a worker may call (the wait dialog and
// the job's modal loops do), or the worker waits until it does.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

void RunOnUiThread(const std::function<void()>& fn);

// The same, returning the function's value.
template <class F>
auto CallOnUiThread(F&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if constexpr (std::is_void_v<R>) {
    RunOnUiThread(std::forward<F>(fn));
  } else {
    R result{};
    RunOnUiThread([&] { result = fn(); });
    return result;
  }
}

bool OnUiThread();
