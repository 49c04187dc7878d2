// A JPEG through libjpeg: decoded by its DCT scaling at the smallest size at or above the one
// the area average needs (an eighth of each side for a large picture), a band of rows at a time.
// A progressive JPEG's decoder holds every coefficient of the picture however small it is
// decoded; past a few MiB they are kept in an unnamed temporary file, of which only the rows the
// decoder works on are mapped, so the worker's memory stays that of the icon.
#include "picture_decoders.h"

#include "picture_geometry.h"

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Coefficients of at most this many bytes (a 4K progressive picture's 24 MiB) are held in
// memory, within a worker's 64 MiB; of more, this many of each
// component's are mapped at a time.
constexpr std::size_t kCoefficientsInMemory = std::size_t(40) << 20;
constexpr std::size_t kWindowBytes = std::size_t(4) << 20;

// One of the decoder's whole-picture coefficient arrays, as our memory manager keeps it.
struct CoefficientArray {
    JDIMENSION rows = 0, blocksPerRow = 0, maxAccess = 0;
    std::size_t offset = 0; // of its first row, in the store
    void* window = nullptr; // the rows mapped last, from a file
    std::size_t windowStart = 0, windowLength = 0;
    std::vector<JBLOCKROW> rowPointers;
    std::size_t rowBytes() const { return std::size_t(blocksPerRow) * sizeof(JBLOCK); }
};

// Where the coefficient arrays are: in memory, or in an unnamed file mapped a few rows at a time.
struct CoefficientStore {
    std::vector<std::unique_ptr<CoefficientArray>> arrays;
    unsigned char* memory = nullptr;
    int fd = -1;
    ~CoefficientStore() {
        for (auto& a : arrays)
            if (a->window)
                ::munmap(a->window, a->windowLength);
        std::free(memory);
        if (fd >= 0)
            ::close(fd);
    }
};

int unnamedTemporaryFile() {
    for (const char* folder : {static_cast<const char*>(std::getenv("TMPDIR")), "/var/tmp", "/tmp"})
        if (folder && *folder) {
            int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd >= 0)
                return fd;
        }
    return -1;
}

struct Decoder {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    std::jmp_buf failed;
    std::string message, warnings;
    bool endedEarly = false, outOfMemory = false;
    PictureInput* input = nullptr;
    unsigned char chunk[65536];
    CoefficientStore store;
    void (*realizeOthers)(j_common_ptr) = nullptr;
    // Here rather than on the stack of the decoding, which a failure leaves by longjmp.
    std::vector<std::uint32_t> rows;
    std::vector<JSAMPROW> pointers;
    std::optional<AreaAverage> average;

    static Decoder& of(j_common_ptr c) { return *static_cast<Decoder*>(c->client_data); }

    [[noreturn]] static void onError(j_common_ptr c) {
        Decoder& d = of(c);
        char text[JMSG_LENGTH_MAX];
        c->err->format_message(c, text);
        d.message = text;
        d.outOfMemory = c->err->msg_code == JERR_OUT_OF_MEMORY;
        std::longjmp(d.failed, 1);
    }
    static void onMessage(j_common_ptr c, int level) {
        if (level >= 0) // trace messages
            return;
        Decoder& d = of(c);
        if (c->err->msg_code == JWRN_JPEG_EOF)
            return; // said as the picture's failure
        char text[JMSG_LENGTH_MAX];
        c->err->format_message(c, text);
        if (d.warnings.find(text) == std::string::npos) // libjpeg repeats a warning each row
            d.warnings += (d.warnings.empty() ? "" : "\n") + std::string("libjpeg warning: ") + text;
    }

    static void initSource(j_decompress_ptr) {}
    static boolean fill(j_decompress_ptr c) {
        Decoder& d = of(reinterpret_cast<j_common_ptr>(c));
        ssize_t n = d.input->read(d.chunk, sizeof d.chunk);
        if (n <= 0) { // as libjpeg's own sources do: an end of picture, and the picture failed
            d.endedEarly = true;
            d.chunk[0] = 0xFF;
            d.chunk[1] = JPEG_EOI;
            n = 2;
        }
        d.source.next_input_byte = d.chunk;
        d.source.bytes_in_buffer = std::size_t(n);
        return TRUE;
    }
    static void skip(j_decompress_ptr c, long count) {
        Decoder& d = of(reinterpret_cast<j_common_ptr>(c));
        while (count > long(d.source.bytes_in_buffer)) {
            count -= long(d.source.bytes_in_buffer);
            fill(c);
        }
        d.source.next_input_byte += count;
        d.source.bytes_in_buffer -= std::size_t(count);
    }
    static void termSource(j_decompress_ptr) {}

