// Windows folder listing: the standard library's, which asks the system
// for each entry's attributes as it lists them.
#include <filesystem>
#include <system_error>

#include "host/common/FolderListing.h"

namespace hostcommon {

bool ListFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code statError;
    FolderEntry::Kind kind = FolderEntry::Kind::Other;
    if (it->is_directory(statError) && !it->is_symlink(statError))
      kind = FolderEntry::Kind::Folder;
    else if (it->is_regular_file(statError))
      kind = FolderEntry::Kind::File;
    entries.push_back(FolderEntry{std::move(name), kind});
  }
  if (ec) error = ec.message();
  return !ec;
}

}  // namespace hostcommon
