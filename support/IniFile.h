#pragma once
// The settings file object: an INI file held in memory and written back in
// one atomic step when it changed (and when the object is destroyed).
//
// Sections in square brackets, lines "name=value"; section and key names are
// compared without regard to case (ASCII letters). Reading never fails: a
// missing file is an empty object. How odd input reads:
// - UTF-8 byte-order marks at the start (before the first non-blank line)
//   are skipped. CR LF, LF and a lone CR each end a line. Lines are written
//   back ended by CR LF.
// - A line whose text (after blanks) begins with "[" and holds a "]" starts a
//   section; the name is the text between "[" and the first "]", trimmed;
//   whatever follows the "]" is ignored. A later section of the same name is
//   merged into the first: its lines are appended there.
// - A line holding "=" with a non-empty name before it is a key line: name
//   and value are the texts before and after the first "=", trimmed.
//   Duplicate keys: reading sees the first, writing changes the first,
//   deleting removes them all.
// - Any other line (no "=", or nothing before it: "[", "junk", "=x") is a
//   nameless line of its section. It has no key, is kept and written back as
//   it stands, and ReadSectionLines returns it as it stands.
// - Lines before the first section are kept and written back at the top, but
//   belong to no section.
// - Lines holding nothing but characters with codes up to 32 are dropped
//   (the written file has one empty line between sections).
// - Bytes are taken as they are (NUL and binary junk included); "trimmed"
//   means characters with codes up to 32 are removed at both ends.
// Values are stored trimmed, so a value reads the same before and after a
// reload. Names and values that could not be read back as written (a line
// break in any of them; a key name that is empty, holds "=" or begins with
// "["; a section name holding "]") are refused with std::invalid_argument.
//
// Not thread-safe: one object is used by one thread at a time.
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/FileSnapshot.h"

namespace support {

class TLibIniFile {
 public:
  // Reads the file. A file that exists but cannot be read gives an empty
  // object that refuses to write (see ReadFailed), so it cannot wipe it.
  explicit TLibIniFile(std::string fileName);
  ~TLibIniFile();  // writes back when changed; never throws
  TLibIniFile(const TLibIniFile&) = delete;
  TLibIniFile& operator=(const TLibIniFile&) = delete;

  const std::string& FileName() const { return source_.Path(); }
  // The file as this object reads it: a Read in the same step as the last
  // (re)load gives the snapshot that load read.
  WatchedFile& Source() { return source_; }
  // Reads the file again, dropping unsaved changes. A file unchanged since
  // the last load of an object that was not changed since is not parsed
  // again.
  void Reload();
  // True when the file existed at the last (re)load but could not be read.
  bool ReadFailed() const { return readFailed_; }

  // Replaces the content by the given text, read as a file would be, and
  // takes it as the saved state (nothing to write afterwards).
  void LoadFromText(std::string_view text);
  // The content as UpdateFile writes it.
  std::string ToText() const;

  // Section names in file order, each once, spelt as first seen.
  std::vector<std::string> SectionNames() const;
  bool SectionExists(const std::string& section) const;
  // The lines of a section as "name=value" texts (nameless lines as they
  // stand), in file order; empty when the section is absent.
  std::vector<std::string> ReadSectionLines(const std::string& section) const;
  // The key names of a section in file order, each once.
  std::vector<std::string> ReadSectionKeys(const std::string& section) const;
  // Replaces the section's lines (creating the section at the end if absent).
  // Each line is read as a file line; blank lines are dropped; a line with a
  // line break or one that would read as a section header is refused with
  // std::invalid_argument (and nothing is changed).
  void WriteSectionLines(const std::string& section, const std::vector<std::string>& lines);
  void EraseSection(const std::string& section);
  // Removes every line of that key.
  void DeleteKey(const std::string& section, const std::string& key);
  bool ValueExists(const std::string& section, const std::string& key) const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Sets the first line of the key, or appends a line (creating the section
  // at the end if absent). The value is stored trimmed.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Integer conversion as support::ToInteger; the default when it fails.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  // "1" / "0" when written; any integer other than 0 reads as true, a value
  // that is not an integer as the default.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Date-times in the user's short date and long time format; a value that
  // does not read back gives the default.
  double ReadDateTime(const std::string& section, const std::string& key, double def) const;
  void WriteDateTime(const std::string& section, const std::string& key, double value);

  // True when the content differs from what was last read or written.
  bool Modified() const;
  // Writes the file (atomically) when it changed; true when it wrote.
  // Throws std::runtime_error on failure, and when the file could not be
  // read at load (ReadFailed).
  bool UpdateFile();
  // Tells the file's text at the last load from any other text of it (see
  // FileSnapshot::version); 0 when no file was read.
  uint64_t SourceVersion() const { return sourceVersion_; }

 private:
  struct Section;
  WatchedFile source_;
  std::vector<std::string> preamble_;  // lines before the first section
  // Lists, so that erasing a section or a key is cheap and leaves the index
  // of the others valid.
  std::list<Section> sections_;
  std::unordered_map<std::string, std::list<Section>::iterator> sectionIndex_;  // by lower-case name
  std::string savedText_;  // ToText() of the state last read or written
  bool modified_ = false;  // something was changed since; Modified() confirms
  bool readFailed_ = false;
  uint64_t sourceVersion_ = 0;
  // The version whose parse the content still is; 0 once anything changed.
  uint64_t parsedVersion_ = 0;
  void Touch() {
    modified_ = true;
    parsedVersion_ = 0;
  }
  Section* Find(const std::string& section) const;
  Section& FindOrAdd(const std::string& section);
  void Clear();
};

}  // namespace support
