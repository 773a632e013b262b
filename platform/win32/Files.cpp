// Win32 file access. The system itself compares file names without regard
// to letter case; ResolveFileName only fetches the spelling on disk.
#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileProbes.h"
#include "platform/SystemInfo.h"
#include "platform/TempFileNames.h"
#include "platform/win32/SystemTimeValue.h"

namespace platform {

const char kPathSeparator = '\\';

namespace {

// Index of the first character after the last separator or drive colon: 5 for "C:\a\b.txt", 2 for
// "C:b.txt", 0 for a bare name. A path ending in a separator gives its length, an empty name.
size_t NameStart(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? 0 : sep + 1;
}

bool HasWildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, DWORD code) {
  throw std::runtime_error(std::string(what) + " \"" + path + "\": " + SystemErrorText(code));
}

bool WriteAll(HANDLE file, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // Pieces of at most 1 MiB keep the size within a DWORD; 2.5 MiB takes at least three calls.
    // done advances by what was really written, so a short write is continued.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, data.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// Whether a process of that id has ended or never ran.
bool ProcessGone(uint64_t processId) {
  // An id that cannot belong to a process counts as not gone, which leaves its file alone.
  if (processId == 0 || processId > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  // ERROR_INVALID_PARAMETER is how OpenProcess reports an id that no process has. Other errors,
  // such as denied access, do not show that the process ended, so they read as still running.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  // A process handle becomes signalled when the process ends; the timeout of 0 only looks and does
  // not wait.
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Removes the temporary files of earlier writes of path whose writers no
// longer run (killed while they wrote). Errors are ignored: a file left
// behind is only clutter.
void RemoveStaleTempFiles(const std::string& path) {
  // The search returns bare names, so the folder, with its separator, is kept to build full paths
  // for deletion.
  const std::string folder = path.substr(0, NameStart(path));
  const std::string name = path.substr(NameStart(path));
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + ".tmp*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  // Names are collected first and deleted after the search is closed, so the folder does not
  // change under the enumeration.
  std::vector<std::string> stale;
  do {
    uint64_t owner = 0;
    // This process's own files are left out: another thread may be in the middle of writing one.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && TempFileOwner(found.cFileName, name, owner) &&
        owner != GetCurrentProcessId() && ProcessGone(owner))
      stale.push_back(folder + found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  for (const std::string& file : stale) DeleteFileA(file.c_str());
}

}  // namespace

std::string ResolveFileName(const std::string& path) {
  // FindFirstFile would expand a wildcard and put the first matching name in its place.
  if (path.empty() || HasWildcard(path)) return path;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return path;
  FindClose(h);
  return path.substr(0, NameStart(path)) + found.cFileName;
}

bool FileExists(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Gives -1 for a missing path or a folder, so that an empty file's 0 stays distinct.
int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
  // The high half is widened before the shift, and the low half is unsigned, so sizes past 4 GiB
  // come out right: high 1 and low 5 give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool RemoveFile(const std::string& path) {
  const FileChangeNote note;
  return DeleteFileA(path.c_str()) != 0;
}

// The time is converted to local time; 0 stands for a missing file or a failed conversion.
double FileLastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(path, data)) return 0;
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
  return EncodeSystemTime(st);
}

// Returns bare names without the folder, in the order the system lists them, and leaves out
// subfolders. No match gives an empty list.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  std::string searchPattern = folder;
  // An empty folder and a bare "C:" get no separator: adding one would turn the current folder
  // into the root of the drive.
  if (!searchPattern.empty() && searchPattern.back() != '\\' && searchPattern.back() != '/' &&
      searchPattern.back() != ':')
    searchPattern += '\\';
  searchPattern += pattern;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(searchPattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return names;
}

namespace {

// A file's identity: size, creation, last write and status change times
// (a file put in place of another by a rename has other creation and change
// times). The same fields come from an open handle (what was read) and from
// the path alone (a probe that opens nothing: under Wine an open is a
// round trip to its server, a query by name is not).
void IdentityOfTimes(const LARGE_INTEGER& creation, const LARGE_INTEGER& write, const LARGE_INTEGER& change,
                     const LARGE_INTEGER& size, FileIdentity& identity) {
  // The creation time stands in for a file number. Both ways of asking fill the fields here, so
  // their identities can be compared.
  identity.device = 0;
  identity.file = static_cast<uint64_t>(creation.QuadPart);
  identity.size = size.QuadPart;
  identity.writeTime = write.QuadPart;
  identity.changeTime = change.QuadPart;
}

// Leaves identity untouched when it returns false, which it also does for a folder.
bool IdentityOf(HANDLE file, FileIdentity& identity) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) || standard.Directory)
    return false;
  IdentityOfTimes(basic.CreationTime, basic.LastWriteTime, basic.ChangeTime, standard.EndOfFile, identity);
  return true;
}

