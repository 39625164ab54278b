/*
 * Replaces a regular file by building the new content in a temporary in the same directory and
 * renaming it over the target, so whoever opens the path gets the old bytes or the new ones.
 * write_file_atomically picks the route: what exists but is not regular is written in place, the
 * rest goes through create_temporary and write_and_close before the rename. The helpers report
 * failure through errno values, and write_file_atomically turns them into WriteError with the
 * caller's path, not the temporary's.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace scanhost {

WriteError::WriteError(const std::string &where, int error)
    : std::runtime_error("writing " + where + ": " + std::strerror(error)), where_(where), error_(error) {}

namespace {

// Writes all of `bytes` and closes `fd`; 0, or the errno of what failed.
int write_and_close(int fd, const std::string &bytes, bool sync) {
    int error = 0;
    for (size_t done = 0; done < bytes.size() && !error;) {
        // write may take fewer bytes than asked: if the first call takes 4 of 10, the next starts
        // at offset 4 with 6 left. After EINTR the same call is repeated.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n == 0 || errno != EINTR)
            error = n == 0 ? EIO : errno;
    }
    if (!error && sync && fdatasync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    return error;
}

// The file a path names, through symlinks; the path itself when it names none.
std::string real_path(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

// A new file beside `target`, made with the default permissions.
int create_temporary(const std::string &target, std::string &name) {
    static std::atomic<unsigned> serial{0};
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (;;) {
        name = dir + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // EEXIST only means that the name is taken, so the next serial is tried.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

}  // namespace

void write_file_atomically(const std::string &path, const std::string &bytes) {
    struct stat old {};
    const bool exists = stat(path.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) throw WriteError(path, errno);
        if (int error = write_and_close(fd, bytes, false)) throw WriteError(path, error);
        return;
    }
    // rename replaces a symlink itself, not what it points to, so the link is resolved first.
    const std::string target = exists ? real_path(path) : path;
    std::string temporary;
    int fd = create_temporary(target, temporary);
    if (fd < 0) throw WriteError(path, errno);
    // The umask may have cleared bits at creation; fchmod ignores it, so an old 0664 comes back as
    // 0664.
    int error = exists && fchmod(fd, old.st_mode & 07777) != 0 ? errno : 0;
    if (error)
        close(fd);
    else
        error = write_and_close(fd, bytes, true);
    if (!error && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        unlink(temporary.c_str());
        throw WriteError(path, error);
    }
}

}  // namespace scanhost
