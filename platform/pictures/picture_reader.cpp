// Reading a picture into straight ARGB pixels at the size it takes in an icon: PNG, JPEG, SVG,
// WebP and TIFF through their own libraries, any other format through Qt, in a module loaded
// when the first such picture comes, so that a program converting those never loads Qt.
#include "picture_reader.h"

#include "picture_geometry.h"
#include "picture_decoders.h"
#include "picture_module.h"

#include <png.h>

#include <algorithm>
#include <cctype>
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

PictureRead failure(std::string reason) { return pictureFailure(std::move(reason)); }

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

using QtReader = void (*)(const PictureSource*, int, int, bool, PictureRead*);
using SvgDrawer = void (*)(const std::string*, int, int, bool, PictureRead*);

// The entry `symbol` of the module `name`, from the folder the program is in; looked for again
// after a failure, which may have been for want of memory.
void* moduleEntry(const char* name, const char* symbol, std::string& error) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    folder = folder.substr(0, folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    std::string module = (folder.empty() ? std::string(".") : folder) + "/" + name;
    void* entry = nullptr;
    if (void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL))
        entry = ::dlsym(handle, symbol);
    if (!entry) {
        const char* why = ::dlerror();
        error = "cannot load the reader of this kind of picture (" + std::string(why ? why : module) + ")";
    }
    return entry;
}

// Qt's part, for the formats no library of our own reads.
QtReader qtReader(std::string& error) {
    static QtReader reader = nullptr;
    if (!reader)
        reader = reinterpret_cast<QtReader>(moduleEntry("glyphwell-pictures.so", GLYPHWELL_QT_READER, error));
    return reader;
}

SvgDrawer svgDrawer(std::string& error) {
    static SvgDrawer drawer = nullptr;
    if (!drawer)
        drawer = reinterpret_cast<SvgDrawer>(moduleEntry("glyphwell-svg.so", GLYPHWELL_SVG_DRAWER, error));
    return drawer;
}

constexpr std::size_t kMaxSvgBytes = std::size_t(256) << 20;

// The drawing's bytes, read here, and drawn by the SVG module.
PictureRead readSvg(PictureInput& input, int iconWidth, int iconHeight, bool fit) {
    std::string bytes;
    char chunk[65536];
    for (ssize_t n; (n = input.read(chunk, sizeof chunk)) != 0;) {
        if (n < 0)
            return pictureFailure(std::strerror(errno));
        if (bytes.size() + std::size_t(n) > kMaxSvgBytes)
            return pictureFailure("too large to convert (over 256 MiB of drawing)");
        bytes.append(chunk, std::size_t(n));
    }
    std::string error;
    SvgDrawer drawer = svgDrawer(error);
    if (!drawer)
        return pictureFailure(error);
    PictureRead read;
    drawer(&bytes, iconWidth, iconHeight, fit, &read);
    return read;
}

// The first bytes of the picture, which tell its format.
std::string head(int fd, const std::string& bytes) {
    char b[16] = {};
    if (fd < 0)
        return bytes.substr(0, sizeof b);
    ssize_t n = ::pread(fd, b, sizeof b, 0);
    return std::string(b, std::size_t(std::max<ssize_t>(n, 0)));
}

enum class Format { Png, Jpeg, Svg, Webp, Tiff, Other };

// A drawing by its name (.svg, .svgz) or its first tag; XML of other kinds fails as a drawing.
bool isSvg(const std::string& h, const std::string& path) {
    std::size_t dot = path.rfind('.');
    std::string suffix = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : suffix)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == "svg" || suffix == "svgz")
        return true;
    std::size_t at = h.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < h.size() && std::isspace(static_cast<unsigned char>(h[at])))
        ++at;
    return h.compare(at, 4, "<svg") == 0 || h.compare(at, 5, "<?xml") == 0;
}

Format formatOf(const std::string& h, const std::string& path) {
    if (h.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(h.data()), 0, 8) == 0)
        return Format::Png;
    if (h.size() >= 3 && h.compare(0, 3, "\xFF\xD8\xFF") == 0)
        return Format::Jpeg;
    if (h.size() >= 12 && h.compare(0, 4, "RIFF") == 0 && h.compare(8, 4, "WEBP") == 0)
        return Format::Webp;
    // Classic TIFF (42) and BigTIFF (43), either byte order.
    for (const char* tiff : {"II*\0", "MM\0*", "II+\0", "MM\0+"})
        if (h.size() >= 4 && h.compare(0, 4, std::string(tiff, 4)) == 0)
            return Format::Tiff;
    if (isSvg(h, path))
        return Format::Svg;
    return Format::Other;
}

} // namespace

ssize_t PictureInput::read(void* to, std::size_t n) {
    if (fd < 0) {
        n = std::min(n, bytes->size() - at);
        std::memcpy(to, bytes->data() + at, n);
        at += n;
        return ssize_t(n);
    }
    for (;;) {
        ssize_t got = ::read(fd, to, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

PictureRead pictureFailure(std::string reason) {
    PictureRead r;
    r.error = std::move(reason);
    return r;
}

bool overPixelLimit(std::uint64_t width, std::uint64_t height) { return width * height > kMaxPixels; }

PictureRead tooLargeToConvert(std::uint64_t width, std::uint64_t height) {
    return pictureFailure("too large to convert (" + std::to_string(width) + " x " + std::to_string(height) +
                          ", over 2^30 pixels)");
}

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
        PictureInput input{file.fd, &bytes};
        switch (formatOf(head(file.fd, bytes), path)) {
        case Format::Png:
            return readPng(input, iconWidth, iconHeight, fit);
        case Format::Jpeg:
            return readJpeg(input, iconWidth, iconHeight, fit);
        case Format::Svg:
            return readSvg(input, iconWidth, iconHeight, fit);
        case Format::Webp:
            return readWebp(input, iconWidth, iconHeight, fit);
        case Format::Tiff:
            return readTiff(input, iconWidth, iconHeight, fit);
        case Format::Other:
            break;
        }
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
