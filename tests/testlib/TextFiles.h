#pragma once
// Small helpers of the tests that run the hosts and read what they wrote.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testlib {

// A file of the build tree (the plug-in, the hosts).
inline std::string BuildFile(const std::string& relative) {
  return (std::filesystem::path(RAVELIN_BINARY_DIR) / relative).string();
}

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a text, LF or CR LF ended.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A text quoted for the POSIX shell.
inline std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace testlib
