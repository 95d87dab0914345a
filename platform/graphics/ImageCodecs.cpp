/*
 * Turns PNG, JPEG and GIF bytes into Bitmaps of premultiplied 0xAARRGGBB pixels, and encodes such
 * pixels back to PNG or JPEG, each through its C library's in-memory interface. Each decoder
 * checks the header's pixel count against kMaxPixels before it allocates, and reports failure as a
 * Corrupt error built by corrupt(). The JPEG paths send libjpeg's fatal errors through a longjmp
 * back into the calling function, which must then destroy the codec object itself. The GIF decoder
 * feeds giflib from the vector through a GifReader cursor, and the isPNG/isJPEG/isGIF signature
 * checks let a caller pick the decoder before calling it.
 */
#include "platform/graphics/ImageCodecs.h"

#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace gfx::codecs {

namespace {

// Images larger than this are refused rather than allocated (a broken or
// hostile header must not make us reserve gigabytes).
constexpr uint64_t kMaxPixels = uint64_t(1) << 26; // 67 million pixels, 256 MB

// Scales each colour channel by alpha/255, rounding to nearest; e.g. a=128, c=255 gives
// (32640+127)/255 = 128. Opaque pixels skip the multiply and pass through unchanged.
uint32_t premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    if (a == 255)
        return 0xFF000000u | r << 16 | g << 8 | b;
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | mul(r) << 16 | mul(g) << 8 | mul(b);
}

// Reverses premultiply for one row and writes bytes in R,G,B,A order, as libpng's RGBA format
// expects. Rounding can push the quotient past 255, hence the clamp; e.g. r=128, a=128 gives
// (32640+64)/128 = 255. Fully transparent and fully opaque pixels are copied as stored.
void unpremultiplyRow(const uint32_t* src, uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t p = src[x];
        uint32_t a = p >> 24;
        uint32_t r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
        if (a != 0 && a != 255) {
            r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
            g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
        }
        dst[4 * x] = uint8_t(r);
        dst[4 * x + 1] = uint8_t(g);
        dst[4 * x + 2] = uint8_t(b);
        dst[4 * x + 3] = uint8_t(a);
    }
}

// All decoder failures share the Corrupt code; only the text tells them apart.
fnd::Error corrupt(std::string why) {
    return fnd::Error(kImageErrorDomain, int(ImageErrorCode::Corrupt), std::move(why));
}

} // namespace

bool isPNG(const std::vector<uint8_t>& d) {
    // The eight-byte PNG file signature; shorter data never matches.
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}
bool isJPEG(const std::vector<uint8_t>& d) {
    return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}
bool isGIF(const std::vector<uint8_t>& d) {
    // Matches both GIF87a and GIF89a, which share their first four bytes.
    return d.size() >= 6 && std::memcmp(d.data(), "GIF8", 4) == 0;
}

// PNG ----------------------------------------------------------------------

fnd::Result<Bitmap> decodePNG(const std::vector<uint8_t>& data) {
    // libpng's simplified read API expects a zeroed struct with only the version set.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return corrupt(image.message);
    // Empty images are refused too, so the buffer and loop below never see a zero dimension; the
    // product is taken in 64 bits so two large 32-bit dimensions can't wrap.
    if (uint64_t(image.width) * image.height > kMaxPixels || image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return corrupt("image too large");
    }
    Bitmap out;
    // Decided from the file's own format before that field is overwritten: a colour-mapped PNG may
    // carry transparency, so it counts as possibly having alpha until its pixels are seen.
    out.hasAlpha =
        (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 || (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    // Asks libpng to convert whatever is stored to 8-bit RGBA; this must come before
    // PNG_IMAGE_SIZE, which sizes the buffer from the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed back to back, matching the buffer sized just above.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        fnd::Error error = corrupt(image.message);
        png_image_free(&image);
        return error;
    }
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    bool anyTransparent = false;
    // Converts each straight-alpha RGBA quad into one premultiplied ARGB word, noting whether any
    // pixel is not fully opaque.
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t* p = &rgba[4 * i];
        anyTransparent |= p[3] != 255;
        out.pixels[i] = premultiply(p[3], p[0], p[1], p[2]);
    }
    // A palette image has alpha only when it really uses it.
    if (image.format & PNG_FORMAT_FLAG_COLORMAP)
        out.hasAlpha = anyTransparent;
    // A non-palette image keeps alpha if its format declared it, and any image gains alpha once
    // one pixel is translucent.
    out.hasAlpha = out.hasAlpha || anyTransparent;
    return out;
}

