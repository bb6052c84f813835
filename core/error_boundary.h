#pragma once
// The one rule for whatever is thrown where Qt calls into Quarn (a slot, a
// timer, a callback of a desktop service): it is caught there, logged with
// the name of the step that threw it, and the program goes on. Nothing may
// be thrown into Qt's event loop, which cannot pass it on; and a watcher
// that only goes quiet must leave a trace of why.

#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quarn {

// Logs that the named step threw, with what a std::exception says (null for
// anything else).
void ReportFailedStep(const char *step, const char *what) noexcept;

// Runs body as the named step.
template <typename F> void RunGuarded(const char *step, F &&body) noexcept
{
    try {
        std::forward<F>(body)();
    } catch (const std::exception &e) {
        ReportFailedStep(step, e.what());
    } catch (...) {
        ReportFailedStep(step, nullptr);
    }
}

struct Step {
    const char *name;
    std::function<void()> run;
};

// Runs the steps in order, each guarded: where one throws, the next runs all
// the same. For sequences that must get as far as they can, such as start-up
// and shut-down.
void RunSteps(std::initializer_list<Step> steps) noexcept;

namespace detail {

template <typename F, typename Args, std::size_t... I> constexpr bool TakesLeading(std::index_sequence<I...>)
{
    return std::is_invocable_v<F &, std::tuple_element_t<I, Args>...>;
}

// How many of the leading arguments body takes: as many as it can, as Qt
// counts them for a slot.
template <typename F, typename Args, std::size_t N = std::tuple_size_v<Args>>
constexpr std::size_t LeadingArgumentsTaken()
{
    if constexpr (N == 0 || TakesLeading<F, Args>(std::make_index_sequence<N>{}))
        return N;
    else
        return LeadingArgumentsTaken<F, Args, N - 1>();
}

template <typename F, typename Args, std::size_t... I>
void CallWithLeading(F &body, Args &args, std::index_sequence<I...>)
{
    body(std::get<I>(std::move(args))...);
}

} // namespace detail

// The functor for a connection or a callback: every call runs body as the
// named step. Like a slot, body takes the leading arguments it needs.
template <typename F> auto GuardedHandler(const char *step, F body)
{
    return [step, body = std::move(body)](auto &&...args) mutable -> void {
        auto all = std::forward_as_tuple(std::forward<decltype(args)>(args)...);
        using Args = decltype(all);
        RunGuarded(step, [&] {
            detail::CallWithLeading(body, all, std::make_index_sequence<detail::LeadingArgumentsTaken<F, Args>()>{});
        });
    };
}

} // namespace quarn
