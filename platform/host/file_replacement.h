// The one way a file is rewritten: the new contents go into a file of their own beside it, synced,
// and take the old file's place by a single rename, so a reader, a crash or a full disk finds the
// old file or the new one, never a part of either, and no failure leaves a temp file behind.
#pragma once

#include <string>
#include <string_view>

#include <sys/stat.h>

namespace host {

class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement(); // abandons what was not committed

    // Starts new contents for the file that `path` names, through any symlinks the kernel would
    // follow (followLinks). Refused, with nothing made, when a link is not, that is not a regular file, is read-only, or could not be replaced at
    // the end (an append-only or immutable file or folder). The new file keeps the old one's mode
    // and, where allowed, its owner.
    bool begin(const std::string& path);
    // As begin(), for a file the caller found absent a moment ago, without looking again; one
    // made meanwhile is replaced (itself, not what a symlink there names).
    bool beginNew(const std::string& path);

    // Where the new contents are written, read and sought; -1 before begin() or after the end.
    int fd() const { return file; }

    // The folder the file is in, symlinks followed: what syncFolder needs after commit(false).
    std::string folder() const;

    // Puts the new contents in place and syncs the folder. False when that failed: the old file,
    // or no file, stays, and nothing is left beside it.
    bool commit();

    // For a batch of files, whose syncs are best made in a row: sync() makes the contents
    // durable, commit(false) then puts them in place without syncing, and the caller syncs each
    // folder once (syncFolder) after all of them.
    bool sync();
    bool commit(bool syncNow);

    // Drops the new contents; the old file stays as it was.
    void abandon();

private:
    // Makes the new file, in the mode of `old`, the file replaced (nullptr: none).
    bool start(const struct stat* old);
    // Where the file system offers unnamed files, the new file has no name until it is complete,
    // so a program killed while writing leaves nothing; the named fallback is created at once.
    bool nameUnnamedFile();

    int file = -1;
    bool unnamed = false;
    bool targetExisted = false;
    std::string target; // the file replaced, symlinks followed
    std::string temp;   // the new file's name while it has one beside the target
};

// Makes the names made or changed in `folder` survive a crash.
void syncFolder(const std::string& folder);

// All of `contents` as the file's new contents, through a FileReplacement.
bool replaceFile(const std::string& path, std::string_view contents);

} // namespace host