// NtQueryFullAttributesFile and what it needs, from ntdll (no import
// library declares them).
struct NtName {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
// ntdll reads these structures by address, so the order and width of their fields must stay as
// they are.
struct NtObjectAttributes {
  ULONG Length;
  HANDLE RootDirectory;
  NtName* ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
struct NtNetworkOpenInformation {
  LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, AllocationSize, EndOfFile;
  ULONG FileAttributes;
};
constexpr ULONG kObjectCaseInsensitive = 0x40;

struct NtFileQueries {
  LONG(WINAPI* queryFullAttributes)(NtObjectAttributes*, NtNetworkOpenInformation*) = nullptr;
  BOOLEAN(WINAPI* dosPathToNtPath)(PCWSTR, NtName*, PWSTR*, void*) = nullptr;
  void(WINAPI* freeName)(NtName*) = nullptr;
  // All three are needed together: a converted name has to be freed again, so a partial set is of
  // no use.
  bool Usable() const { return queryFullAttributes && dosPathToNtPath && freeName; }
};

const NtFileQueries& FileQueries() {
  static const NtFileQueries queries = [] {
    NtFileQueries q;
    // ntdll is loaded in every Windows process, so its handle is taken without loading it. If a
    // function is absent its pointer stays null and Usable() turns false.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return q;
    q.queryFullAttributes = reinterpret_cast<decltype(q.queryFullAttributes)>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryFullAttributesFile")));
    q.dosPathToNtPath = reinterpret_cast<decltype(q.dosPathToNtPath)>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")));
    q.freeName =
        reinterpret_cast<decltype(q.freeName)>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlFreeUnicodeString")));
    return q;
  }();
  return queries;
}

enum class ByName { Found, Missing, Unknown };

// The identity of the file at path without opening it; Unknown when the
// system cannot tell this way (the caller then opens the file).
ByName IdentityByName(const std::string& path, FileIdentity& identity) {
  const NtFileQueries& q = FileQueries();
  if (!q.Usable() || path.empty()) return ByName::Unknown;
  // The length of -1 makes the count include the terminating zero: "C:\a" gives 5. So 0 can only
  // mean failure.
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return ByName::Unknown;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length) != length) return ByName::Unknown;
  NtName name{};
  if (!q.dosPathToNtPath(wide.c_str(), &name, nullptr, nullptr)) return ByName::Unknown;
  NtObjectAttributes attributes{sizeof(NtObjectAttributes), nullptr, &name, kObjectCaseInsensitive, nullptr, nullptr};
  NtNetworkOpenInformation info{};
  const LONG status = q.queryFullAttributes(&attributes, &info);
  // The conversion allocated the name's buffer. It is freed before the status is looked at, so
  // that no return below leaks it.
  q.freeName(&name);
  // Not found as a file or as a path (STATUS_OBJECT_NAME_NOT_FOUND,
  // STATUS_OBJECT_PATH_NOT_FOUND); other failures (access, sharing) go the
  // way of an open.
  if (status == static_cast<LONG>(0xC0000034) || status == static_cast<LONG>(0xC000003A)) return ByName::Missing;
  // Negative status values are failures.
  if (status < 0) return ByName::Unknown;
  // A folder counts as missing, because StatFile answers for files only.
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ByName::Missing;
  IdentityOfTimes(info.CreationTime, info.LastWriteTime, info.ChangeTime, info.EndOfFile, identity);
  return ByName::Found;
}

}  // namespace

// Asks the remembered probes first, then the system by name, and opens the file only if that gives
// no answer. Absence is remembered as well as presence. identity is written only when the result
// is true.
bool StatFile(const std::string& path, FileIdentity& identity) {
  FileProbeScope::Probe probe;
  uint64_t generation = 0;
  if (RecallProbe(path, probe, generation)) {
    if (!probe.exists) return false;
    identity = probe.identity;
    return true;
  }
  switch (IdentityByName(path, probe.identity)) {
    case ByName::Found: probe.exists = true; break;
    case ByName::Missing: break;
    case ByName::Unknown: {
      // No access rights are asked: reading the attributes needs none.
      HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        probe.exists = IdentityOf(file, probe.identity);
        CloseHandle(file);
      }
      break;
    }
  }
  // The generation is the one RecallProbe gave before the file was looked at; it is handed back
  // unchanged with the result.
  RememberProbe(path, generation, probe);
  if (!probe.exists) return false;
  identity = probe.identity;
  return true;
}

