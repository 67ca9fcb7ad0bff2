/*
 * Reads the configuration store file with Win32 calls and turns failures into errno values, so
 * callers handle both systems alike. It also builds the master store path under the ProgramData
 * folder.
 */
#include "StoreFile.hpp"

#include <windows.h>

#include <cerrno>

namespace {

// Maps the Win32 codes callers tell apart to errno values, and anything else to EIO. The not-found
// codes become ENOENT, which loadStore takes as a missing master store.
int errnoOf(DWORD e) {
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

}  // namespace

bool readStoreFile(const std::string &location, std::int64_t maxSize, std::string &text, int &error, bool &tooLarge) {
    tooLarge = false;
    error = 0;
    const DWORD attributes = GetFileAttributesA(location.c_str());
    // Directories are refused before opening, with EISDIR as on POSIX. If the attributes cannot be
    // read, CreateFileA reports the error instead.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = EISDIR;
        return false;
    }
    HANDLE file = CreateFileA(location.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = errnoOf(GetLastError());
        return false;
    }
    bool ok = true;
    // Only disk files are read. Pipes and character devices give EINVAL, like the POSIX refusal of
    // non-regular files.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        ok = false;
        error = EINVAL;
    }
    LARGE_INTEGER size{};
    if (ok && !GetFileSizeEx(file, &size)) {
        ok = false;
        error = errnoOf(GetLastError());
    }
    if (ok && size.QuadPart > maxSize) {
        ok = false;
        tooLarge = true;
    }
    if (ok) {
        text.clear();
        char chunk[8192];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
                ok = false;
                error = errnoOf(GetLastError());
                break;
            }
            if (n == 0) break;
            text.append(chunk, n);
            // The count is checked again while reading, because the file may grow after
            // GetFileSizeEx.
            if (text.size() > static_cast<std::size_t>(maxSize)) {
                ok = false;
                tooLarge = true;
                break;
            }
        }
    }
    CloseHandle(file);
    return ok;
}

std::string masterStoreLocation() {
    char folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("ProgramData", folder, sizeof folder);
    // On success n counts characters without the terminator. An n at or above the buffer size
    // means the value did not fit, and 0 means it is unset; both fall back to C:\ProgramData.
    const std::string base = (n > 0 && n < sizeof folder) ? std::string(folder, n) : std::string("C:\\ProgramData");
    return base + "\\Varnel\\IviConfigurationStore.xml";
}
