#pragma once

#include <atomic>
#include <memory>

namespace qm {

// A shared request to stop, as std::stop_source and std::stop_token give it (some of the
// standard libraries the code is built with have neither). Any thread may ask and look.
//
//     qm::StopSource source;
//     qm::StopToken token = source.get_token();
//     ... on another thread: while (!token.stop_requested()) { work(); }
//     source.request_stop();
class StopToken {
  public:
    StopToken() noexcept = default;
    bool stop_requested() const noexcept {  // [any thread]
        return state_ != nullptr && state_->load(std::memory_order_acquire);
    }

  private:
    friend class StopSource;
    explicit StopToken(std::shared_ptr<const std::atomic<bool>> state) noexcept
        : state_(std::move(state)) {}
    std::shared_ptr<const std::atomic<bool>> state_;
};

class StopSource {
  public:
    StopSource() : state_(std::make_shared<std::atomic<bool>>(false)) {}

    StopToken get_token() const noexcept { return StopToken(state_); }
    // True for the call that made the request.
    bool request_stop() noexcept {  // [any thread]
        return !state_->exchange(true, std::memory_order_acq_rel);
    }
    bool stop_requested() const noexcept {  // [any thread]
        return state_->load(std::memory_order_acquire);
    }

  private:
    std::shared_ptr<std::atomic<bool>> state_;
};

}  // namespace qm
