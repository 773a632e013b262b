// POSIX folder listing: readdir, whose entries carry their type on the
// usual file systems; a link or an entry without its type costs a status.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "host/common/FolderListing.h"

namespace hostcommon {

namespace {

using Kind = FolderEntry::Kind;

// The kind of path from its status: a link is followed to a file, but a
// folder counts only when the entry itself is one.
Kind KindOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return Kind::Other;
  if (S_ISDIR(status.st_mode)) return Kind::Folder;
  if (S_ISREG(status.st_mode)) return Kind::File;
  if (!S_ISLNK(status.st_mode) || ::stat(path.c_str(), &status) != 0) return Kind::Other;
  return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

bool ListFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    error = ErrorText(errno);
    return false;
  }
  std::string path = folder;  // of an entry that needs a status
  if (!path.empty() && path.back() != '/') path += '/';
  const size_t base = path.size();
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        error = ErrorText(errno);
        ok = false;
      }
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' || name[0] == '\0') continue;
    Kind kind = Kind::Other;
    switch (entry->d_type) {
      case DT_REG: kind = Kind::File; break;
      case DT_DIR: kind = Kind::Folder; break;
      case DT_LNK:
      case DT_UNKNOWN:
        path.resize(base);
        path += name;
        kind = KindOf(path);
        break;
      default: break;
    }
    entries.push_back(FolderEntry{name, kind});
  }
  ::closedir(dir);
  return ok;
}

}  // namespace hostcommon
