#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orbitview::test {

// PNG files put together by hand, to say in their header what no picture backs.
inline const std::vector<std::uint8_t> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline std::vector<std::uint8_t> pngChunk(const std::string& type,
                                          const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian(out,
                 static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

// Signature and IHDR of an 8-bit RGB image of this size, then an IDAT chunk said to hold 4096
// bytes of which the file holds 8.
inline std::vector<std::uint8_t> pngHeaderAndCutData(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> ihdr;
    putBigEndian(ihdr, width);
    putBigEndian(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    std::vector<std::uint8_t> out = pngSignature;
    const auto chunk = pngChunk("IHDR", ihdr);
    out.insert(out.end(), chunk.begin(), chunk.end());
    putBigEndian(out, 4096);
    out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0, 0, 0, 0, 0});
    return out;
}

// A whole PNG, its chunks' CRCs right, of an 8-bit RGB image said to be width by height
// (interlaced or not), whose one IDAT holds the zlib stream of `rows` black rows alone, then IEND:
// a small file that claims much more than it holds.
inline std::vector<std::uint8_t> pngHoldingRows(std::uint32_t width, std::uint32_t height,
                                                std::uint32_t rows, bool interlaced) {
    std::vector<std::uint8_t> ihdr;
    putBigEndian(ihdr, width);
    putBigEndian(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    const std::vector<std::uint8_t> raw(std::size_t{rows} * (1 + std::size_t{width} * 3), 0);
    std::vector<std::uint8_t> deflated(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = static_cast<uLongf>(deflated.size());
    compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    deflated.resize(size);
    std::vector<std::uint8_t> out = pngSignature;
    for (const auto& chunk :
         {pngChunk("IHDR", ihdr), pngChunk("IDAT", deflated), pngChunk("IEND", {})})
        out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

// Where the chunk of this type starts (its length field) in a PNG file; 0 when absent.
inline std::size_t chunkAt(const std::vector<std::uint8_t>& png, const std::string& type) {
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        const std::uint32_t length =
            (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type) return at;
        at += 12 + length;
    }
    return 0;
}

}  // namespace orbitview::test
