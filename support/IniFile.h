#pragma once
// The settings file object: an INI file held in memory and written back in
// one atomic step when it changed (and when the object is destroyed).
//
// Sections in square brackets, lines "name=value"; section and key names are
// compared without regard to case. Reading never fails: a missing file is an
// empty object, and lines without "=" are kept as nameless lines of their
// section (see the implementation for the exact reading of odd input).
#include <string>
#include <vector>

namespace support {

class TLibIniFile {
 public:
  explicit TLibIniFile(std::string fileName);
  ~TLibIniFile();  // writes back when changed; never throws
  TLibIniFile(const TLibIniFile&) = delete;
  TLibIniFile& operator=(const TLibIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  // Reads the file again, dropping unsaved changes.
  void Reload();

  std::vector<std::string> SectionNames() const;
  bool SectionExists(const std::string& section) const;
  // The lines of a section as "name=value" texts, in file order.
  std::vector<std::string> ReadSectionLines(const std::string& section) const;
  // The key names of a section in file order.
  std::vector<std::string> ReadSectionKeys(const std::string& section) const;
  // Replaces the section's lines (creating the section at the end if absent).
  void WriteSectionLines(const std::string& section, const std::vector<std::string>& lines);
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);
  bool ValueExists(const std::string& section, const std::string& key) const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Integer conversion as support::ToInteger; the default when it fails.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Date-times in the user's short date and long time format.
  double ReadDateTime(const std::string& section, const std::string& key, double def) const;
  void WriteDateTime(const std::string& section, const std::string& key, double value);

  bool Modified() const { return modified_; }
  // Writes the file when it changed. Throws std::runtime_error on failure.
  void UpdateFile();

 private:
  struct Section;
  std::string fileName_;
  std::vector<Section>* sections_;
  bool modified_ = false;
  Section* Find(const std::string& section) const;
  Section& FindOrAdd(const std::string& section);
};

}  // namespace support
