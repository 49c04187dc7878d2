// Libraries as inputs of the converter, and the rendition the DOS layer asks for: a group's image
// read by the picture reader from a file of its own bytes, converted as any picture is.
#include "library_icons.h"

#include "dos_libraries.h"
#include "host_files.h"
#include "icon_library.h"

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
PictureRead readPictureBytes(const std::vector<std::uint8_t>& bytes, int iconWidth, int iconHeight, bool fit) {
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
    PictureRead read = readPictureBytes(std::vector<std::uint8_t>(iconFile.begin(), iconFile.end()), 32, 32, false);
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
    return fs::path(input.substr(0, colon)).stem().string() + "-" + fs::path(group).stem().string() + ".ico";
}

PictureRead readInputPicture(const std::string& input, int iconWidth, int iconHeight, bool fit) {
    std::string entry = entryPathOf(input);
    if (entry.empty())
        return readPicture(input, iconWidth, iconHeight, fit);
    std::vector<std::uint8_t> image = dos::nearestImageOfLibraryEntry(entry);
    if (image.empty()) {
        PictureRead read;
        read.error = "no icon group " + input.substr(input.rfind(':') + 1) + " in the library";
        return read;
    }
    return readPictureBytes(image, iconWidth, iconHeight, fit);
}

void installLibraryRendition() { dos::setIconRendition(renderLibraryImage); }
