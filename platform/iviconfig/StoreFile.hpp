// The store's file access on this system: one of StoreFilePosix.cpp and
// StoreFileWindows.cpp is compiled.
#pragma once

#include <cstdint>
#include <string>

// Reads a regular file whole, refusing anything else and files larger than
// maxSize (tooLarge). On failure error holds an errno value.
bool readStoreFile(const std::string &location, std::int64_t maxSize, std::string &text, int &error, bool &tooLarge);

// The master store's location: a fixed path on POSIX systems, our own folder
// under %ProgramData% on Windows (never the IVI Foundation's store, which is
// in another schema).
std::string masterStoreLocation();
