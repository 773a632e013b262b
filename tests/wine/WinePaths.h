#pragma once
// Helpers of the Wine tests: the build's Unix paths as DOS paths, and a
// program run with its output in a file.
#include <windows.h>

#include <string>
#include <vector>

namespace winetest {

// The build writes Unix paths into the tests; under Wine they are turned into
// the DOS paths of the same files.
inline std::string DosPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  using Convert = WCHAR*(CDECL*)(const char*);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (convert) {
    if (WCHAR* wide = convert(path.c_str())) {
      char narrow[MAX_PATH * 4] = {0};
      WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
      HeapFree(GetProcessHeap(), 0, wide);
      return narrow;
    }
  }
  std::string dos = "Z:" + path;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

// A file of the build tree (the plug-in, the hosts) as a DOS path.
inline std::string BuildFile(const std::string& relative) {
  return DosPath(std::string(RAVELIN_BINARY_DIR) + "/" + relative);
}

// An argument of a Windows command line (the tests' paths hold no quotes).
inline std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Runs a program with its standard output and error in a file; the exit
// code, or -1 when it cannot start. One that runs two minutes is stopped
// (exit code 99).
inline int RunProgram(const std::string& commandLine, const std::string& outputFile) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  const BOOL started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(out);
  if (!started) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace winetest
