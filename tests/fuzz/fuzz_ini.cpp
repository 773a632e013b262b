// Reads arbitrary bytes as a settings file and checks what must always
// hold: the written form reads back to itself, lookups agree with the
// section lines, and writes through the public functions stay readable.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/IniFile.h"
#include "support/TextUtils.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The key of a section line as the file object reads it; empty when none.
std::string KeyOf(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : support::Trim(std::string_view(line).substr(0, eq));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Never backed by a file: no name to write to.
  support::TLibIniFile ini("");
  ini.LoadFromText(input);
  Check(!ini.Modified());

  const std::string text = ini.ToText();
  ini.LoadFromText(text);
  Check(ini.ToText() == text);

  const std::vector<std::string> sections = ini.SectionNames();
  for (const auto& section : sections) {
    Check(ini.SectionExists(section));
    const std::vector<std::string> lines = ini.ReadSectionLines(section);
    for (const auto& line : lines) {
      const std::string key = KeyOf(line);
      if (!key.empty()) Check(ini.ValueExists(section, key));
    }
    for (const auto& key : ini.ReadSectionKeys(section)) {
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadBool(section, key, false);
      (void)ini.ReadDateTime(section, key, 0);
    }
    // Writing a section back as it reads changes nothing.
    ini.WriteSectionLines(section, lines);
    Check(ini.ReadSectionLines(section) == lines);
  }
  Check(ini.ToText() == text);

  // Use slices of the input as names and values; refused ones must leave
  // the content as it was.
  const size_t third = size / 3;
  const std::string section(input.substr(0, third));
  const std::string key(input.substr(third, third));
  const std::string value(input.substr(2 * third));
  const std::string beforeWrite = ini.ToText();
  try {
    ini.WriteString(section, key, value);
    const std::string written = ini.ToText();
    ini.LoadFromText(written);
    Check(ini.ToText() == written);
    Check(ini.ValueExists(section, key));
    ini.DeleteKey(section, key);
    Check(!ini.ValueExists(section, key));
    ini.EraseSection(section);
    Check(!ini.SectionExists(section));
  } catch (const std::invalid_argument&) {
    Check(ini.ToText() == beforeWrite);
  }
  ini.LoadFromText(std::string_view());  // nothing left to write
  return 0;
}