    static jvirt_barray_ptr requestArray(j_common_ptr c, int, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                         JDIMENSION maxAccess) {
        Decoder& d = of(c);
        try {
            auto array = std::make_unique<CoefficientArray>();
            array->rows = rows;
            array->blocksPerRow = blocksPerRow;
            array->maxAccess = maxAccess;
            d.store.arrays.push_back(std::move(array));
            d.store.arrays.back()->rowPointers.resize(maxAccess);
        } catch (const std::bad_alloc&) {
            ERREXIT1(c, JERR_OUT_OF_MEMORY, 0);
        }
        return reinterpret_cast<jvirt_barray_ptr>(d.store.arrays.back().get());
    }
    // Every array zeroed, as libjpeg's own are: a new file and calloc give zeros.
    static void realizeArrays(j_common_ptr c) {
        Decoder& d = of(c);
        d.realizeOthers(c);
        std::size_t total = 0;
        for (auto& a : d.store.arrays) {
            a->offset = total;
            total += a->rowBytes() * a->rows;
        }
        if (total == 0 || d.store.memory || d.store.fd >= 0)
            return;
        if (total <= kCoefficientsInMemory) {
            d.store.memory = static_cast<unsigned char*>(std::calloc(total, 1));
            if (!d.store.memory)
                ERREXIT1(c, JERR_OUT_OF_MEMORY, 1);
            return;
        }
        d.store.fd = unnamedTemporaryFile();
        // Its blocks allocated at once, not a page at a time as the decoder first writes each.
        if (d.store.fd < 0 || (::fallocate(d.store.fd, 0, 0, off_t(total)) != 0 && ::ftruncate(d.store.fd, off_t(total)) != 0)) {
            d.message = std::string("no room for its coefficients (") + std::strerror(errno) + ")";
            std::longjmp(d.failed, 1);
        }
    }
    static JBLOCKARRAY accessArray(j_common_ptr c, jvirt_barray_ptr ptr, JDIMENSION first, JDIMENSION count, boolean) {
        Decoder& d = of(c);
        auto* a = reinterpret_cast<CoefficientArray*>(ptr);
        count = std::min({count, a->maxAccess, a->rows - std::min(first, a->rows)});
        unsigned char* base;
        if (d.store.memory) {
            base = d.store.memory + a->offset + a->rowBytes() * first;
        } else {
            // A window of a few MiB, mapped again only when the rows asked for leave it: each
            // mapping costs its page faults, and the decoder asks for a row or two at a time.
            static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
            const std::size_t from = a->offset + a->rowBytes() * first, to = from + a->rowBytes() * std::max<JDIMENSION>(count, 1);
            if (!a->window || from < a->windowStart || to > a->windowStart + a->windowLength) {
                if (a->window)
                    ::munmap(a->window, a->windowLength);
                const std::size_t end = a->offset + a->rowBytes() * a->rows;
                a->windowStart = from / page * page;
                a->windowLength = std::max(to, std::min(end, a->windowStart + kWindowBytes)) - a->windowStart;
                a->window = ::mmap(nullptr, a->windowLength, PROT_READ | PROT_WRITE, MAP_SHARED, d.store.fd, off_t(a->windowStart));
                if (a->window == MAP_FAILED) {
                    a->window = nullptr;
                    ERREXIT1(c, JERR_OUT_OF_MEMORY, 2);
                }
            }
            const std::size_t start = a->windowStart;
            base = static_cast<unsigned char*>(a->window) + (from - start);
        }
        for (JDIMENSION r = 0; r < count; ++r)
            a->rowPointers[r] = reinterpret_cast<JBLOCKROW>(base + a->rowBytes() * r);
        return a->rowPointers.data();
    }
};

// The orientation an Exif APP1 gives (1 to 8), 1 without one.
int exifOrientation(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const JOCTET* t = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool little = t[0] == 'I';
        auto u16 = [&](std::size_t at) { return at + 2 > size ? 0u : little ? unsigned(t[at]) | t[at + 1] << 8 : unsigned(t[at]) << 8 | t[at + 1]; };
        auto u32 = [&](std::size_t at) { return at + 4 > size ? 0u : little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
        const std::size_t ifd = u32(4);
        for (unsigned k = 0, n = u16(ifd); k < n; ++k) {
            const std::size_t entry = ifd + 2 + 12 * std::size_t(k);
            if (u16(entry) == 0x0112) {
                unsigned o = u16(entry + 8);
                return o >= 1 && o <= 8 ? int(o) : 1;
            }
        }
    }
    return 1;
}

