#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qm::effects {

// One live parameter value, ready for Effect::set_param.
struct ParamValue {
    std::uint16_t index = 0;  // position in the effect's parameter list
    float value = 0.0f;
    bool operator==(const ParamValue&) const = default;
};

// The live parameter values of an effect kind in parameter-list order. Most effects have at most
// four live parameters, so the first four pairs live inside the record.
class ParamValues {
  public:
    static constexpr std::size_t kInline = 4;

    ParamValues() = default;
    ParamValues(std::initializer_list<ParamValue> values) {
        for (const ParamValue& value : values) {
            push_back(value);
        }
    }
    ParamValues(const ParamValues&) = default;
    ParamValues& operator=(const ParamValues&) = default;
    // A list moved from is empty.
    ParamValues(ParamValues&& other) noexcept
        : inline_(other.inline_),
          heap_(std::exchange(other.heap_, {})),
          size_(std::exchange(other.size_, 0)) {}
    ParamValues& operator=(ParamValues&& other) noexcept {
        if (this != &other) {
            inline_ = other.inline_;
            heap_ = std::exchange(other.heap_, {});
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    void push_back(ParamValue value) {
        if (size_ < kInline) {
            inline_[size_] = value;
        } else {
            if (heap_.empty()) {
                heap_.assign(inline_.begin(), inline_.end());
            }
            heap_.push_back(value);
        }
        ++size_;
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const ParamValue* begin() const noexcept {
        return heap_.empty() ? inline_.data() : heap_.data();
    }
    const ParamValue* end() const noexcept { return begin() + size_; }
    const ParamValue& operator[](std::size_t i) const noexcept { return begin()[i]; }

    friend bool operator==(const ParamValues& a, const ParamValues& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    std::array<ParamValue, kInline> inline_{};
    std::vector<ParamValue> heap_;  // every value once there are more than kInline
    std::size_t size_ = 0;
};

}  // namespace qm::effects
