// How WinExec splits a command line into a program and its arguments, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace kernel {

// Words separated by blanks. A double quote opens a group in which blanks are kept, up to the
// next lone double quote; inside a group a doubled quote stands for one. Backslashes are plain
// characters, since DOS paths are made of them. A group may be empty ("") and still a word.
std::vector<std::string> splitCommandLine(const char* line);

} // namespace kernel
