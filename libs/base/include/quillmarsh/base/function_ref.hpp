#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qm {

// A callable borrowed for the length of a call, like C++26's std::function_ref: it neither
// copies nor owns what it refers to, so passing a lambda with many captures allocates nothing
// (a std::function parameter allocates for any lambda capturing more than two references). It
// must not outlive the callable it was made from.
//
//     int sum_of(std::size_t n, qm::FunctionRef<int(std::size_t)> item);
//     const int total = sum_of(values.size(), [&](std::size_t i) { return values[i] * scale; });
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>) FunctionRef(F&& callable)
    noexcept
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, Args... args) -> R {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(object),
                                 std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

  private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace qm
