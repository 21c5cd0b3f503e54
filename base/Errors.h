// Exceptions raised by checked byte access and checked arithmetic on file-derived values.
#pragma once

#include <stdexcept>
#include <string>

namespace pixmend {

// Base of every exception the project raises on its own.
class EPixmendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read or write outside a buffer was attempted.
class ERangeError : public EPixmendError {
public:
    using EPixmendError::EPixmendError;
};

// A division by a zero value that came from a file.
class EDivByZero : public EPixmendError {
public:
    EDivByZero() : EPixmendError("division by zero") {}
};

} // namespace pixmend
