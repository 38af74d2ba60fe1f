/*
 * Result<T> holds either a value or an Error message in one variant, and callers test ok() or the
 * bool conversion before reading it. Reading the wrong side, through value(), ->, * or
 * error_message(), stops the program through fatal instead of throwing. Result<void> keeps only a
 * message and a flag, and success() builds its successful form.
 */
#pragma once
#include <string>
#include <utility>
#include <variant>

#include "frescoline-base/fatal.hpp"

namespace fl {

// The error side of a Result: a message text.
struct Error {
    std::string message;
};

inline Error error(std::string message) {
    return Error{std::move(message)};
}

// Success with a value, or an error message. No exceptions cross our boundaries.
template <typename T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function returning Result<T> can return a plain T or
    // error(...) directly.
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : data_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        if (!ok()) fatalf("Result::value on an error: {}", error_message());
        return std::get<0>(data_);
    }
    const T& value() const& {
        if (!ok()) fatalf("Result::value on an error: {}", error_message());
        return std::get<0>(data_);
    }
    // Gives an rvalue reference into the variant, so a caller can move the value out of a
    // temporary Result.
    T&& value() && {
        if (!ok()) fatalf("Result::value on an error: {}", error_message());
        return std::get<0>(std::move(data_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    const std::string& error_message() const {
        if (ok()) fatal("Result::error_message on a success");
        return std::get<1>(data_).message;
    }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    // failed_ alone decides ok(), so an Error whose message is empty still counts as a failure.
    Result(Error e) : error_(std::move(e.message)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error_message() const {
        if (ok()) fatal("Result::error_message on a success");
        return error_;
    }

private:
    std::string error_;
    bool failed_ = false;
};

inline Result<void> success() {
    return {};
}

}  // namespace fl
