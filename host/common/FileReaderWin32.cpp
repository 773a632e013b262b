// Windows file reading.
#include <windows.h>

#include "host/common/FileReader.h"
#include "host/common/SystemErrorWin32.h"

namespace hostcommon {

namespace {

// The system's text of the last error, or its number.
std::string LastErrorText() {
  const DWORD code = GetLastError();
  const std::string text = SystemErrorText(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool FileReader::Open(const std::string& path, std::string& error) {
  Close();
  // No FILE_FLAG_SEQUENTIAL_SCAN: the file is read in one piece anyway, and
  // Wine turns the hint into one more system call.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return false;
  }
  LARGE_INTEGER size{};
  size_ = GetFileSizeEx(file, &size) && size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

int64_t FileReader::Read(char* buffer, size_t n, std::string& error) {
  const DWORD ask = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), buffer, ask, &got, nullptr)) {
    error = LastErrorText();
    return -1;
  }
  return got;
}

void FileReader::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(handle_));
  handle_ = -1;
  size_ = 0;
}

}  // namespace hostcommon
