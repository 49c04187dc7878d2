// Planning the converter's jobs.
#include "convert_plan.h"

#include "ascii_case.h"
#include "library_icons.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace convert {

namespace {

// What a path names once links are followed, for telling whether two paths are one file.
struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    std::size_t operator()(const FileKey& k) const { return std::hash<ino_t>()(k.inode) * 31 + std::hash<dev_t>()(k.device); }
};

std::string foldedName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), host::asciiLower);
    return name;
}

// The names in `folder`, case folded, so that a name in none of them needs no stat of its own
// (a folder that folds case finds "A.ICO" for "a.ico"); nullopt when the folder cannot be listed.
std::optional<std::unordered_set<std::string>> namesIn(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::unordered_set<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.insert(foldedName(entry->d_name));
    ::closedir(dir);
    return names;
}

} // namespace

// A stat for each name that may be there and hashed look-ups, so that planning stays a small
// part of a large batch: into a new folder, none at all.
std::vector<Job> planJobs(const Options& o) {
    std::optional<std::unordered_set<std::string>> there;
    if (!o.outDir.empty())
        there = namesIn(o.outDir);
    // A name of other bytes than ASCII may be folded by the folder's own rules.
    auto mayExist = [&](const std::string& name) {
        return !there || there->contains(foldedName(name)) ||
               std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    std::optional<std::unordered_set<FileKey, FileKeyHash>> inputs; // made when an icon is there already
    auto isInput = [&](const struct stat& icon) {
        if (!inputs) {
            inputs.emplace();
            struct stat st {};
            for (const std::string& in : o.inputs)
                if (in != "-" && ::stat(in.c_str(), &st) == 0)
                    inputs->insert({st.st_dev, st.st_ino});
        }
        return inputs->contains({icon.st_dev, icon.st_ino});
    };
    std::unordered_map<std::string, std::size_t> names; // each icon's name, and the job that writes it
    std::unordered_map<FileKey, std::size_t, FileKeyHash> existing; // each icon already there
    std::vector<Job> jobs(o.inputs.size());
    struct stat st {};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        job.input = o.inputs[i];
        const std::string name = o.output.empty() ? iconNameOf(job.input) : std::string();
        const std::string within = o.within.empty() ? std::string() : o.within[i];
        job.output = o.output.empty() ? (within.empty() ? fs::path(o.outDir) / name : fs::path(o.outDir) / within / name).string()
                                      : o.output;
        if (job.input != "-" && ::stat(job.input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            job.refused = "a folder (-r converts the pictures in it); skipped";
            continue;
        }
        if (job.output == "-" && !o.output.empty())
            continue;
        // The listing of the output folder tells only of names in it, not in its subfolders.
        if ((!o.output.empty() || !within.empty() || mayExist(name)) && ::stat(job.output.c_str(), &st) == 0) {
            job.absent = false;
            if (isInput(st)) {
                job.refused = "its icon " + job.output + " would replace an input; refused";
                continue;
            }
            if (!S_ISREG(st.st_mode)) {
                job.refused = "cannot write " + job.output + " (" + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file") + ")";
                continue;
            }
            auto [at, fresh] = existing.emplace(FileKey{st.st_dev, st.st_ino}, i);
            if (!fresh) {
                job.refused = "its icon " + job.output + " is the icon of " + jobs[at->second].input + " already; refused";
                continue;
            }
        }
        auto [at, fresh] = names.emplace(job.output, i);
        if (!fresh)
            job.refused = "its icon " + job.output + " is the icon of " + jobs[at->second].input + " already; refused";
    }
    return jobs;
}

} // namespace convert
