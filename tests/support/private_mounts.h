// File systems a test makes for itself (a small tmpfs, a read-only bind mount, an ext4 on a loop
// device) in a mount namespace of the test process: nothing mounted reaches the rest of the
// machine, and whatever a test wrote on them goes with them.
#pragma once

#include <cstddef>
#include <string>

namespace mounts {

// A mount namespace of this process's own, its temporary folder's mount private in it, made once;
// empty when there is one, else why not (not root; a chroot whose temporary folder is on no mount
// of its own). Only the calling thread enters it, with the threads and processes it starts later
// (threads already running stay outside): call it from the main thread, whose namespace
// /proc/self shows.
std::string refused();

// A file system mounted on a fresh folder of the temporary folder, taken down with the object,
// and the folder with it.
class OwnMount {
public:
    OwnMount(const OwnMount&) = delete;
    OwnMount& operator=(const OwnMount&) = delete;
    const std::string& path() const { return where; }
    const std::string& refusal() const { return why; } // empty when mounted

protected:
    // `what` names the folder; `why` is set when there is no namespace or no folder.
    explicit OwnMount(const char* what);
    ~OwnMount();
    std::string where, why;
};

// A tmpfs of `bytes` (rounded up to pages by the kernel).
class SmallTmpfs : public OwnMount {
public:
    explicit SmallTmpfs(std::size_t bytes);

    // Fills what is free with a file of its own, so the next write finds the disk full.
    bool fill();
    void unfill();
};

// `folder` seen read-only (a bind mount remounted read-only).
class ReadOnlyView : public OwnMount {
public:
    explicit ReadOnlyView(const std::string& folder);
};

// An ext4 of `bytes` with room for `files` entries, made by mkfs.ext4 on an image file and
// mounted through a loop device. The image is unlinked once mounted: the loop device frees
// itself, and the image's space, when the mount goes, even if the test dies.
class Ext4Disk : public OwnMount {
public:
    Ext4Disk(std::size_t bytes, unsigned files);
};

} // namespace mounts
