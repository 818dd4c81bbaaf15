// One sleep for a window system's connection and the dialog's other descriptors (the
// accessibility bus's), so that either wakes the dialog loop.
#pragma once

#include <poll.h>

#include <cstddef>
#include <span>
#include <vector>

namespace platform {

class WaitSet {
  public:
    // poll(2) on `connection` and `others` together: each gets its revents, and the result is
    // poll's.
    int poll(pollfd& connection, std::span<pollfd> others, int timeoutMs) {
        // Kept from call to call, so that a frame's wait allocates nothing.
        descriptors_.assign(1, connection);
        descriptors_.insert(descriptors_.end(), others.begin(), others.end());
        const int ready = ::poll(descriptors_.data(), descriptors_.size(), timeoutMs);
        connection.revents = ready > 0 ? descriptors_[0].revents : 0;
        for (std::size_t i = 0; i < others.size(); ++i) {
            others[i].revents = ready > 0 ? descriptors_[i + 1].revents : 0;
        }
        return ready;
    }

    // For a wait that returns before it polls.
    static void MarkUnpolled(std::span<pollfd> others) {
        for (pollfd& other : others) {
            other.revents = 0;
        }
    }

  private:
    std::vector<pollfd> descriptors_;
};

}  // namespace platform
