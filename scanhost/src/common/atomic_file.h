// Files written whole or not at all, and the error of a write that failed.
#pragma once

#include <stdexcept>
#include <string>

namespace scanhost {

// "writing WHERE: REASON", REASON being strerror(error).
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string &where, int error);
    const std::string &where() const { return where_; }
    int error() const { return error_; }

private:
    std::string where_;
    int error_;
};

// Puts `bytes` at `path`. A regular file (a symlink's target too) is
// replaced whole: the bytes go to a temporary beside it, synced and renamed
// over it, so that a failure leaves the old file as it was and no
// temporary; the new file keeps the old one's permissions. Anything else
// that exists there (a device, a pipe) is written in place. Throws
// WriteError naming `path`.
void write_file_atomically(const std::string &path, const std::string &bytes);

}  // namespace scanhost
