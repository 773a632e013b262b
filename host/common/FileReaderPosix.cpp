// POSIX file reading (native builds).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/common/FileReader.h"

namespace hostcommon {

bool FileReader::Open(const std::string& path, std::string& error) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat status {};
  // Anything but a regular file, or a failed fstat, counts as size 0; ReadToEnd then asks for one
  // byte first and grows from there.
  size_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
              ? static_cast<uint64_t>(status.st_size)
              : 0;
  handle_ = fd;
  return true;
}

int64_t FileReader::Read(char* buffer, size_t n, std::string& error) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
    if (got >= 0) return got;
    // A signal that came before any byte was read is no failure: ask again.
    if (errno == EINTR) continue;
    error = std::strerror(errno);
    return -1;
  }
}

void FileReader::Close() {
  // Descriptor 0 is valid, so only negative means closed; the reset below keeps a repeated Close
  // from closing a reused number.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  size_ = 0;
}

}  // namespace hostcommon