std::vector<uint8_t> encodePNG(const uint32_t* pixels, int width, int height, bool withAlpha) {
    // Unpremultiplies every row into a packed RGBA buffer, since PNG stores straight alpha.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        unpremultiplyRow(pixels + size_t(y) * size_t(width), rgba.data() + size_t(y) * size_t(width) * 4,
                         width);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    if (!withAlpha) {
        // Packs RGBA into RGB in place by dropping every fourth byte; reading from 4i and writing
        // to 3i moves forward through the buffer, so no unread byte is overwritten before it is
        // copied.
        for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
            std::memmove(&rgba[3 * i], &rgba[4 * i], 3);
        rgba.resize(size_t(width) * size_t(height) * 3);
        image.format = PNG_FORMAT_RGB;
    }
    // The first call, with a null buffer, only reports the size needed; the second writes into a
    // buffer of that size and sets size to the bytes actually written. If either fails, the result
    // is an empty vector.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

// JPEG ---------------------------------------------------------------------

namespace {

// jpeg_error_mgr must be the first member: libjpeg keeps a pointer to it, and jpegErrorExit casts
// that pointer back to the whole JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default fatal handler, which would end the process: the message is formatted
// into the struct, and control jumps back to the setjmp in the decoder or encoder, which cleans
// up.
void jpegErrorExit(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Drops libjpeg's warnings and trace messages instead of printing them.
void jpegSilence(j_common_ptr, int) {}

// Reads TIFF integers in the byte order the header names: 'II' is little-endian, 'MM' big-endian.
uint16_t read16(const uint8_t* p, bool little) {
    return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}
uint32_t read32(const uint8_t* p, bool little) {
    return little ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                  : uint32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

} // namespace

// Walks only IFD0 of the TIFF block inside one APP1 segment, checking every offset against the
// segment size before reading. Anything unexpected (an unknown byte-order mark, a magic other than
// 42, an entry past the end, a tag of the wrong type, a value outside 1..8) gives 1, meaning
// upright. Each IFD entry is 12 bytes: tag, type, count, then a 4-byte value field whose first two
// bytes hold a SHORT.
int exifOrientation(const uint8_t* d, size_t size) {
    // "Exif\0\0" then a TIFF header, then IFD0 with tag 0x0112 (SHORT).
    if (size < 14 || std::memcmp(d, "Exif\0\0", 6) != 0)
        return 1;
    const uint8_t* tiff = d + 6;
    size_t n = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 1;
    if (read16(tiff + 2, little) != 42)
        return 1;
    uint32_t ifd = read32(tiff + 4, little);
    // ifd is an offset from the TIFF header, and two bytes are needed there for the entry count;
    // testing n - ifd after ifd <= n avoids overflow.
    if (ifd > n || n - ifd < 2)
        return 1;
    uint16_t count = read16(tiff + ifd, little);
    for (uint32_t i = 0; i < count; ++i) {
        // e.g. with ifd=8, entry 1 starts at 8 + 2 + 12 = 22.
        size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > n)
            return 1;
        if (read16(tiff + entry, little) == 0x0112) {
            uint16_t type = read16(tiff + entry + 2, little);
            if (type != 3) // SHORT
                return 1;
            int value = read16(tiff + entry + 8, little);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

fnd::Result<Bitmap> decodeJPEG(const std::vector<uint8_t>& data, int minWidth, int minHeight) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    std::vector<uint32_t> pixels;
    // setjmp returns 0 now and 1 when jpegErrorExit jumps back. Any libjpeg call below may jump
    // here, so this branch destroys the decompressor and returns the formatted message.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return corrupt(err.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    // Keeps APP1 segments whole, up to 0xFFFF bytes, so the orientation tag can be read once the
    // header is in.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    int orientation = 1;
    // The first APP1 giving a non-upright value wins; an APP1 that isn't EXIF yields 1 and the
    // search goes on.
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            orientation = exifOrientation(m->data, m->data_length);
            if (orientation != 1)
                break;
        }
    }
    // Checked after the header is read, since only then is the colour space known.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return corrupt("CMYK JPEG is not supported");
    }
    if (uint64_t(info.image_width) * info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return corrupt("image too large");
    }
    info.out_color_space = JCS_EXT_BGRA; // ARGB32 in memory on little-endian machines
    // Tries the smallest scale first and keeps the first that still covers the need. E.g. a
    // 4000×3000 photo with need 1200×900 gives 500×375 at 1/8 and 1000×750 at 1/4, both too small,
    // then 2000×1500 at 1/2, which is kept. When none fits, scale_denom is left at 1 for a
    // full-size decode.
    if (minWidth > 0 || minHeight > 0) {
        // The stored picture is turned for orientations 5..8.
        const int needWidth = orientation >= 5 ? minHeight : minWidth;
        const int needHeight = orientation >= 5 ? minWidth : minHeight;
        for (unsigned denom : {8u, 4u, 2u}) {
            info.scale_num = 1;
            info.scale_denom = denom;
            jpeg_calc_output_dimensions(&info);
            if (int(info.output_width) >= needWidth && int(info.output_height) >= needHeight)
                break;
            info.scale_denom = 1;
        }
    }
    // Starting the decompressor fixes the output size for the chosen scale, so w and h are read
    // only after it.
    jpeg_start_decompress(&info);
    int w = int(info.output_width), h = int(info.output_height);
    pixels.resize(size_t(w) * size_t(h));
    // Each scanline is decoded straight into its row of the pixel vector, one row per call.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + size_t(info.output_scanline) * size_t(w));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // JPEG has no alpha, so every pixel is made opaque; at full alpha the colours already count as
    // premultiplied.
    for (auto& p : pixels)
        p |= 0xFF000000u;
    Bitmap out;
    out.width = w;
    out.height = h;
    out.pixels = std::move(pixels);
    out.hasAlpha = false;
    out.exifOrientation = orientation;
    return out;
}

