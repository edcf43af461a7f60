#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orbitview {

// What went wrong reading or writing a file, and where: the line (text, 1-based) or the byte
// offset of the field (binary, JSON syntax); neither where the fault is not at one place
// (a missing file, a missing JSON key, whose path the message names).
struct FormatError {
    std::string file;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> byteOffset;
    std::string message;

    // "file:12: message", "file: byte 40: message", "file: message" or, with no file, the
    // message alone.
    std::string describe() const;
};

// Either the whole value read or the error that stopped the reading: nothing half-read.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(FormatError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value, only when ok().
    const T& value() const& { return *std::get_if<0>(&state_); }
    T& value() & { return *std::get_if<0>(&state_); }
    T&& value() && { return std::move(*std::get_if<0>(&state_)); }

    // The error, only when !ok().
    const FormatError& error() const { return *std::get_if<1>(&state_); }

  private:
    std::variant<T, FormatError> state_;
};

// The outcome of a write: ok, or the error.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(FormatError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const FormatError& error() const { return *error_; }

  private:
    std::optional<FormatError> error_;
};

}  // namespace orbitview
