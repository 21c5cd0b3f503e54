// Division helpers for divisors read from files: a zero divisor throws instead of trapping.
#pragma once

#include "base/Errors.h"

#include <type_traits>

namespace pixmend {

// Truncating division (like Pascal div); throws EDivByZero on a zero divisor.
template <typename A, typename B> constexpr auto Div(A a, B b) {
    static_assert(std::is_integral_v<A> && std::is_integral_v<B>);
    if (b == 0) {
        throw EDivByZero();
    }
    return a / b;
}

// Remainder with the sign of the dividend (like Pascal mod); throws EDivByZero on zero.
template <typename A, typename B> constexpr auto Mod(A a, B b) {
    static_assert(std::is_integral_v<A> && std::is_integral_v<B>);
    if (b == 0) {
        throw EDivByZero();
    }
    return a % b;
}

} // namespace pixmend
