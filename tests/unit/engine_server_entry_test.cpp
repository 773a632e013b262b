// A blacklist server entry: its name, zone and disabled mark, and that an
// entry written back unchanged keeps its text byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "engine/ServerEntry.h"

namespace {

using engine::ServerEntry;

struct EntryCase {
  const char* text;
  bool disabled;
  const char* name;  // also the zone, while entries carry no answer rule
  const char* enabled;
  const char* disabledText;
};

// The forms the settings file, the dialog and `ravelin config` produce, and
// hand-edited ones.
constexpr EntryCase kEntries[] = {
    {"bl.example.org", false, "bl.example.org", "bl.example.org", "bl.example.org (DISABLED)"},
    {"bl.example.org (DISABLED)", true, "bl.example.org", "bl.example.org", "bl.example.org (DISABLED)"},
    // The mark anywhere disables; the name is what remains, trimmed.
    {"bl.example.org(DISABLED)", true, "bl.example.org", "bl.example.org", "bl.example.org(DISABLED)"},
    {"(DISABLED) bl.example.org", true, "bl.example.org", "bl.example.org", "(DISABLED) bl.example.org"},
    {"bl.example.org (DISABLED) (DISABLED)", true, "bl.example.org", "bl.example.org",
     "bl.example.org (DISABLED) (DISABLED)"},
    // Letter case matters: the filter only skips the mark as it writes it.
    {"bl.example.org (disabled)", false, "bl.example.org (disabled)", "bl.example.org (disabled)",
     "bl.example.org (disabled) (DISABLED)"},
    // Blanks around a hand-edited entry stay in its text, not in its name.
    {"  bl.example.org  ", false, "bl.example.org", "  bl.example.org  ", "  bl.example.org   (DISABLED)"},
    {"bl.example.org   (DISABLED)  ", true, "bl.example.org", "bl.example.org", "bl.example.org   (DISABLED)  "},
    // A rule after the zone is part of the name (EntryZoneSpec reads it).
    {"a.example=127.0.0.4", false, "a.example=127.0.0.4", "a.example=127.0.0.4", "a.example=127.0.0.4 (DISABLED)"},
    {"a.example=127.0.0.4 (DISABLED)", true, "a.example=127.0.0.4", "a.example=127.0.0.4",
     "a.example=127.0.0.4 (DISABLED)"},
    {"", false, "", "", " (DISABLED)"},
    {" (DISABLED)", true, "", "", " (DISABLED)"},
};

TEST(ServerEntry, NameZoneAndMarkOfEveryForm) {
  for (const EntryCase& c : kEntries) {
    const ServerEntry entry(c.text);
    EXPECT_EQ(entry.Text(), c.text) << "read and written back unchanged";
    EXPECT_EQ(entry.Disabled(), c.disabled) << c.text;
    EXPECT_EQ(engine::IsDisabledEntry(c.text), c.disabled) << c.text;
    EXPECT_EQ(entry.Name(), c.name) << c.text;
    EXPECT_EQ(engine::ServerName(c.text), c.name) << c.text;
    // The answer rule is no part of the zone asked.
    EXPECT_EQ(entry.Zone(), std::string(c.name).substr(0, std::string(c.name).find('='))) << c.text;

    ServerEntry enabled(c.text);
    enabled.Enable();
    EXPECT_EQ(enabled.Text(), c.enabled) << c.text;
    EXPECT_FALSE(enabled.Disabled()) << c.text << ": no mark is left";

    ServerEntry disabled(c.text);
    disabled.Disable();
    EXPECT_EQ(disabled.Text(), c.disabledText) << c.text;
    EXPECT_EQ(engine::DisabledEntryText(c.text), c.disabledText) << c.text;
    EXPECT_TRUE(disabled.Disabled()) << c.text;
    EXPECT_EQ(disabled.Name(), c.name) << c.text << ": the mark does not change the name";
  }
}

TEST(ServerEntry, DisableThenEnableGivesTheNameBack) {
  ServerEntry entry("zen.example");
  entry.Disable();
  entry.Disable();
  EXPECT_EQ(entry.Text(), "zen.example (DISABLED)") << "one mark, however often it is disabled";
  entry.Enable();
  EXPECT_EQ(entry.Text(), "zen.example");
  EXPECT_FALSE(entry.Disabled());
}

TEST(ServerEntry, TheHelpTextsMarkIsTheOneAppended) { EXPECT_STREQ(engine::DisabledMarkText(), " (DISABLED)"); }

}  // namespace
