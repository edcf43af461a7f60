#pragma once

#include <orbitview/camera/formats/FormatError.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "ByteReader.h"
#include "Files.h"

namespace orbitview::detail {

// The fields of a binary file read in order, remembering the first fault with the offset of
// the field it concerns. The readers of each file add the fields they have.
class ByteFields {
  public:
    ByteFields(std::string_view bytes, std::string_view file) : reader_(bytes), file_(file) {}

    std::uint64_t offset() const { return reader_.offset(); }
    std::uint64_t left() const { return reader_.left(); }

    template <typename T>
    bool get(T& out, const char* what) {
        if (reader_.read(out)) return true;
        return fail(reader_.offset(), std::string("the file ends inside ") + what);
    }

    // A count of records of at least recordBytes each, which the bytes left must hold.
    template <typename T>
    bool count(T& out, std::uint64_t recordBytes, const char* what) {
        const std::uint64_t at = offset();
        if (!get(out, what)) return false;
        if (out <= left() / recordBytes) return true;
        return fail(at, std::string(what) + " " + std::to_string(out) + " claims more than the " +
                            std::to_string(left()) + " bytes left");
    }

    bool fail(std::uint64_t at, std::string message) {
        error_ = errorAtByte(file_, at, std::move(message));
        return false;
    }

    FormatError error() const { return error_; }

  protected:
    ByteReader& reader() { return reader_; }

  private:
    ByteReader reader_;
    std::string_view file_;
    FormatError error_;
};

}  // namespace orbitview::detail
