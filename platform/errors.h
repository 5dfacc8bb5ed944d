#pragma once
// Run-time error classes of the program, modelled as a small exception hierarchy.
// Every error carries the message that the default error report shows.

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Errors that come from the processor: arithmetic and memory faults.
class EExternal : public Exception {
public:
    using Exception::Exception;
};

class EMathError : public EExternal {
public:
    using EExternal::EExternal;
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

class EIntError : public EExternal {
public:
    using EExternal::EExternal;
};

class EDivByZero : public EIntError {
public:
    EDivByZero() : EIntError("Division by zero") {}
};

class EAccessViolation : public EExternal {
public:
    EAccessViolation() : EExternal("Access violation") {}
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The message as the error report shows it: a full stop is added unless the message is empty or
// already ends in "." or in a character that sorts below it (a space, "!", ")" and the like).
std::string withFullStop(std::string message);

}  // namespace platform