// `p` (as stored) shown in Exif orientation `o`: mirrored, turned or both. An area average of a
// turned picture is the turned average, so the small picture is turned, not the large one.
Picture oriented(const Picture& p, int o) {
    if (o == 1)
        return p;
    const int ws = p.width, hs = p.height;
    const bool turned = o >= 5;
    Picture out{turned ? hs : ws, turned ? ws : hs, std::vector<std::uint32_t>(p.argb.size())};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (o) {
            case 2: sx = ws - 1 - x; break;
            case 3: sx = ws - 1 - x, sy = hs - 1 - y; break;
            case 4: sy = hs - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = hs - 1 - x; break;
            case 7: sx = ws - 1 - y, sy = hs - 1 - x; break;
            case 8: sx = ws - 1 - y, sy = x; break;
            }
            out.argb[std::size_t(y) * std::size_t(out.width) + std::size_t(x)] = p.argb[std::size_t(sy) * std::size_t(ws) + std::size_t(sx)];
        }
    return out;
}

} // namespace

PictureRead readJpeg(PictureInput& input, int iconWidth, int iconHeight, bool fit) {
    auto d = std::make_unique<Decoder>();
    d->input = &input;
    jpeg_decompress_struct& c = d->cinfo;
    c.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = Decoder::onError;
    d->errors.emit_message = Decoder::onMessage;
    if (setjmp(d->failed)) {
        if (d->outOfMemory)
            throw std::bad_alloc();
        jpeg_destroy_decompress(&c);
        return pictureFailure(d->endedEarly ? "picture data ends early" : "cannot be decoded (" + d->message + ")");
    }
    jpeg_create_decompress(&c);
    c.client_data = d.get();
    d->realizeOthers = c.mem->realize_virt_arrays;
    c.mem->request_virt_barray = Decoder::requestArray;
    c.mem->realize_virt_arrays = Decoder::realizeArrays;
    c.mem->access_virt_barray = Decoder::accessArray;
    d->source = {nullptr, 0, Decoder::initSource, Decoder::fill, Decoder::skip, jpeg_resync_to_restart, Decoder::termSource};
    c.src = &d->source;
    jpeg_save_markers(&c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    const int orientation = exifOrientation(c);
    const bool turned = orientation >= 5;
    if (overPixelLimit(c.image_width, c.image_height)) {
        jpeg_destroy_decompress(&c);
        return tooLargeToConvert(turned ? c.image_height : c.image_width, turned ? c.image_width : c.image_height);
    }
    Placement shown = placePicture(int(turned ? c.image_height : c.image_width), int(turned ? c.image_width : c.image_height),
                                   iconWidth, iconHeight, fit);
    const int needW = turned ? shown.height : shown.width, needH = turned ? shown.width : shown.height;
    // The smallest of libjpeg's sizes (n/8 of each side) that leaves every icon pixel a whole
    // decoded pixel at least, so that the average, not the DCT, decides each one.
    c.scale_denom = 8;
    for (c.scale_num = 1; c.scale_num < 8; ++c.scale_num) {
        jpeg_calc_output_dimensions(&c);
        if (int(c.output_width) >= needW && int(c.output_height) >= needH)
            break;
    }
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&c);
    const int width = int(c.output_width), height = int(c.output_height);
    AreaAverage& average = d->average.emplace(width, height, needW, needH);
    const int band = std::max(1, c.rec_outbuf_height);
    std::vector<std::uint32_t>& rows = d->rows;
    std::vector<JSAMPROW>& pointers = d->pointers;
    rows.resize(std::size_t(width) * std::size_t(band));
    pointers.resize(std::size_t(band));
    for (int k = 0; k < band; ++k)
        pointers[std::size_t(k)] = reinterpret_cast<JSAMPROW>(rows.data() + std::size_t(width) * std::size_t(k));
    while (c.output_scanline < c.output_height && !d->endedEarly) {
        JDIMENSION got = jpeg_read_scanlines(&c, pointers.data(), JDIMENSION(band));
        for (JDIMENSION k = 0; k < got; ++k) {
            std::uint32_t* row = rows.data() + std::size_t(width) * k;
            if (cmyk) // Adobe's inverted CMYK, as Photoshop writes it and Qt reads it
                for (int x = 0; x < width; ++x) {
                    const auto* p = reinterpret_cast<const unsigned char*>(row + x);
                    unsigned k8 = p[3];
                    row[x] = 0xFF000000u | (p[0] * k8 / 255) << 16 | (p[1] * k8 / 255) << 8 | (p[2] * k8 / 255);
                }
            average.addRow(row);
        }
    }
    if (d->endedEarly) {
        jpeg_destroy_decompress(&c);
        return pictureFailure("picture data ends early");
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    PictureRead r;
    r.ok = true;
    r.picture = oriented(Picture{needW, needH, average.result()}, orientation);
    r.warnings = std::move(d->warnings);
    return r;
}
