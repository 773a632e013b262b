// Windows file reading.
#include <windows.h>

#include "host/common/FileReader.h"

namespace hostcommon {

namespace {

std::string SystemErrorText(DWORD code) {
  char text[512] = {0};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text - 1,
                 nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool FileReader::Open(const std::string& path, std::string& error) {
  Close();
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemErrorText(GetLastError());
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
    error = SystemErrorText(GetLastError());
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
