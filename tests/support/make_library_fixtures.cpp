// Writes the test libraries' sources: the NE library icons.icl (and icons.exe, aligned to 512 bytes)
// and, for the resource compiler that builds the PE ones, each group as an .ico file and icons.rc;
// small.icl and small.rc the same for a few groups.
#include "library_fixtures.h"

#include <cstdio>
#include <fstream>

namespace {

void write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_library_fixtures SAMPLES OUT\n");
        return 2;
    }
    const std::string out = argv[2];
    std::vector<FixtureGroup> groups;
    std::string rc;
    for (const SampleGroup& sample : sampleLibraryGroups(argv[1])) {
        const FixtureGroup& g = sample.group;
        groups.push_back(g);
        std::string name = g.name.empty() ? std::to_string(g.id) : g.name;
        write(out + "/" + name + ".ico", makeIconFile(g.images));
        rc += name + " ICON \"" + name + ".ico\"\n";
    }
    write(out + "/icons.icl", makeNeLibrary(groups, 4));
    // Small ones, under the fuzzers' 4 KiB inputs: a named 2-colour group, a numbered one of two images.
    std::vector<FixtureGroup> small = {{"ARROW", 0, groups[3].images}, {"", 2, groups[2].images}};
    write(out + "/small.icl", makeNeLibrary(small, 4));
    std::ofstream(out + "/small.rc") << "ARROW ICON \"7.ico\"\n2 ICON \"SMILEY.ico\"\n";
    write(out + "/icons.exe", makeNeLibrary(groups, 9));
    std::ofstream(out + "/icons.rc") << rc;
    return 0;
}
