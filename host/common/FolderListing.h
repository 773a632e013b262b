#pragma once
// The entries of one folder as the system lists them, told apart by their
// type with no status call for an entry whose type the listing gives (a
// folder of thousands of messages costs its few listing calls).
#include <string>
#include <vector>

namespace hostcommon {

struct FolderEntry {
  // File: a file, or a link to one. Folder: a folder itself (a link to a
  // folder is Other, as are devices, pipes and dangling links).
  enum class Kind { File, Folder, Other };
  std::string name;
  Kind kind = Kind::Other;
};

// Appends the entries of folder, but those whose names start with "." (".",
// ".." and hidden ones), in the system's order. False with the system's
// error text when the folder cannot be opened or read to its end.
bool ListFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries, std::string& error);

}  // namespace hostcommon
