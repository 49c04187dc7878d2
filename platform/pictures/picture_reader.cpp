// Reading a picture into straight ARGB pixels at the size it takes in an icon: a PNG through
// libpng itself, any other format through Qt, in a module loaded when the first such picture
// comes, so that a program converting PNGs never loads Qt.
#include "picture_reader.h"

#include "picture_geometry.h"
#include "picture_module.h"

#include <png.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Standard input is read whole before decoding; a picture is never this large.
constexpr std::size_t kMaxInputBytes = std::size_t(256) << 20;

PictureRead failure(std::string reason) {
    PictureRead r;
    r.error = std::move(reason);
    return r;
}

// A regular file's descriptor, opened without waiting on a FIFO or a device; -1 with `error` set.
int openRegularFile(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
    } else if (st.st_size == 0) {
        error = "empty file";
    } else {
        return fd; // O_NONBLOCK stays: a regular file's reads ignore it
    }
    ::close(fd);
    return -1;
}

std::string standardInput(std::string& error) {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return {};
        }
        if (n == 0)
            break;
        if (bytes.size() + std::size_t(n) > kMaxInputBytes) {
            error = "too large to convert (over 256 MiB)";
            return {};
        }
        bytes.append(chunk, std::size_t(n));
    }
    if (bytes.empty())
        error = "empty file";
    return bytes;
}

// An open file, closed at the end unless it is handed on.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// libpng's simplified reader: every kind of PNG as 8-bit sRGB, a palette or grey picture kept at
// a byte a pixel (as Qt keeps them), the rest at four.
class PngPicture {
public:
    ~PngPicture() {
        png_image_free(&image_);
        if (file_)
            std::fclose(file_);
    }

    PictureRead read(OpenFile& file, const std::string* bytes, int iconWidth, int iconHeight, bool fit) {
        image_.version = PNG_IMAGE_VERSION;
        bool begun = false;
        if (file.fd >= 0) {
            file_ = ::fdopen(file.fd, "rb");
            if (!file_)
                return failure(std::strerror(errno));
            file.release();
            std::setvbuf(file_, nullptr, _IOFBF, 65536); // a large PNG in few reads
            begun = png_image_begin_read_from_stdio(&image_, file_) != 0;
        } else {
            begun = png_image_begin_read_from_memory(&image_, bytes->data(), bytes->size()) != 0;
        }
        if (!begun)
            return failure(endsEarly() ? "picture data ends early" : "cannot be decoded (" + std::string(image_.message) + ")");
        image_.flags |= PNG_IMAGE_FLAG_16BIT_sRGB; // 16 bits a channel without a gAMA chunk are sRGB, as Qt has them
        const int width = int(image_.width), height = int(image_.height);
        const bool mapped = image_.format & PNG_FORMAT_FLAG_COLORMAP;
        const bool grey = !(image_.format & (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA));
        image_.format = mapped ? PNG_FORMAT_BGRA_COLORMAP : grey ? PNG_FORMAT_GRAY : PNG_FORMAT_BGRA;
        const std::uint64_t pixelBytes = PNG_IMAGE_PIXEL_SIZE(image_.format);
        if (pixelBytes * image_.width * image_.height > std::uint64_t(kAllocationLimitMiB) << 20)
            return failure("too large to convert (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        std::vector<std::uint8_t> pixels(std::size_t(pixelBytes * image_.width * image_.height));
        std::uint32_t colormap[256] = {};
        if (!png_image_finish_read(&image_, nullptr, pixels.data(), 0, mapped ? colormap : nullptr)) {
            if (std::strstr(image_.message, "out of memory"))
                throw std::bad_alloc();
            return failure(endsEarly() ? "picture data ends early" : "cannot be decoded (" + std::string(image_.message) + ")");
        }
        Placement p = placePicture(width, height, iconWidth, iconHeight, fit);
        AreaAverage average(width, height, p.width, p.height);
        // BGRA bytes are 0xAARRGGBB words on a little-endian machine; other rows are looked up.
        std::vector<std::uint32_t> row(pixelBytes == 4 ? 0 : std::size_t(width));
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* at = pixels.data() + std::size_t(y) * std::size_t(width) * pixelBytes;
            if (pixelBytes == 4) {
                average.addRow(reinterpret_cast<const std::uint32_t*>(at));
                continue;
            }
            for (int x = 0; x < width; ++x)
                row[std::size_t(x)] = mapped ? colormap[at[x]] : 0xFF000000u | 0x010101u * at[x];
            average.addRow(row.data());
        }
        PictureRead r;
        r.ok = true;
        r.picture = {p.width, p.height, average.result()};
        if (image_.warning_or_error & PNG_IMAGE_WARNING)
            r.warnings = std::string("libpng warning: ") + image_.message;
        return r;
    }

private:
    // What libpng says when the file ends before the picture does.
    bool endsEarly() const {
        for (const char* said : {"Read Error", "Not enough image data", "read beyond end of data", "unexpected end"})
            if (std::strstr(image_.message, said))
                return true;
        return false;
    }

    png_image image_{};
    FILE* file_ = nullptr;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA rows are read as 0xAARRGGBB words");

using QtReader = void (*)(const PictureSource*, int, int, bool, PictureRead*);

// Qt's part, from the folder the program is in; looked for again after a failure, which may have
// been for want of memory.
QtReader qtReader(std::string& error) {
    static QtReader reader = nullptr;
    if (reader)
        return reader;
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    folder = folder.substr(0, folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    std::string module = (folder.empty() ? std::string(".") : folder) + "/glyphwell-pictures.so";
    if (void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL))
        reader = reinterpret_cast<QtReader>(::dlsym(handle, GLYPHWELL_QT_READER));
    if (!reader) {
        const char* why = ::dlerror();
        error = "cannot load the reader of this kind of picture (" + std::string(why ? why : module) + ")";
    }
    return reader;
}

bool isPng(int fd, const std::string* bytes) {
    png_byte head[8];
    if (fd >= 0)
        return ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && png_sig_cmp(head, 0, sizeof head) == 0;
    return bytes->size() >= sizeof head && png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes->data()), 0, sizeof head) == 0;
}

} // namespace

PictureRead readPicture(const std::string& path, int iconWidth, int iconHeight, bool fit) {
    try {
        std::string error, bytes;
        OpenFile file;
        if (path == "-")
            bytes = standardInput(error);
        else
            file.fd = openRegularFile(path, error);
        if (!error.empty())
            return failure(error);
        if (isPng(file.fd, &bytes))
            return PngPicture().read(file, &bytes, iconWidth, iconHeight, fit);
        QtReader reader = qtReader(error);
        if (!reader)
            return failure(error);
        PictureSource source{file.release(), &bytes, &path};
        PictureRead read;
        reader(&source, iconWidth, iconHeight, fit, &read);
        return read;
    } catch (const std::bad_alloc&) {
        return failure("not enough memory");
    }
}
