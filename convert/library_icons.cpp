// Libraries as inputs of the converter, and the rendition the DOS layer asks for: a group's image
// read by the picture reader from a file of its own bytes, converted as any picture is.
#include "library_icons.h"

#include "dos_libraries.h"
#include "host_files.h"
#include "icon_library.h"

#include <algorithm>
#include <filesystem>

#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// "LIBRARY:GROUP" as the host path of the entry, when LIBRARY is a library; else empty.
std::string entryPathOf(const std::string& input) {
    std::size_t colon = input.rfind(':');
    if (colon == std::string::npos || colon == 0 || !dos::isLibraryFile(input.substr(0, colon)))
        return {};
    std::string group = input.substr(colon + 1);
    if (group.find('.') == std::string::npos)
        group += ".ICO"; // "moricons.dll:HOUSE" as the list shows it, "HOUSE.ICO"
    return fs::absolute(input.substr(0, colon)).string() + "/" + group;
}

// The picture reader reads named files: these bytes get a name of their own, unlinked from the start.
// A PNG image goes without its icon file's header, so that what is said of it is the PNG's own (its
// size, not the 256 x 256 of the group's entry).
PictureRead readPictureBytes(std::span<const std::uint8_t> iconFile, int iconWidth, int iconHeight, bool fit) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    std::span<const std::uint8_t> bytes = iconFile;
    if (iconFile.size() > 22 + sizeof kPng && std::equal(kPng, kPng + sizeof kPng, iconFile.begin() + 22))
        bytes = iconFile.subspan(22);
    PictureRead read;
    int fd = ::memfd_create("glyphwell-library-image", MFD_CLOEXEC);
    if (fd < 0 || host::writeFully(fd, bytes.data(), bytes.size()) != bytes.size()) {
        if (fd >= 0)
            ::close(fd);
        read.error = "cannot hold the group's image";
        return read;
    }
    read = readPicture("/proc/self/fd/" + std::to_string(fd), iconWidth, iconHeight, fit);
    ::close(fd);
    return read;
}

std::vector<std::uint8_t> renderLibraryImage(std::span<const std::uint8_t> iconFile) {
    IconKind kind;
    kind.mask = true;
    PictureRead read = readPictureBytes(iconFile, 32, 32, false);
    if (!read.ok)
        return {};
    IconWorkspace workspace{}; // the program's own stays as it is
    std::vector<BYTE> icon = classicIconBytes(read.picture, kind, workspace);
    releaseWorkspace(workspace);
    return icon;
}

} // namespace

std::vector<std::string> expandLibraries(const std::vector<std::string>& inputs, std::vector<std::string>& within) {
    std::vector<std::string> out, outWithin;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        if (input == "-" || !exe::hasLibraryExtension(input) ||
            !dos::visitLibrary(input, [&](std::string_view group, bool) { out.push_back(input + ":" + std::string(group)); }))
            out.push_back(input);
        if (!within.empty())
            outWithin.resize(out.size(), within[i]);
    }
    within = std::move(outWithin);
    return out;
}

std::string iconNameOf(const std::string& input) {
    if (entryPathOf(input).empty())
        return fs::path(input).filename().replace_extension(".ico").string();
    std::size_t colon = input.rfind(':');
    std::string group = input.substr(colon + 1);
    const std::string library = fs::path(input.substr(0, colon)).stem().string() + "-", tail = ".ico";
    std::string stem = fs::path(group).stem().string();
    // As long as a file system holds, cut where a UTF-8 character starts.
    const std::size_t room = library.size() + tail.size() < 255 ? 255 - library.size() - tail.size() : 0;
    if (stem.size() > room) {
        std::size_t at = room;
        while (at > 0 && (static_cast<unsigned char>(stem[at]) & 0xC0) == 0x80)
            --at;
        stem.resize(at);
    }
    return library + stem + tail;
}

PictureRead readInputPicture(const std::string& input, int iconWidth, int iconHeight, bool fit) {
    std::string entry = entryPathOf(input);
    if (entry.empty())
        return readPicture(input, iconWidth, iconHeight, fit);
    // The nearest image that can be read; what the nearest one was refused for, when none can.
    PictureRead first;
    for (std::size_t rank = 0;; ++rank) {
        std::vector<std::uint8_t> image = dos::nearestImageOfLibraryEntry(entry, rank);
        if (image.empty())
            break;
        PictureRead read = readPictureBytes(image, iconWidth, iconHeight, fit);
        if (read.ok)
            return read;
        if (rank == 0)
            first = std::move(read);
    }
    if (first.error.empty())
        first.error = "no icon group " + input.substr(input.rfind(':') + 1) + " in the library";
    return first;
}

void installLibraryRendition() { dos::setIconRendition(renderLibraryImage); }
