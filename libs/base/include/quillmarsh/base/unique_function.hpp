#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qm {

// A callable that owns what it captures and can only be moved, like std::move_only_function,
// which some of the standard libraries the code is built with do not have yet. Calling an empty
// one is undefined, as for std::move_only_function.
//
//     qm::UniqueFunction<int()> job = [owned = std::make_unique<int>(7)] { return *owned; };
//     const int seven = job();
template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
  public:
    UniqueFunction() noexcept = default;
    UniqueFunction(std::nullptr_t) noexcept {}

    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, UniqueFunction> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, Args...>) UniqueFunction(F&& callable)
        : body_(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(callable))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    R operator()(Args... args) { return body_->call(std::forward<Args>(args)...); }
    explicit operator bool() const noexcept { return body_ != nullptr; }

  private:
    struct Callable {
        virtual ~Callable() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Body final : Callable {
        explicit Body(F&& f) : f_(std::move(f)) {}
        explicit Body(const F& f) : f_(f) {}
        R call(Args... args) override { return std::invoke(f_, std::forward<Args>(args)...); }
        F f_;
    };

    std::unique_ptr<Callable> body_;
};

}  // namespace qm
