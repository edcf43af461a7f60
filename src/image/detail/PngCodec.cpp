#include <orbitview/image/detail/ImageCodecs.h>
#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace orbitview::detail {

namespace {

// libpng reports errors, and here its warnings too, through these handlers (installed once the
// structs exist), which jump back to the setjmp of the step that called it. Each step is a function
// of its own that holds nothing with a destructor; the caller owns the buffers and destroys the
// structs.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    char message[256] = {};
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void pngWarned(png_structp png, png_const_charp message) { pngFailed(png, message); }

std::string failedAs(const char* what, const PngState& state) {
    return std::string(what) + ": " + (state.message[0] ? state.message : "libpng failed");
}

struct PngReader : PngState {
    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png) return;
        info = png_create_info_struct(png);
        png_set_error_fn(png, static_cast<PngState*>(this), pngFailed, pngWarned);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// What the header says, as the file holds it (before any expansion).
struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_size_t rowBytes = 0;
    bool interlaced = false;
};

// libpng's own reading says only "Read Error" for a file that ends early.
void readFromFile(png_structp png, png_bytep data, std::size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) == length) return;
    pngFailed(png, std::feof(file) ? "the file ends before its image does (cut short)"
                                   : "cannot read the file");
}

bool readHeader(PngReader& r, std::FILE* file, PngHeader& header) {
    if (setjmp(r.jump)) return false;
    png_set_read_fn(r.png, file, readFromFile);
    png_read_info(r.png, r.info);
    header.width = png_get_image_width(r.png, r.info);
    header.height = png_get_image_height(r.png, r.info);
    header.rowBytes = png_get_rowbytes(r.png, r.info);
    header.interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
    return true;
}

bool readLayout(PngReader& r, int& channels) {
    if (setjmp(r.jump)) return false;
    png_set_expand(r.png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    png_set_strip_16(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    channels = png_get_channels(r.png, r.info);
    return true;
}

// The rows from `from` up to `to` of a non-interlaced image, each to its place in pixels.
bool readRowSpan(PngReader& r, std::uint8_t* pixels, std::size_t stride, png_uint_32 from,
                 png_uint_32 to) {
    if (setjmp(r.jump)) return false;
    for (png_uint_32 y = from; y < to; ++y) png_read_row(r.png, pixels + y * stride, nullptr);
    return true;
}

// Every pass of an interlaced image over the rows of the whole buffer.
bool readAllRows(PngReader& r, png_bytepp rows) {
    if (setjmp(r.jump)) return false;
    png_read_image(r.png, rows);
    return true;
}

bool readEnd(PngReader& r) {
    if (setjmp(r.jump)) return false;
    png_read_end(r.png, nullptr);
    return true;
}

// Why an interlaced image of this header is more than a file of this many bytes can hold, or
// nothing. Its filtered rows are at least height * (1 + rowBytes) bytes (each row has a filter
// byte and its pixels in one pass or more), and deflate gives at most 1032 bytes for each byte
// it reads (258 from a 2-bit length and distance), so a file of N bytes holds at most
// 1032 * N + 1024 of them, the 1024 a slack for the stream's first bytes.
std::string interlacedFault(const PngHeader& header, std::uint64_t fileBytes) {
    const std::uint64_t filtered = std::uint64_t{header.height} * (1 + header.rowBytes);
    if (filtered <= 1032 * fileBytes + 1024) return {};
    return "an interlaced PNG that claims " + std::to_string(header.width) + " by " +
           std::to_string(header.height) + " pixels, more than its " + std::to_string(fileBytes) +
           " bytes can hold";
}

struct PngWriter : PngState {
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png) return;
        info = png_create_info_struct(png);
        png_set_error_fn(png, static_cast<PngState*>(this), pngFailed, pngWarned);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

bool writeAll(PngWriter& w, std::FILE* file, const Image8& image, bool srgb, png_bytepp rows) {
    static constexpr int colourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                          PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    if (setjmp(w.jump)) return false;
    png_init_io(w.png, file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, colourTypes[image.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (srgb) png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
    return true;
}

std::vector<png_bytep> rowsOf(std::uint8_t* pixels, const Image8& image) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = pixels + r * stride;
    return rows;
}

}  // namespace

std::string readPng(std::FILE* file, std::optional<ImageSize> expected, Image8& out) {
    out = {};
    PngReader r;
    if (!r.info) return "cannot start the PNG reader";
    PngHeader header;
    if (!readHeader(r, file, header)) return failedAs("not a readable PNG", r);
    if (std::string fault = sizeFault(header.width, header.height, expected); !fault.empty())
        return fault;
    struct stat st {};
    if (header.interlaced && ::fstat(::fileno(file), &st) == 0)
        if (std::string fault = interlacedFault(header, static_cast<std::uint64_t>(st.st_size));
            !fault.empty())
            return fault;
    int channels = 0;
    if (!readLayout(r, channels)) return failedAs("not a readable PNG", r);
    Image8 image{static_cast<std::int32_t>(header.width),
                 static_cast<std::int32_t>(header.height),
                 channels,
                 {}};
    const std::size_t stride = static_cast<std::size_t>(header.width) * channels;
    if (header.interlaced) {
        image.pixels.resize(stride * header.height);
        std::vector<png_bytep> rows = rowsOf(image.pixels.data(), image);
        if (!readAllRows(r, rows.data())) return failedAs("not a readable PNG", r);
    } else {
        for (std::size_t held = 0; held < header.height;) {
            const std::size_t next = rowsToHold(held, header.height, stride);
            image.pixels.resize(stride * next);
            if (!readRowSpan(r, image.pixels.data(), stride, static_cast<png_uint_32>(held),
                             static_cast<png_uint_32>(next)))
                return failedAs("not a readable PNG", r);
            held = next;
        }
    }
    if (!readEnd(r)) return failedAs("not a readable PNG", r);
    out = std::move(image);
    return {};
}

std::string writePng(std::FILE* file, const Image8& image, bool srgb) {
    PngWriter w;
    if (!w.info) return "cannot start the PNG writer";
    std::vector<png_bytep> rows = rowsOf(const_cast<std::uint8_t*>(image.pixels.data()), image);
    if (!writeAll(w, file, image, srgb, rows.data()))
        return failedAs("cannot write the PNG file", w);
    return {};
}

}  // namespace orbitview::detail
