// The settings file object: how odd files read, lookups, typed values,
// writing back only when changed, and refusing what would not read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/IniFile.h"
#include "tests/testlib/TestPaths.h"

namespace {

using support::TLibIniFile;
using Lines = std::vector<std::string>;

// Drives TLibIniFile in two ways. Tests on IniText load text straight into an object and check
// lookups, edits and the text it would write, with a final reload so that nothing reaches the
// disk. Tests on IniOnDisk open objects on a real path and compare raw bytes after UpdateFile or
// the destructor, the two points at which changes are saved. Several of them hold two objects on
// one path, each with its own copy of the content until it is reloaded. Printable, WriteRaw and
// ReadRaw keep bytes exact, so differences in line ends show.
std::string Printable(const std::string& text) {
  std::string out;
  // Read as unsigned, a byte such as 0xE9 is 233 and prints as \xE9. As a signed char it would be
  // negative and print with leading F digits, too long for the buffer.
  for (unsigned char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

// A literal with its NUL bytes.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the terminating NUL of the literal, so it is left off. Building the string from a
  // pointer alone would stop at the first NUL inside.
  return std::string(text, N - 1);
}

void WriteRaw(const std::string& path, const std::string& content) {
  // Binary mode keeps "\n" and a lone "\r" as given. Text mode on Windows would turn "\n" into CR
  // LF and spoil the inputs with odd line ends.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An object that is never backed by a file on disk.
class IniText : public ::testing::Test {
 protected:
  // Must stay above ini: members are built in this order, and ini's path comes from dir. They are
  // destroyed in reverse, so the folder outlives the object.
  testlib::TempDir dir;
  TLibIniFile ini{dir.File("never-written.ini")};
  void Load(const std::string& text) { ini.LoadFromText(text); }
  void TearDown() override { ini.Reload(); }  // drop changes: nothing is written
};

// Every odd input reads to a defined content, shown as the text it is
// written back as. Writing that text and reading it again changes nothing.
TEST_F(IniText, OddInputReadsAsDocumented) {
  struct Case {
    // std::string and not const char*, because some inputs hold NUL bytes.
    std::string input;
    std::string written;
  };
  // Expected text has CR LF ends and a blank line before each section that has something above it.
  // That also shows how a line was taken: in the case with "junk" first, the marked "[Main]" gets
  // no blank line before it because it counts as an ordinary line. A line of NULs is dropped as
  // blank, while \x01\x02 stands as a key.
  const std::vector<Case> cases = {
      {"", ""},
      {"[Main]\r\na=1\r\n", "[Main]\r\na=1\r\n"},
      // Byte-order marks skipped before the first non-blank line only.
      {"\xEF\xBB\xBF[Main]\r\na=1", "[Main]\r\na=1\r\n"},
      {"\r\n \n\xEF\xBB\xBF\xEF\xBB\xBF\n\xEF\xBB\xBF[Main]\na=1", "[Main]\r\na=1\r\n"},
      {"[Main]\r\n\xEF\xBB\xBFx=1", "[Main]\r\n\xEF\xBB\xBFx=1\r\n"},
      {"junk\n\xEF\xBB\xBF[Main]\n", "junk\r\n\xEF\xBB\xBF[Main]\r\n"},
      // CR only, LF only, mixed; blank lines dropped.
      {"[Main]\ra=1\rb=2", "[Main]\r\na=1\r\nb=2\r\n"},
      {"[Main]\na=1\nb=2\n", "[Main]\r\na=1\r\nb=2\r\n"},
      {"[Main]\r\n\n\r\r\n  \t\na=1\n\r[B]\rb=2", "[Main]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
      // Blanks around names trimmed, inner text kept, value ends trimmed.
      {"  [ Main ]  \n  a b  =  x  y  \n", "[Main]\r\na b=x  y\r\n"},
      {"[Main]\nk=a=b=c\n", "[Main]\r\nk=a=b=c\r\n"},
      {"[Main]\nk=\n", "[Main]\r\nk=\r\n"},
      // Text after the closing bracket is ignored.
      {"[Main] ; comment\na=1\n", "[Main]\r\na=1\r\n"},
      {"[Ma]in]\na=1\n", "[Ma]\r\na=1\r\n"},
      // Lines without a name are kept as they stand.
      {"[Main]\n  junk  \n=x\n[\n[open=1\n", "[Main]\r\n  junk  \r\n=x\r\n[\r\n[open=1\r\n"},
      // Lines before the first section stay on top.
      {"a=1\n; note\n[Main]\nb=2\n", "a=1\r\n; note\r\n\r\n[Main]\r\nb=2\r\n"},
      {"[", "[\r\n"},
      {"[[[[", "[[[[\r\n"},
      {"]", "]\r\n"},
      {"[]", "[]\r\n"},
      {"[]\n=\n", "[]\r\n=\r\n"},
      // Duplicate sections merge into the first, spelt as first seen.
      {"[Main]\na=1\n[Other]\nx=1\n[MAIN]\nb=2\n", "[Main]\r\na=1\r\nb=2\r\n\r\n[Other]\r\nx=1\r\n"},
      // Duplicate keys are all kept.
      {"[Main]\na=1\nA=2\n", "[Main]\r\na=1\r\nA=2\r\n"},
      // Bytes are bytes: NUL and high codes kept inside; ends trimmed.
      {Bytes("[Main]\na=x\0y\n\0\0\nb=\xE9t\xE9\n"), Bytes("[Main]\r\na=x\0y\r\nb=\xE9t\xE9\r\n")},
      {"[\xFF\xFE]\n\x01\x02=\x7F\n", "[\xFF\xFE]\r\n\x01\x02=\x7F\r\n"},
  };
  for (const auto& c : cases) {
    Load(c.input);
    EXPECT_EQ(Printable(ini.ToText()), Printable(c.written)) << "input: " << Printable(c.input);
    // Tidying on load is not a change: LF input would be written back with CR LF, yet the object
    // must not count as modified, or opening a file would be enough to rewrite it.
    EXPECT_FALSE(ini.Modified()) << "input: " << Printable(c.input);
    Load(c.written);
    EXPECT_EQ(Printable(ini.ToText()), Printable(c.written)) << "again: " << Printable(c.input);
  }
}

TEST_F(IniText, SectionLinesComeInFileOrderAsKeyEqualsValue) {
  Load("[MailDNS]\nb=zone2 (DISABLED)\na = zone1\nnoequals\n MailDNS0=zone0=x \n");
  // The name ends at the first '=', so " MailDNS0=zone0=x " gives the key MailDNS0 and the value
  // "zone0=x". Only the blanks around the name and at the ends go.
  EXPECT_EQ(ini.ReadSectionLines("maildns"), (Lines{"b=zone2 (DISABLED)", "a=zone1", "noequals", "MailDNS0=zone0=x"}));
  // "noequals" has no key, so it shows among the lines but not here.
  EXPECT_EQ(ini.ReadSectionKeys("MAILDNS"), (Lines{"b", "a", "MailDNS0"}));
  EXPECT_TRUE(ini.ReadSectionLines("absent").empty());
  EXPECT_TRUE(ini.ReadSectionKeys("absent").empty());
}

TEST_F(IniText, NamesIgnoreCaseAndBlanks) {
  Load("[Settings]\nLogging=4\n[Main]\nUseMailDNS=0\n");
  EXPECT_EQ(ini.SectionNames(), (Lines{"Settings", "Main"}));
  EXPECT_TRUE(ini.SectionExists("SETTINGS"));
  EXPECT_TRUE(ini.SectionExists(" main "));
  EXPECT_EQ(ini.ReadInteger("settings", "LOGGING", 1), 4);
  EXPECT_EQ(ini.ReadString("Main", " usemaildns ", "x"), "0");
  EXPECT_TRUE(ini.ValueExists("MAIN", "UseMailDns"));
  // Logging exists, but under Settings: a lookup stays within its section.
  EXPECT_FALSE(ini.ValueExists("Main", "Logging"));
  EXPECT_FALSE(ini.ValueExists("Absent", "Logging"));
  // Writing through another spelling changes the existing line.
  ini.WriteString("MAIN", "usemaildns", "1");
  // The value changes, while section and key keep the spelling they had in the file.
  EXPECT_EQ(ini.ToText(), "[Settings]\r\nLogging=4\r\n\r\n[Main]\r\nUseMailDNS=1\r\n");
}

TEST_F(IniText, DuplicateKeysFirstReadsFirstChangesDeleteRemovesAll) {
  Load("[Main]\na=1\nb=x\nA=2\na=3\n");
  EXPECT_EQ(ini.ReadString("Main", "a", ""), "1");
  // Repeated keys are listed once, at the place and in the spelling of the first.
  EXPECT_EQ(ini.ReadSectionKeys("Main"), (Lines{"a", "b"}));
  ini.WriteString("Main", "A", "9");
  EXPECT_EQ(ini.ReadSectionLines("Main"), (Lines{"a=9", "b=x", "A=2", "a=3"}));
  // All three lines must go, in either case. If just the first were removed, "A=2" would come to
  // light and the deleted key would still have a value.
  ini.DeleteKey("Main", "a");
  EXPECT_EQ(ini.ReadSectionLines("Main"), (Lines{"b=x"}));
  EXPECT_FALSE(ini.ValueExists("Main", "a"));
}

TEST_F(IniText, WriteCreatesSectionsAndKeysAtTheEnd) {
  Load("junk\n[A]\nx=1\n");
  // B is created before the writes to A, and those must still land at the end of A and not at the
  // end of the text.
  ini.WriteString("B", "k", "  v  ");  // stored trimmed, as a reload would read it
  ini.WriteInteger("A", "n", -17);
  ini.WriteBool("A", "f", true);
  EXPECT_EQ(ini.ToText(), "junk\r\n\r\n[A]\r\nx=1\r\nn=-17\r\nf=1\r\n\r\n[B]\r\nk=v\r\n");
  EXPECT_EQ(ini.ReadString("B", "k", ""), "v");
  EXPECT_TRUE(ini.Modified());
}

TEST_F(IniText, SectionReplaceAndErase) {
  Load("[A]\nx=1\n[B]\ny=2\n[C]\nz=3\n");
  // The new list replaces the old lines, so y is gone. Blank entries are dropped, a line without
  // '=' is kept, and " r = 2 " is stored as "r=2", the form a load would give.
  ini.WriteSectionLines("b", {"q=1", "", "  ", "nameless", " r = 2 "});
  EXPECT_EQ(ini.ReadSectionLines("B"), (Lines{"q=1", "nameless", "r=2"}));
  EXPECT_EQ(ini.ReadInteger("B", "r", 0), 2);
  EXPECT_FALSE(ini.ValueExists("B", "y"));
  // Removing the first section moves B and C up, so any stored positions have to follow.
  ini.EraseSection("a");
  ini.EraseSection("absent");
  EXPECT_EQ(ini.SectionNames(), (Lines{"B", "C"}));
  EXPECT_EQ(ini.ReadInteger("C", "z", 0), 3);  // the index still finds later sections
  // An empty list still creates the section, and its header alone is written.
  ini.WriteSectionLines("New", {});
  EXPECT_EQ(ini.SectionNames(), (Lines{"B", "C", "New"}));
  EXPECT_EQ(ini.ToText(), "[B]\r\nq=1\r\nnameless\r\nr=2\r\n\r\n[C]\r\nz=3\r\n\r\n[New]\r\n");
}

TEST_F(IniText, ChangesThatCancelOutLeaveItUnmodified) {
  Load("[Main]\na=1\n[MailDNS]\nMailDNS0=z1\n");
  // Modified must reflect the content, not the fact that a write was called. These calls store
  // what is already there or remove what is absent.
  ini.WriteString("Main", "a", "1");
  ini.WriteInteger("Main", "a", 1);
  ini.DeleteKey("Main", "absent");
  ini.DeleteKey("Absent", "a");
  ini.EraseSection("Absent");
  ini.WriteSectionLines("MailDNS", {"MailDNS0=z1"});
  EXPECT_FALSE(ini.Modified());
  ini.WriteString("Main", "a", "2");
  EXPECT_TRUE(ini.Modified());
  // Putting the loaded value back clears the state again, so a flag that is merely set on each
  // change would fail here.
  ini.WriteString("Main", "a", "1");
  EXPECT_FALSE(ini.Modified());
  ini.WriteString("Extra", "k", "v");
  // The header has to go along with the key, or an empty [Extra] would remain as a difference.
  ini.EraseSection("Extra");
  EXPECT_FALSE(ini.Modified());
}

TEST_F(IniText, IntegersAndBooleansReadAsToInteger) {
  struct Case {
    std::string value;
    // The whole value must be a number, or the default is returned: "12a" gives 7, not 12.
    // Hexadecimal is taken after "$", "0x" or "x", so "$1F" is 16 + 15 = 31.
    int32_t integer;  // read with default 7
    // Any number but 0 is true, -5 included. The unreadable rows are true because of the default,
    // which the check with a default of false below tells apart.
    bool boolean;     // read with default true
  };
  const std::vector<Case> cases = {
      {"42", 42, true},
      {"0", 0, false},
      {"1", 1, true},
      {"-5", -5, true},
      {"+3", 3, true},
      {"$1F", 31, true},
      {"0x10", 16, true},
      {"x10", 16, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", INT32_MIN, true},
      {"12a", 7, true},
      {"", 7, true},
      {"abc", 7, true},
      {"1 2", 7, true},
      {"0.5", 7, true},
  };
  for (const auto& c : cases) {
    Load("[Main]\nk=" + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("Main", "k", 7), c.integer) << c.value;
    EXPECT_EQ(ini.ReadBool("Main", "k", true), c.boolean) << c.value;
  }
  Load("[Main]\nk=junk\n");
  EXPECT_FALSE(ini.ReadBool("Main", "k", false));
  EXPECT_EQ(ini.ReadInteger("Main", "missing", -1), -1);
  ini.WriteBool("Main", "b", false);
  ini.WriteInteger("Main", "i", INT32_MIN);
  EXPECT_EQ(ini.ReadString("Main", "b", ""), "0");
  EXPECT_EQ(ini.ReadString("Main", "i", ""), "-2147483648");
}

TEST_F(IniText, DateTimesRoundTripToTheSecond) {
  // 2024-03-05 17:04:09 as days since 1899-12-30.
  const double when = 45356.0 + (17 * 3600 + 4 * 60 + 9) / 86400.0;
  ini.WriteDateTime("settings", "last update", when);
  // The difference is in days, so the tolerance is half a second: the stored second must be the
  // right one.
  EXPECT_NEAR(ini.ReadDateTime("SETTINGS", "Last Update", 0), when, 0.5 / 86400)
      << ini.ReadString("settings", "last update", "");
  const double now = platform::NowLocal();
  ini.WriteDateTime("settings", "now", now);
  // The current time may carry a fraction of a second that the stored text does not keep, so up to
  // a second may be lost, plus a little for floating-point error.
  EXPECT_NEAR(ini.ReadDateTime("settings", "now", 0), now, 1.01 / 86400);
  Load("[settings]\nlast update=not a date\n");
  // Text that is not a date gives the default itself, so exact comparison of the doubles is right.
  EXPECT_EQ(ini.ReadDateTime("settings", "last update", -3), -3);
  EXPECT_EQ(ini.ReadDateTime("settings", "missing", -4), -4);
}

TEST_F(IniText, RefusesWhatWouldNotReadBack) {
  Load("[Main]\na=1\n");
  const std::string before = ini.ToText();
  struct Case {
    std::string section, key, value;
  };
  // Each entry would come back as something else. An empty key leaves a line without a name, "a=b"
  // would split after "a", "[x" is not read as a key, "a]b" would end at the first bracket, and a
  // line break would start a new line. A break at the very end, as in "New\r", is refused too, not
  // trimmed off.
  const std::vector<Case> cases = {
      {"Main", "", "v"},     {"Main", "  ", "v"},   {"Main", "a=b", "v"},    {"Main", "[x", "v"},
      {"Main", "a\nb", "v"}, {"Main", "a\rb", "v"}, {"Main", "a", "x\r\ny"}, {"Main", "a", "x\ny"},
      {"a]b", "k", "v"},     {"a\nb", "k", "v"},    {"New\r", "k", "v"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument)
        << Printable(c.section) << " / " << Printable(c.key) << " / " << Printable(c.value);
    // The check must come before the change: a refused write leaves no new section or key behind.
    EXPECT_EQ(ini.ToText(), before) << Printable(c.key);
  }
  // The list is taken whole or not at all: "ok=1" is fine in itself but must not be stored when a
  // later entry is refused.
  EXPECT_THROW(ini.WriteSectionLines("Main", {"ok=1", "[Other]"}), std::invalid_argument);
  // Leading blanks do not hide the bracket, since they would be trimmed and the line would then
  // start with it.
  EXPECT_THROW(ini.WriteSectionLines("Main", {"ok=1", " [x]=1"}), std::invalid_argument);
  EXPECT_THROW(ini.WriteSectionLines("Main", {"a=1\r\nb=2"}), std::invalid_argument);
  EXPECT_THROW(ini.WriteSectionLines("x]", {"a=1"}), std::invalid_argument);
  EXPECT_EQ(ini.ToText(), before);
  EXPECT_FALSE(ini.Modified());
}

TEST_F(IniText, HugeLineAndManyRepeats) {
  const std::string big(1 << 20, 'v');
  // Three lines of over a million bytes each: a value, a section name, and a line of '=' that has
  // no name and is kept as it stands.
  Load("[Main]\nbig=" + big + "\n[" + std::string(1 << 20, 'S') + "]\n" + std::string(1 << 20, '=') + "\n");
  EXPECT_EQ(ini.ReadString("Main", "big", ""), big);
  EXPECT_EQ(ini.SectionNames().size(), 2u);
  // The section was written with 'S' and is looked up with 's', so case is ignored over the full
  // length.
  EXPECT_EQ(ini.ReadSectionLines(std::string(1 << 20, 's')), Lines{std::string(1 << 20, '=')});

  // 10,000 keys in one section and 10,000 sections, some repeated.
  std::string text = "[Keys]\n";
  for (int i = 0; i < 10000; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // Each of S0 to S4999 comes up twice and the second merges into the first, so S4999 holds k4999
  // and k9999. With Keys that makes 5001 sections.
  for (int i = 0; i < 10000; ++i) text += "[S" + std::to_string(i % 5000) + "]\nk" + std::to_string(i) + "=1\n";
  Load(text);
  EXPECT_EQ(ini.ReadInteger("keys", "KEY9999", -1), 9999);
  EXPECT_EQ(ini.ReadSectionKeys("Keys").size(), 10000u);
  EXPECT_EQ(ini.SectionNames().size(), 5001u);
  EXPECT_EQ(ini.ReadSectionLines("s4999"), (Lines{"k4999=1", "k9999=1"}));
  // Deleting every even key shifts the lines after it each time. The last odd key must still be
  // found and its deleted neighbour must not.
  for (int i = 0; i < 10000; i += 2) ini.DeleteKey("Keys", "key" + std::to_string(i));
  EXPECT_EQ(ini.ReadInteger("Keys", "key9999", -1), 9999);
  EXPECT_EQ(ini.ReadInteger("Keys", "key9998", -1), -1);
}

// Files on disk: written only when changed, CR LF, atomically replaced.
class IniOnDisk : public ::testing::Test {
 protected:
  // Must stay above path, whose initial value is built from it.
  testlib::TempDir dir;
  std::string path = dir.File("Sconce.ini");
};

TEST_F(IniOnDisk, MissingFileIsEmptyAndNotCreatedUnlessWritten) {
  {
    // The inner block ends the object before the disk is checked, so the destructor is tested for
    // writing nothing as well.
    TLibIniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    EXPECT_TRUE(ini.SectionNames().empty());
    // A missing file counts as empty, not as a failed read.
    EXPECT_FALSE(ini.ReadFailed());
    EXPECT_EQ(ini.ReadInteger("Settings", "logging", 1), 1);
    ini.UpdateFile();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    TLibIniFile ini(path);
    ini.WriteInteger("Settings", "logging", 4);
  }  // the destructor writes
  EXPECT_EQ(ReadRaw(path), "[Settings]\r\nlogging=4\r\n");
}

TEST_F(IniOnDisk, UnchangedFileIsNotRewritten) {
  // A byte-order mark, mixed line ends, blanks around '=' and spare blank lines would all be
  // tidied by a write, so equal bytes prove that none took place.
  const std::string original = "\xEF\xBB\xBF; hand-edited\n[Main]\nUseMailDNS = 1\n\n\n[MailDNS]\rMailDNS0=z\r";
  WriteRaw(path, original);
  {
    TLibIniFile ini(path);
    ini.WriteBool("Main", "UseMailDNS", true);
    ini.EraseSection("MailDNS");
    ini.WriteString("MailDNS", "MailDNS0", "z");  // re-created, last as before
    EXPECT_FALSE(ini.Modified());
    ini.UpdateFile();
    EXPECT_EQ(ReadRaw(path), original);
  }
  // Checked again after the block, because the destructor is a second chance to write.
  EXPECT_EQ(ReadRaw(path), original);

  TLibIniFile ini(path);
  // One real change writes the whole content anew, so the mark, the spare blanks and the odd line
  // ends go with it, while the comment line stays on top.
  ini.WriteString("Main", "PrimaryDNS", "127.0.0.1");
  ini.UpdateFile();
  // A successful write makes the saved content the new basis for comparison, so the destructor has
  // nothing left to write.
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ReadRaw(path),
            "; hand-edited\r\n\r\n[Main]\r\nUseMailDNS=1\r\nPrimaryDNS=127.0.0.1\r\n\r\n[MailDNS]\r\nMailDNS0=z\r\n");
}

TEST_F(IniOnDisk, ReloadDropsChangesAndSeesOtherWriters) {
  WriteRaw(path, "[Main]\na=1\n");
  TLibIniFile frame(path);
  frame.WriteString("Main", "a", "2");
  frame.Reload();
  EXPECT_FALSE(frame.Modified());
  EXPECT_EQ(frame.ReadString("Main", "a", ""), "1");
  {
    TLibIniFile filter(path);
    filter.WriteString("Main", "b", "x");
  }
  // An object keeps the content it read. The other's write shows after a reload, not before.
  EXPECT_FALSE(frame.ValueExists("Main", "b"));
  frame.Reload();
  EXPECT_EQ(frame.ReadString("Main", "b", ""), "x");
}

TEST_F(IniOnDisk, ReloadOfAMissingFileSeesItArriveAndDropsChanges) {
  // The statistics object is reloaded after every message while the file is
  // missing; what it was given in between, and the file once made, show.
  TLibIniFile stats(path);
  // Done twice, so that a reload which finds the file still missing is covered as well as the
  // first.
  for (int i = 0; i < 2; ++i) {
    stats.Reload();
    EXPECT_TRUE(stats.SectionNames().empty());
    EXPECT_FALSE(stats.Modified());
  }
  stats.WriteString("DNSstats", "bl.example", "0000000001");
  // The file is as missing as at the last reload, but the reload may not stop at that: the unsaved
  // section still has to go.
  stats.Reload();
  EXPECT_FALSE(stats.SectionExists("DNSstats")) << "unsaved changes are dropped";
  EXPECT_FALSE(stats.Modified());
  WriteRaw(path, "[DNSstats]\r\nbl.example=0000000005\r\n");
  stats.Reload();
  EXPECT_EQ(stats.ReadString("DNSstats", "bl.example", ""), "0000000005");
  std::filesystem::remove(path);
  stats.Reload();
  EXPECT_FALSE(stats.SectionExists("DNSstats"));
  // 0 is the version while there is no file, so content from the removed one is not taken for
  // current.
  EXPECT_EQ(stats.SourceVersion(), 0u);
}

// The frame's and the filter's objects are two views of one file: the one
// that changed nothing must not overwrite the other's later changes.
TEST_F(IniOnDisk, UnmodifiedViewNeverOverwritesAnotherWriter) {
  WriteRaw(path, "[Settings]\r\nlogging=1\r\n");
  {
    // The frame reads before the filter writes, so its copy lacks [Main]. Saving that copy, here
    // or in its destructor, would wipe out the filter's change.
    TLibIniFile frame(path);
    EXPECT_EQ(frame.ReadInteger("Settings", "logging", 0), 1);
    {
      TLibIniFile filter(path);
      filter.WriteBool("Main", "Logging", true);
      filter.UpdateFile();
    }
    frame.UpdateFile();
  }  // the frame's object ends here
  EXPECT_EQ(ReadRaw(path), "[Settings]\r\nlogging=1\r\n\r\n[Main]\r\nLogging=1\r\n");
}

TEST_F(IniOnDisk, CaseOfTheFileNameDoesNotMatter) {
  WriteRaw(dir.File("sconce.INI"), "[Main]\na=1\n");
  TLibIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Main", "a", 0), 1);
  ini.WriteInteger("Main", "a", 2);
  // The object is still alive when the next one opens the file, so the change has to be written
  // now and not left to the destructor.
  ini.UpdateFile();
  // A third spelling must find the value written through the second, so reading and writing have
  // to settle on the same file.
  TLibIniFile again(dir.File("SCONCE.ini"));
  EXPECT_EQ(again.ReadInteger("Main", "a", 0), 2);
}

TEST_F(IniOnDisk, WriteFailureIsReportedAndTheDestructorSwallowsIt) {
  // A folder where the file should be: it cannot be read or replaced.
  std::filesystem::create_directory(path);
  // Held by pointer so that its destruction can run inside the no-throw check below.
  auto ini = std::make_unique<TLibIniFile>(path);
  EXPECT_TRUE(ini->SectionNames().empty());
  ini->WriteString("Main", "a", "1");
  EXPECT_THROW(ini->UpdateFile(), std::runtime_error);
  // A failed write keeps the changes pending, so they can be tried again. The destructor does try,
  // fails the same way and must not let the exception out, which would end the program.
  EXPECT_TRUE(ini->Modified());
  EXPECT_NO_THROW(ini.reset());
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(IniOnDisk, HugeFileRoundTrips) {
  std::string big;
  // 200 blocks of 5000 make a value of a million bytes. The letter changes with each block, so a
  // lost or moved block would show.
  for (int i = 0; i < 200; ++i) big += std::string(5000, static_cast<char>('a' + i % 26));
  {
    TLibIniFile ini(path);
    ini.WriteString("Main", "big", big);
    ini.WriteString("Main", "after", "1");
  }
  TLibIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Main", "big", ""), big);
  // A key after the long line shows that the line ended where it should and reading went on.
  EXPECT_EQ(ini.ReadInteger("Main", "after", 0), 1);
}

}  // namespace
