/*
 * Checks a plug-in's information record by reading it as raw bytes at fixed offsets, independently
 * of the struct in the shared header, and then comparing both views. CheckLayout reads the version
 * words, the three texts and the callback slots through small helpers and adds a line to
 * report.problems for each deviation. It does not stop at the first one, so a single run lists
 * them together; only a null record ends the check early. An empty problems list means that the
 * record passed.
 */
#include "host/testhost/LayoutCheck.h"

#include <cstring>

namespace testhost {

namespace {

constexpr size_t kPointer = sizeof(void*);
// The record's bytes as the contract numbers them.
constexpr size_t kVersionAt = 0, kHostVersionAt = 4, kNameAt = 8, kAuthorAt = 88, kDescAt = 168;
// The size includes the NUL, so a text has at most 79 characters. The three fields lie end to end:
// 8 + 80 = 88, 88 + 80 = 168, 168 + 80 = 248, where the slots begin.
constexpr size_t kTextSize = 80;
constexpr size_t kSlotsAt = 248;
constexpr size_t kSlotCount = 7;
// With 8-byte pointers this is 248 + 7 * 8 = 304. 248 is a multiple of 8, so no padding comes
// before the slots.
constexpr size_t kRecordSize = kSlotsAt + kSlotCount * kPointer;  // 276 on 32-bit Windows
// In slot order; CheckLayout uses the same indices, so the order here must not change.
const char* const kSlotNames[kSlotCount] = {"InitFunc", "FreeFunc",          "ConfigFunc", "IsSpamFunc_HDR",
                                            "HtmlFunc", "IsSpamFunc_NOHTML", "IsSpamFunc"};

// Puts the word together with the lowest byte first, whatever the machine's own byte order: 04 03
// 02 01 gives 0x01020304. The casts keep the shift by 24 out of a signed int's sign bit.
uint32_t Word(const unsigned char* bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

const void* Slot(const unsigned char* bytes, size_t index) {
  const void* p = nullptr;
  std::memcpy(&p, bytes + kSlotsAt + index * kPointer, kPointer);
  return p;
}

// A text field: a NUL within its 80 bytes, zeros after it.
std::string Text(const unsigned char* bytes, size_t at, const char* field, std::vector<std::string>& problems) {
  const void* nul = std::memchr(bytes + at, 0, kTextSize);
  if (!nul) {
    problems.push_back(std::string(field) + ": no NUL within 80 bytes");
    return std::string();
  }
  const size_t length = static_cast<size_t>(static_cast<const unsigned char*>(nul) - (bytes + at));
  // Reports only the first stray byte, by its offset in the record. A Name of 6 letters has its
  // NUL at byte 14, so bytes 14 to 87 must be 0.
  for (size_t i = length; i < kTextSize; ++i)
    if (bytes[at + i] != 0) {
      problems.push_back(std::string(field) + ": byte " + std::to_string(at + i) + " after the NUL is not 0");
      break;
    }
  return std::string(reinterpret_cast<const char*>(bytes + at), length);
}

// Copies a function pointer's bytes into an object pointer, so that it can be compared with a
// slot. The static_assert stops the build where the two differ in size.
template <class F>
const void* Address(F function) {
  const void* p = nullptr;
  static_assert(sizeof(function) == sizeof(p));
  std::memcpy(&p, &function, sizeof p);
  return p;
}

}  // namespace

LayoutReport CheckLayout(const torvane::PluginInfo* info, const hostcommon::PluginLibrary& library) {
  LayoutReport report;
  if (!info) {
    report.problems.push_back("GetSpamCheckPluginInfo returned null");
    return report;
  }
  if (sizeof(torvane::PluginInfo) != kRecordSize)
    report.problems.push_back("record size " + std::to_string(sizeof(torvane::PluginInfo)) + ", expected " +
                              std::to_string(kRecordSize));
  const auto* bytes = reinterpret_cast<const unsigned char*>(info);
  report.version = Word(bytes, kVersionAt);
  report.hostVersion = Word(bytes, kHostVersionAt);
  report.name = Text(bytes, kNameAt, "Name", report.problems);
  report.author = Text(bytes, kAuthorAt, "Author", report.problems);
  report.desc = Text(bytes, kDescAt, "Desc", report.problems);
  // Also applies when Text found no NUL and returned an empty string; that record then gets two
  // lines.
  if (report.name.empty()) report.problems.push_back("Name is empty");

  const void* slots[kSlotCount];
  for (size_t i = 0; i < kSlotCount; ++i) {
    slots[i] = Slot(bytes, i);
    // Null slots are passed over here, because whether null is allowed depends on the slot and is
    // decided below.
    if (slots[i] && !library.Contains(slots[i]))
      report.problems.push_back(std::string(kSlotNames[i]) + " does not point into the plug-in library");
  }
  for (size_t i = 0; i < 4; ++i)
    if (!slots[i]) report.problems.push_back(std::string(kSlotNames[i]) + " is null");
  // True only when both HtmlFunc and IsSpamFunc_NOHTML are null. If just one is set the mode reads
  // as normal, and the pair is reported below.
  report.scannedMode = !slots[4] && !slots[5];
  if (!slots[6]) report.problems.push_back("IsSpamFunc is null");
  if ((slots[4] == nullptr) != (slots[5] == nullptr))
    report.problems.push_back("HtmlFunc and IsSpamFunc_NOHTML must be both set or both null");

  // The shared header must read the same bytes.
  const void* viaHeader[kSlotCount] = {Address(info->InitFunc),   Address(info->FreeFunc),
                                       Address(info->ConfigFunc), Address(info->IsSpamFunc_HDR),
                                       Address(info->HtmlFunc),   Address(info->IsSpamFunc_NOHTML),
                                       Address(info->IsSpamFunc)};
  for (size_t i = 0; i < kSlotCount; ++i)
    if (viaHeader[i] != slots[i]) report.problems.push_back(std::string(kSlotNames[i]) + ": header and bytes disagree");
  if (info->Version != report.version || info->HostVersion != report.hostVersion)
    report.problems.push_back("version words: header and bytes disagree");
  return report;
}

}  // namespace testhost
