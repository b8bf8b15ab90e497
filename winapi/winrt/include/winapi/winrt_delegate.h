#pragma once

// The Windows Runtime's delegates: they own their callable (which may be move-only); copies
// share it, and it is destroyed with the last copy.

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

namespace winrt::impl {

template <typename Signature>
class delegate;

template <typename Result, typename... Args>
class delegate<Result(Args...)> {
public:
    delegate(std::nullptr_t = nullptr) noexcept {}
    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, delegate> && std::is_invocable_r_v<Result, std::decay_t<F>&, Args...>)
    delegate(F&& callable)
        : callable_(std::make_shared<std::move_only_function<Result(Args...)>>(std::forward<F>(callable)))
    {
    }

    Result operator()(Args... args) const { return (*callable_)(std::forward<Args>(args)...); }
    explicit operator bool() const noexcept { return callable_ != nullptr; }

private:
    std::shared_ptr<std::move_only_function<Result(Args...)>> callable_;
};

} // namespace winrt::impl
