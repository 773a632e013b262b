/*
 * Wraps a handful of Win32 calls in standard C++ types: error codes and their text, a file's
 * access list, starting a program, and version resources. The functions keep no state between
 * calls. Failure comes back as false or as fallback text, and memory the system allocates is
 * released before returning.
 */
#include "platform/SystemInfo.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "platform/Ascii.h"
#include "platform/FileProbes.h"

namespace platform {

// The value is per thread and later API calls may overwrite it, so read it straight after the call
// that failed.
uint32_t LastErrorCode() { return GetLastError(); }

std::string SystemErrorText(uint32_t code) {
  char* buffer = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text;
  // With no system message for the code, the text stays empty and the numbered fallback below is
  // used, such as "System error 5" for code 5.
  if (n != 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) LocalFree(buffer);
  text = OneLineText(text);
  if (text.empty()) text = "System error " + std::to_string(code);
  return text;
}

bool SetFileAccess(const std::string& path, uint32_t mask) {
  const FileChangeNote note;  // the status change time moves
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return false;
  // The ACE struct already counts the SID's first DWORD, so it is subtracted: 8 + 12 - 4 + 12 = 28
  // bytes.
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(everyone);
  PACL acl = static_cast<PACL>(LocalAlloc(LPTR, aclSize));
  SECURITY_DESCRIPTOR descriptor;
  bool ok = acl != nullptr && InitializeAcl(acl, aclSize, ACL_REVISION) &&
            AddAccessAllowedAce(acl, ACL_REVISION, mask, everyone) &&
            InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
            SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
            SetSecurityDescriptorOwner(&descriptor, everyone, FALSE) &&
            SetSecurityDescriptorGroup(&descriptor, everyone, FALSE);
  // Only the access list is applied; the file keeps its owner and group.
  if (ok) ok = SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor) != 0;
  // The descriptor only points at the list and the SID, so both must live until SetFileSecurityA
  // has returned.
  if (acl != nullptr) LocalFree(acl);
  FreeSid(everyone);
  return ok;
}

void ShellOpenProgram(const std::string& program, const std::string& parameters) {
  ShellExecuteA(nullptr, "open", program.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                SW_SHOWNORMAL);
}

bool ReadVersionResource(const std::string& path, std::vector<uint32_t>& words, uint32_t& translationCount) {
  words.clear();
  translationCount = 0;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<char> buffer(size);
  if (!GetFileVersionInfoA(path.c_str(), handle, size, buffer.data())) return false;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(buffer.data(), "\\", &fixed, &length) || fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  // VS_FIXEDFILEINFO is 13 DWORDs (52 bytes); the length check above covers this copy.
  words.resize(13);
  std::memcpy(words.data(), fixed, 13 * sizeof(uint32_t));
  void* table = nullptr;
  UINT tableLength = 0;
  if (VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &table, &tableLength) && table != nullptr) {
    // Each entry is a language and code page pair of 4 bytes, so 8 bytes give 2. A missing table
    // leaves 0 and still succeeds.
    translationCount = tableLength / 4;
  }
  return true;
}

bool ReadFixedFileInfo(const std::string& path, std::vector<uint32_t>& words) {
  uint32_t translations = 0;
  return ReadVersionResource(path, words, translations);
}

}  // namespace platform
