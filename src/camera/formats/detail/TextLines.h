#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbitview::detail {

// The lines of a text, numbered from 1.
class TextLines {
  public:
    explicit TextLines(std::string_view text) : text_(text) {}

    std::uint64_t number() const { return number_; }

    // The next line, whatever it holds; false at the end.
    bool next(std::string_view& line) {
        if (position_ >= text_.size()) return false;
        const std::size_t end = text_.find('\n', position_);
        const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
        line = text_.substr(position_, stop - position_);
        position_ = stop + 1;
        ++number_;
        return true;
    }

    // The next line that is neither blank nor a comment; false at the end.
    bool nextRecord(std::string_view& line) {
        while (next(line)) {
            const std::size_t first = line.find_first_not_of(" \t\r\v\f");
            if (first != std::string_view::npos && line[first] != '#') return true;
        }
        return false;
    }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::uint64_t number_ = 0;
};

inline void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    constexpr std::string_view blanks = " \t\r\v\f";
    std::size_t at = line.find_first_not_of(blanks);
    while (at != std::string_view::npos) {
        const std::size_t end = line.find_first_of(blanks, at);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        fields.push_back(line.substr(at, stop - at));
        at = line.find_first_not_of(blanks, stop);
    }
}

// The whole field as a number, in the C locale's syntax; false for anything else.
template <typename T>
bool parseNumber(std::string_view field, T& out) {
    const char* end = field.data() + field.size();
    const auto [stop, error] = std::from_chars(field.data(), end, out);
    return error == std::errc() && stop == end;
}

// 17 significant digits, as printf's %.17g in the C locale: enough to read back the same
// double.
inline void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    out.append(buffer, result.ptr);
}

template <typename T>
void appendInteger(std::string& out, T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace orbitview::detail
