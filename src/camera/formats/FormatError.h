#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orbitview {

// What went wrong reading or writing a file, and where: the line (text and JSON syntax,
// 1-based) or the byte offset of the field (binary); neither where the fault is not at one
// place (a missing file, a missing JSON key, whose JSON path the message names).
struct FormatError {
    std::string file;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> byteOffset;
    std::string message;
    // The file or folder could not be opened, read or written, as opposed to holding
    // something wrong.
    bool fileSystem = false;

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

    // The value; asking an error for it ends the program.
    const T& value() const& { return *valueOrAbort(); }
    T& value() & { return *valueOrAbort(); }
    T&& value() && { return std::move(*valueOrAbort()); }

    // The error, only when !ok(); a default error otherwise.
    const FormatError& error() const {
        static const FormatError none{};
        const FormatError* error = std::get_if<1>(&state_);
        return error ? *error : none;
    }

  private:
    T* valueOrAbort() const {
        T* value = const_cast<T*>(std::get_if<0>(&state_));
        if (!value) {
            std::fprintf(stderr, "orbitview: the value of a failed read was used: %s\n",
                         std::get_if<1>(&state_)->describe().c_str());
            std::abort();
        }
        return value;
    }

    std::variant<T, FormatError> state_;
};

// The outcome of a write: ok, or the error.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(FormatError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The error, only when !ok(); a default error otherwise.
    const FormatError& error() const {
        static const FormatError none{};
        return error_ ? *error_ : none;
    }

  private:
    std::optional<FormatError> error_;
};

}  // namespace orbitview
