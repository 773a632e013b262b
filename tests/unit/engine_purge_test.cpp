// The cache purge: which records go, its log lines, and its timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Locale.h"
#include "tests/unit/engine_TestSupport.h"

namespace {

using engine::FormatStamp;
using enginetest::EngineTest;
using Lines = std::vector<std::string>;

class Purge : public EngineTest {
 protected:
  // Needs Create first, since the filter does not exist before it. Records that are still in the
  // cache are ignored as duplicates, so it can be called again after a purge.
  void Fill() {
    for (const std::string& record : records) filter->LookupCache.Add(record);
  }
  // The empty strings are blank lines around the message. The time comes from now, so compare
  // before moving it.
  Lines PurgeLog() const {
    return {"", platform::FormatLocalDateTime(now) + " Purging expired DNS cache records...", ""};
  }
  // Tests refer to these by index, and they are listed in cache order so that the survivors can be
  // compared directly. Stamps count days, so 1.0 is 24 hours.
  Lines records = {
      "a.clean," + FormatStamp(45000.5),           // exactly 24 hours old
      "b.bl.test," + FormatStamp(45000.5 + 1e-4),  // 24 hours less 8.64 seconds
      "c.clean," + FormatStamp(45001.5),           // made now
      "d.bl.test,soon",                            // no number
      "e.bl.test",                                 // no stamp at all
      "f.clean," + FormatStamp(45002.0),           // from the future (the clock went back)
      "g.clean,",
  };
};

TEST_F(Purge, DropsRecordsOfCacheIntervalHoursAndStampsThatDoNotRead) {
  folder.Write("Sconce.ini", "[Main]\r\nLogging=1\r\nCacheInterval=24\r\n");
  Create();
  // The filter reads now through LocalNow at each purge, so setting it after Create works. The
  // ages become 24 hours for a, 23.9976 for b, 0 for c and -12 for f; an age equal to the interval
  // is dropped.
  now = 45001.5;
  Fill();
  filter->PurgeCache();
  EXPECT_EQ(filter->LookupCache.ToVector(), (Lines{records[1], records[2], records[5]}));
  EXPECT_EQ(LogLines(), PurgeLog());

  // With 0 hours, c at age 0 reaches the limit and goes too, while f at -12 hours stays.
  filter->CacheInterval = 0;
  filter->PurgeCache();
  EXPECT_EQ(filter->LookupCache.ToVector(), (Lines{records[5]})) << "only a record from the future is younger than 0";
}

TEST_F(Purge, WhileBusyOnlyTheLogLinesAreWritten) {
  folder.Write("Sconce.ini", "[Main]\r\nLogging=1\r\n");
  Create();
  now = 45001.5;
  Fill();
  filter->Busy = true;
  filter->PurgeCache();
  EXPECT_EQ(filter->LookupCache.Size(), records.size());
  EXPECT_EQ(LogLines(), PurgeLog());
}

TEST_F(Purge, RunsEveryTwentyMinutesOnceCachingWasSwitchedOn) {
  Create();
  now = 45001.5;
  Fill();
  AdvanceTimers(3 * 1200000);
  EXPECT_EQ(filter->LookupCache.Size(), records.size()) << "caching never on";

  folder.Write("Sconce.ini", "[Main]\r\nCacheBlacklistQueries=1\r\n");
  filter->LoadSettings();
  // The period counts from the LoadSettings that switched caching on, not from Create; one
  // millisecond short of it nothing is purged.
  AdvanceTimers(1200000 - 1);
  EXPECT_EQ(filter->LookupCache.Size(), records.size());
  AdvanceTimers(1);
  EXPECT_EQ(filter->LookupCache.ToVector(), (Lines{records[1], records[2], records[5]}));

  // Switched off again, the purge goes on.
  folder.Write("Sconce.ini", "[Main]\r\nCacheBlacklistQueries=0\r\n");
  filter->LoadSettings();
  // At 45002.5 record c is exactly 24 hours old and goes, while f is now 12 hours old and stays.
  now += 1;
  AdvanceTimers(1200000);
  EXPECT_EQ(filter->LookupCache.ToVector(), (Lines{records[5]}));
}

TEST_F(Purge, DueEventsArriveWithTheHostsNextCall) {
  folder.Write("Sconce.ini", "[Main]\r\nCacheBlacklistQueries=1\r\n");
  Create();
  now = 45001.5;
  Fill();
  // Moves the clock without AdvanceTimers, which would deliver the event itself; here only the
  // host's call can do so.
  enginetest::FakeMilliseconds() += 1200000;
  double probability = 0;
  filter->CheckHeaders(1, nullptr, probability);
  EXPECT_EQ(filter->LookupCache.Size(), 3u) << "delivered before the header walk";

  Fill();
  enginetest::FakeMilliseconds() += 1200000;
  // A busy filter purges nothing, so the count of 3 shows that MessageDone ends the busy state
  // before it delivers the timers.
  filter->Busy = true;
  filter->MessageDone(1);
  EXPECT_EQ(filter->LookupCache.Size(), 3u) << "delivered once the message is done";
}

}  // namespace
