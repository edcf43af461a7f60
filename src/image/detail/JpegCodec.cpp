/*
 * Decodes and encodes JPEG through libjpeg. readJpeg takes one JpegReader through header, start,
 * row spans and finish, in that order, with the size checked between header and start; writeJpeg
 * needs a single step on one JpegWriter. A step returns false when libjpeg jumped out of it, and
 * errors.message then holds the reason. The result reaches out only after the last step has
 * succeeded.
 */
#include <orbitview/image/detail/ImageCodecs.h>

#include <csetjmp>
#include <cstddef>

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

namespace orbitview::detail {

namespace {

// libjpeg's fatal errors, and here its warnings too ("Premature end of JPEG file", corrupt
// data), jump back to the setjmp of the step that called it; its trace messages are dropped and
// nothing is printed. Each step is a function of its own that holds nothing with a destructor.
struct JpegErrors {
    // Must stay the first member: jpegFailed casts libjpeg's pointer to it back to the whole
    // JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    // The jump is valid only while the function that called setjmp is still running, so each step
    // sets its own before calling libjpeg.
    std::longjmp(errors->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
    // libjpeg gives warnings level -1 and trace messages 0 or more. jpegFailed does not return, so
    // the first warning ends the step.
    if (level < 0) jpegFailed(info);  // a warning
}

void jpegSilent(j_common_ptr) {}

void installErrors(JpegErrors& errors, jpeg_error_mgr*& err) {
    // Fills in the default handlers, so it comes before the replacements below.
    err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegMessage;
    errors.manager.output_message = jpegSilent;
    // Left empty so that failedAs can tell whether libjpeg gave a reason.
    errors.message[0] = '\0';
}

std::string failedAs(const char* what, const JpegErrors& errors) {
    return std::string(what) + ": " + (errors.message[0] ? errors.message : "libjpeg failed");
}

struct JpegReader {
    jpeg_decompress_struct info;
    JpegErrors errors;
    // Set once jpeg_create_decompress has returned, so the destructor does not pass libjpeg a
    // struct that was never set up.
    bool created = false;

    // Installed before the create call, which can itself report an error. info.err points into
    // this same object, so a reader must not be copied or moved.
    JpegReader() { installErrors(errors, info.err); }
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

bool readHeader(JpegReader& r, std::FILE* file) {
    if (setjmp(r.errors.jump)) return false;
    jpeg_create_decompress(&r.info);
    r.created = true;
    jpeg_stdio_src(&r.info, file);
    // TRUE makes a file with tables but no image an error.
    jpeg_read_header(&r.info, TRUE);
    return true;
}

bool startDecompress(JpegReader& r) {
    if (setjmp(r.errors.jump)) return false;
    // Belongs between header and start, when the stored colour space is known and the output can
    // still be chosen. libjpeg has no conversion from CMYK to RGB, so such a file fails in the
    // next call.
    if (r.info.jpeg_color_space != JCS_GRAYSCALE) r.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&r.info);
    return true;
}

// The scanlines up to `to`, each to its place in pixels.
bool readRowSpan(JpegReader& r, std::uint8_t* pixels, std::size_t stride, JDIMENSION to) {
    if (setjmp(r.errors.jump)) return false;
    // output_scanline is libjpeg's own count, so a later call goes on where the last one stopped,
    // even if pixels has moved since.
    while (r.info.output_scanline < to) {
        JSAMPROW row = pixels + static_cast<std::size_t>(r.info.output_scanline) * stride;
        jpeg_read_scanlines(&r.info, &row, 1);
    }
    return true;
}

bool finishDecompress(JpegReader& r) {
    if (setjmp(r.errors.jump)) return false;
    // Reads on to the end of the image, so a fault after the last row still rejects the file.
    jpeg_finish_decompress(&r.info);
    return true;
}

struct JpegWriter {
    jpeg_compress_struct info;
    JpegErrors errors;
    bool created = false;

    JpegWriter() { installErrors(errors, info.err); }
    ~JpegWriter() {
        if (created) jpeg_destroy_compress(&info);
    }
};

bool writeAll(JpegWriter& w, std::FILE* file, const Image8& image, int quality) {
    if (setjmp(w.errors.jump)) return false;
    jpeg_create_compress(&w.info);
    w.created = true;
    jpeg_stdio_dest(&w.info, file);
    w.info.image_width = static_cast<JDIMENSION>(image.width);
    w.info.image_height = static_cast<JDIMENSION>(image.height);
    w.info.input_components = image.channels;
    // writeJpeg admits only 1 or 3 channels, so whatever is not grey here is RGB.
    w.info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space, from which it picks the stored colours, and resets the tables, so the
    // quality is set after it.
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    jpeg_start_compress(&w.info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    while (w.info.next_scanline < w.info.image_height) {
        // libjpeg's row type is not const, but compression only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data()) + w.info.next_scanline * stride;
        jpeg_write_scanlines(&w.info, &row, 1);
    }
    jpeg_finish_compress(&w.info);
    return true;
}

}  // namespace

std::string readJpeg(std::FILE* file, std::optional<ImageSize> expected, Image8& out) {
    out = {};
    JpegReader r;
    if (!readHeader(r, file)) return failedAs("not a readable JPEG", r.errors);
    if (std::string fault = sizeFault(r.info.image_width, r.info.image_height, expected);
        !fault.empty())
        return fault;
    if (!startDecompress(r)) return failedAs("not a readable JPEG", r.errors);
    Image8 image{static_cast<std::int32_t>(r.info.output_width),
                 static_cast<std::int32_t>(r.info.output_height),
                 r.info.output_components,
                 {}};
    const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
    const auto height = static_cast<std::size_t>(image.height);
    for (std::size_t held = 0; held < height;) {
        // next is always above held, so the loop ends. At 1024 RGB pixels a row, stride is 3072
        // and 1 MiB holds 341 rows, so an image 1000 high is read up to rows 341, 682 and 1000.
        const std::size_t next = rowsToHold(held, height, stride);
        // Growing may move the buffer but keeps the rows already read; readRowSpan is therefore
        // given data() afresh each time.
        image.pixels.resize(stride * next);
        if (!readRowSpan(r, image.pixels.data(), stride, static_cast<JDIMENSION>(next)))
            return failedAs("not a readable JPEG", r.errors);
        held = next;
    }
    if (!finishDecompress(r)) return failedAs("not a readable JPEG", r.errors);
    out = std::move(image);
    return {};
}

std::string writeJpeg(std::FILE* file, const Image8& image, int quality) {
    if (image.channels != 1 && image.channels != 3) return "JPEG holds grey or RGB images only";
    JpegWriter w;
    if (!writeAll(w, file, image, quality)) return failedAs("cannot write the JPEG file", w.errors);
    return {};
}

}  // namespace orbitview::detail