// Counts 100-nanosecond steps in UTC, the same scale as the identity's write and change times, so
// the values can be compared directly.
int64_t FileClockNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

int64_t FileClockTicksPerSecond() { return 10000000; }

bool ReadWholeFile(const std::string& path, std::string& content, FileIdentity& identity) {
  // Sharing all three ways lets others write, rename or delete the file while it is being read.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      CloseHandle(file);
      return false;
    }
    // A successful read of no bytes marks the end of the file.
    if (n == 0) break;
    data.append(buffer, n);
  }
  // The identity of what was read: a change during the read shows in it.
  const bool ok = IdentityOf(file, identity);
  CloseHandle(file);
  if (!ok) return false;
  // Handed over only after everything succeeded, so a failed read leaves the caller's content as
  // it was.
  content.swap(data);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  FileIdentity identity;
  return ReadWholeFile(path, content, identity);
}

// Writes the content to a temporary file, flushes it and moves it over path. Until the move the
// old file is untouched, so a failure before it costs nothing but the temporary file. Throws on
// any failure it detects.
void WriteFileAtomic(const std::string& path, const std::string& content) {
  const FileChangeNote note;
  // A read-only file is not replaced, though the folder would let the move
  // through: the write fails as writing into the file itself would.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    ThrowFileError("Cannot write file", path, ERROR_ACCESS_DENIED);
  RemoveStaleTempFiles(path);
  // Shared by all threads, so concurrent writes in one process ask for names with different
  // numbers.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  // CREATE_NEW refuses a name that exists, and the next round tries the next number. Other errors,
  // such as a missing folder, would only repeat, so they end the loop at once.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = TempFileName(path, GetCurrentProcessId(), counter++);
    file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) ThrowFileError("Cannot create a temporary file for", path, error);
  error = 0;
  // Flushed before the move, or a crash could leave the new name in place with data that never
  // reached the disk.
  if (!WriteAll(file, content) || !FlushFileBuffers(file)) error = GetLastError();
  // Closed before the move, since the file was opened without sharing and the open handle would
  // block the rename. An earlier error is kept in preference to one from closing.
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0 && !MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error != 0) {
    // error already holds the code, so this call may overwrite the system's last error without
    // harm to the message.
    DeleteFileA(temp.c_str());
    ThrowFileError("Cannot write file", path, error);
  }
}

FileLock::FileLock(const std::string& path, int waitMs) {
  HANDLE file = INVALID_HANDLE_VALUE;
  {
    const FileChangeNote note;  // the lock file may be new
    file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open lock file", path, GetLastError());
  // A lock of the file's first byte belongs to the handle: two objects of
  // one process exclude each other as two processes do.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMs < 0 ? 0 : waitMs);
  for (;;) {
    OVERLAPPED at{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) || GetTickCount64() >= deadline) {
      CloseHandle(file);
      ThrowFileError("Cannot lock file", path, error == ERROR_LOCK_VIOLATION ? ERROR_TIMEOUT : error);
    }
    Sleep(2);
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  NoteFilesChanged();
}

FileLock::~FileLock() {
  // Closing the handle lets go of its lock.
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void AppendToFile(const std::string& path, const std::string& text) {
  AppendFile file;
  file.Open(path);
  file.Append(text);
  // Closed explicitly because Close reports a failure, while the destructor ignores it. If Append
  // throws, the destructor does the closing.
  file.Close();
}

AppendFile::~AppendFile() {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void AppendFile::Open(const std::string& path) {
  const FileChangeNote note;
  if (IsOpen()) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Reset before the new open: if that throws, the object must not keep a handle that is already
    // closed.
    handle_ = -1;
  }
  path_ = path;
  // FILE_APPEND_DATA alone: every write goes to the end, also after another
  // writer's.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path, GetLastError());
  handle_ = reinterpret_cast<intptr_t>(file);
}

void AppendFile::Append(const std::string& text) {
  const FileChangeNote note;
  if (!IsOpen()) ThrowFileError("Cannot write file", path_, ERROR_INVALID_HANDLE);
  // A failure can leave the first part of the text in the file; nothing is taken back.
  if (!WriteAll(reinterpret_cast<HANDLE>(handle_), text)) ThrowFileError("Cannot write file", path_, GetLastError());
}

void AppendFile::Close() {
  if (!IsOpen()) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // Cleared before closing, so that even when this throws the object is closed and the destructor
  // does not close the handle a second time.
  handle_ = -1;
  if (!CloseHandle(file)) ThrowFileError("Cannot write file", path_, GetLastError());
}

}  // namespace platform
