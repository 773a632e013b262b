#pragma once
// System error texts, file access lists, the shell's "open" action and file
// version resources.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

uint32_t LastErrorCode();
// The system's message for an error code as one line (OneLineText).
std::string SystemErrorText(uint32_t code);

// Gives the file an access list with one entry that allows mask to Everyone.
// True when the system accepted it; POSIX has no such lists and answers false.
bool SetFileAccess(const std::string& path, uint32_t mask);

// Asks the shell to "open" program with parameters in a normally shown
// window. The result of the shell is not examined.
void ShellOpenProgram(const std::string& program, const std::string& parameters);

// The 13 words of the fixed file information block of a file's version
// resource; false when the file has none (always on POSIX).
bool ReadFixedFileInfo(const std::string& path, std::vector<uint32_t>& words);
// The same, and the number of language and code page pairs in the
// resource's translation table (0 when it has none).
bool ReadVersionResource(const std::string& path, std::vector<uint32_t>& words, uint32_t& translationCount);

}  // namespace platform
