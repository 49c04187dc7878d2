// Icon files built byte by byte for tests, and temporary files named by DOS paths.
#pragma once

#include "icon_format.h"

#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

// A single-image icon: ICONDIR, entry, BITMAPINFOHEADER, palette (2 or 16 entries), XOR bits of
// `pixels` (pixel values, top row first; for 2 colours 0 or 1) and an all-zero AND mask.
Bytes makeIcon(int colours, int width, int height, const std::vector<int>& pixels);

// Pixel values for a fixture, top row first: the sixteen table indices in turn, each held for
// `run` pixels, starting at index `seed`.
std::vector<int> iconPattern(int width, int height, int seed, int run = 1);
// Pixel values of one colour value, width x height.
std::vector<int> solid(int width, int height, int value);

// Puts little-endian values into a fixture.
void putWord(Bytes& bytes, std::size_t at, WORD value);
void putDword(Bytes& bytes, std::size_t at, DWORD value);

// Writes `bytes` as the whole file at `path`.
void writeFile(const std::string& path, const Bytes& bytes);

// Where a test makes a folder that TMPDIR must not decide: the Current Path label shows a long
// path shortened with "...", a Unix socket's path holds 107 bytes at most, and a TMPDIR of mode
// 0700 keeps another user out. /tmp is on every Linux system (X11 keeps its own sockets there).
inline const std::filesystem::path kShortTempRoot = "/tmp";

// A fresh folder under `under` (by default the system's temp folder), removed by the destructor.
struct TempFolder {
    std::string host; // "$TMPDIR/glyphwell-XXXXXX"
    explicit TempFolder(const std::filesystem::path& under = std::filesystem::temp_directory_path());
    ~TempFolder();
    std::string write(const std::string& name, const Bytes& bytes) const; // returns the host path
    Bytes read(const std::string& name) const;
    std::string dos(const std::string& name) const; // "C:\tmp\glyphwell-XXXXXX\name"
};

std::string dosPathOf(const std::string& hostPath);