// On a libjpeg error the setjmp branch frees the memory destination's buffer and returns an empty
// vector.
std::vector<uint8_t> encodeJPEG(const uint32_t* pixels, int width, int height, double quality) {
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    // BGRX reads the bytes of each 0xAARRGGBB word as B,G,R and skips the alpha byte, so rows need
    // no unpacking.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    // Maps 0..1 onto libjpeg's 1..100: 0.85 gives 85, and anything below 0.005 becomes 1. TRUE
    // limits the quantisation tables to baseline values.
    int q = int(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    jpeg_set_quality(&info, std::max(q, 1), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Premultiplied colour is the colour composited over black.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t*>(pixels + size_t(info.next_scanline) * size_t(width)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocated the buffer with malloc, so its bytes are copied out and it is
    // released with free.
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

// GIF ----------------------------------------------------------------------

namespace {

// A read cursor over the input vector, handed to giflib as UserData.
struct GifReader {
    const std::vector<uint8_t>* data;
    size_t offset = 0;
};

// Copies up to len bytes from the cursor and advances it, returning fewer at the end of the data
// and 0 once it is used up. offset never passes the size, so the subtraction can't wrap.
int gifRead(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<GifReader*>(gif->UserData);
    size_t n = std::min(size_t(std::max(len, 0)), r->data->size() - r->offset);
    std::memcpy(buf, r->data->data() + r->offset, n);
    r->offset += n;
    return int(n);
}

} // namespace

fnd::Result<Bitmap> decodeGIF(const std::vector<uint8_t>& data) {
    GifReader reader{&data};
    int code = 0;
    GifFileType* gif = DGifOpen(&reader, gifRead, &code);
    if (!gif)
        return corrupt(GifErrorString(code) ? GifErrorString(code) : "bad GIF");
    // Every failure after a successful open goes through here, so the giflib handle is closed.
    auto fail = [&](const char* why) {
        int closeError;
        DGifCloseFile(gif, &closeError);
        return corrupt(why);
    };
    // SWidth and SHeight are the logical screen; the frame is composited onto a canvas of that
    // size.
    if (uint64_t(gif->SWidth) * uint64_t(gif->SHeight) > kMaxPixels || gif->SWidth <= 0 || gif->SHeight <= 0)
        return fail("bad GIF size");
    // Only the first frame is read (an animation's other frames are skipped
    // unread), with the transparent colour from the control block before it.
    GraphicsControlBlock gcb;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    std::vector<GifPixelType> raster;
    // Reads records until the first image: extensions are consumed and a graphics control block is
    // parsed, other record types are skipped, and reaching the trailer first is an error.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return fail("bad GIF data");
        if (type == TERMINATE_RECORD_TYPE)
            return fail("GIF without frames");
        if (type == EXTENSION_RECORD_TYPE) {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &extCode, &ext) == GIF_ERROR)
                return fail("bad GIF extension");
            // ext[0] holds the block's length, with its data after it; a graphics control block
            // needs at least 4 data bytes.
            if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            // An extension's remaining sub-blocks must be drained before the next record can be
            // read.
            while (ext)
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return fail("bad GIF extension");
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return fail("bad GIF frame");
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || uint64_t(d.Width) * uint64_t(d.Height) > kMaxPixels)
            return fail("bad GIF frame size");
        raster.assign(size_t(d.Width) * size_t(d.Height), 0);
        // Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
        // from 2, then every 2nd from 1. For a height of 5 the order is rows 0, 4, 2, 1, 3.
        if (d.Interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < d.Height; y += step[pass])
                    if (DGifGetLine(gif, raster.data() + size_t(y) * size_t(d.Width), d.Width) == GIF_ERROR)
                        return fail("bad GIF pixels");
        } else {
            for (int y = 0; y < d.Height; ++y)
                if (DGifGetLine(gif, raster.data() + size_t(y) * size_t(d.Width), d.Width) == GIF_ERROR)
                    return fail("bad GIF pixels");
        }
        break;
    }
    const GifImageDesc& d = gif->Image;
    // A frame's local colour table takes precedence over the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map)
        return fail("GIF without colour map");
    int w = gif->SWidth, h = gif->SHeight;
    Bitmap out;
    out.width = w;
    out.height = h;
    // Starts fully transparent, so canvas pixels the frame doesn't reach stay clear.
    out.pixels.assign(size_t(w) * size_t(h), 0);
    // A frame smaller than the screen, or offset on it, leaves pixels uncovered, so the image
    // counts as having alpha.
    bool transparent = !(d.Left == 0 && d.Top == 0 && d.Width == w && d.Height == h);
    // Places each frame pixel at its offset on the canvas and skips those that fall outside. The
    // transparent index and indices past the colour table leave the pixel clear and mark the image
    // as having alpha.
    for (int fy = 0; fy < d.Height; ++fy) {
        int y = d.Top + fy;
        if (y < 0 || y >= h)
            continue;
        for (int fx = 0; fx < d.Width; ++fx) {
            int x = d.Left + fx;
            if (x < 0 || x >= w)
                continue;
            int index = raster[size_t(fy) * size_t(d.Width) + size_t(fx)];
            if (index == gcb.TransparentColor || index >= map->ColorCount) {
                transparent = true;
                continue;
            }
            const GifColorType& c = map->Colors[index];
            out.pixels[size_t(y) * size_t(w) + size_t(x)] =
                0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        }
    }
    out.hasAlpha = transparent;
    // Closed only after the last use of gif->Image and the colour map, which belong to the handle.
    int closeError;
    DGifCloseFile(gif, &closeError);
    return out;
}

} // namespace gfx::codecs
