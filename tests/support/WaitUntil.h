// Waiting for what another process does, by polling with a deadline.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Polls condition until it holds or the timeout passes; the result is the last poll's.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace test_support
