// Why a connection to a window system cannot be used any more. Its errors arrive in callbacks
// that must not end the program; they only mark the connection, so that the modal loop can end
// and the dialog say why.
#pragma once

#include <string>
#include <utility>

namespace platform {

class ConnectionFailure {
  public:
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // The first reason is kept: what follows it is its consequence.
    void fail(std::string reason) {
        if (failure_.empty()) {
            failure_ = std::move(reason);
        }
    }

  private:
    std::string failure_;
};

}  // namespace platform
