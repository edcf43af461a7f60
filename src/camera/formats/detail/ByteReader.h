/*
 * Moves typed fields between memory and a little-endian byte string, on hosts of either byte
 * order. The reader walks a view it does not own with a cursor that stays put when a read fails,
 * so its offset then still marks the start of the field that could not be read. The writer fills a
 * string of its own that may be longer than what has been written, and take() cuts the spare tail
 * and gives the string away, so it must be the last call.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace orbitview::detail {

// The swap is its own inverse, so the writer uses it too: on a big-endian host 0x01020304 becomes
// 0x04030201 either way.
template <typename T>
T fromLittleEndian(T value) {
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

// Reads unaligned little-endian fields one after another.
class ByteReader {
  public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint64_t offset() const { return position_; }
    // Neither read moves position_ past the end, so this subtraction cannot wrap.
    std::uint64_t left() const { return bytes_.size() - position_; }

    template <typename T>
    bool read(T& out) {
        if (left() < sizeof(T)) return false;
        std::memcpy(&out, bytes_.data() + position_, sizeof(T));
        out = fromLittleEndian(out);
        position_ += sizeof(T);
        return true;
    }

    // The bytes up to the next zero byte, which is consumed; false if there is none.
    bool readTerminated(std::string& out) {
        const std::size_t end = bytes_.find('\0', position_);
        if (end == std::string_view::npos) return false;
        out.assign(bytes_.data() + position_, end - position_);
        position_ = end + 1;
        return true;
    }

  private:
    std::string_view bytes_;
    std::uint64_t position_ = 0;
};

// Writes little-endian fields one after another into a buffer sized up front.
class ByteWriter {
  public:
    explicit ByteWriter(std::size_t capacity) : bytes_(capacity, '\0') {}

    template <typename T>
    void write(T value) {
        value = fromLittleEndian(value);
        reserve(sizeof(T));
        std::memcpy(bytes_.data() + size_, &value, sizeof(T));
        size_ += sizeof(T);
    }

    void writeTerminated(std::string_view text) {
        // A zero byte inside text would end the field early for readTerminated().
        reserve(text.size() + 1);
        std::memcpy(bytes_.data() + size_, text.data(), text.size());
        size_ += text.size();
        bytes_[size_++] = '\0';
    }

    std::string take() {
        bytes_.resize(size_);
        return std::move(bytes_);
    }

  private:
    void reserve(std::size_t more) {
        // Adding more to the doubled size makes one step enough, even from capacity 0: with 3 of 4
        // bytes used and 8 needed, it grows to 16.
        if (bytes_.size() - size_ < more) bytes_.resize(2 * bytes_.size() + more);
    }

    std::string bytes_;
    std::size_t size_ = 0;
};

}  // namespace orbitview::detail
