#pragma once
// The contract between the Torvane mail filter and a spam-check plug-in:
// service codes, the records both sides exchange and the callback types.
// Shared byte for byte by the plug-in and every host build, so it depends on
// nothing but the standard library.
//
// The binding layout is the one of 32-bit Windows (pointers of 4 bytes,
// little-endian, C calling convention); it is asserted below for every
// 32-bit build. A 64-bit native build keeps the same fields in the same
// order with 8-byte pointers; plug-in and host then agree because they are
// compiled from this one header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/PluginExport.h"

// Calling convention of the exports, the callbacks and the host's service
// callback.
#define TORVANE_CC RAVELIN_CDECL

namespace torvane {

// Service codes. Codes 0-7 are sent by the host to the plug-in, codes from
// 0x10000000 by the plug-in to the host.
constexpr int32_t SERV_INIT = 0;
constexpr int32_t SERV_GETRECV = 1;
constexpr int32_t SERV_GETSETTINGSEXT = 2;
constexpr int32_t SERV_WANTHIGHESTPRIORITY = 3;
constexpr int32_t SERV_LANGUAGECHANGED = 4;
constexpr int32_t SERV_LEARN = 5;
constexpr int32_t SERV_WANTTRAININGAREACONTROL = 6;
constexpr int32_t SERV_TRAININGAREACONTROL = 7;
constexpr int32_t SERV_TRANSLATEWINDOW = 0x10000000;
constexpr int32_t SERV_TRANSLATEMENU = 0x10000001;
constexpr int32_t SERV_TRANSLATESTRING = 0x10000002;
constexpr int32_t SERV_FOUNDSPAMWORDS = 0x10000003;
constexpr int32_t SERV_GETTORVANEVER = 0x10000004;
constexpr int32_t SERV_GETPLAINTEXT = 0x10000005;
constexpr int32_t SERV_MIMEENCODE = 0x10000006;
constexpr int32_t SERV_MIMEDECODE = 0x10000007;
constexpr int32_t SERV_SETCONFIGVALUE = 0x10000008;
constexpr int32_t SERV_GETCONFIGVALUE = 0x10000009;
// There are no codes between 0x10000009 and 0x10000010.
constexpr int32_t SERV_LEARNFROMMESSAGE = 0x10000010;
constexpr int32_t SERV_NOTRAINING = 0x10000011;
constexpr int32_t SERV_USER = static_cast<int32_t>(0xA0000000u);

// The name of a service code for the log; a code not listed above as
// 8 upper-case hexadecimal digits ("0000000A").
inline std::string ServiceName(int32_t code) {
  switch (code) {
    case SERV_INIT: return "SERV_INIT";
    case SERV_GETRECV: return "SERV_GETRECV";
    case SERV_GETSETTINGSEXT: return "SERV_GETSETTINGSEXT";
    case SERV_WANTHIGHESTPRIORITY: return "SERV_WANTHIGHESTPRIORITY";
    case SERV_LANGUAGECHANGED: return "SERV_LANGUAGECHANGED";
    case SERV_LEARN: return "SERV_LEARN";
    case SERV_WANTTRAININGAREACONTROL: return "SERV_WANTTRAININGAREACONTROL";
    case SERV_TRAININGAREACONTROL: return "SERV_TRAININGAREACONTROL";
    case SERV_TRANSLATEWINDOW: return "SERV_TRANSLATEWINDOW";
    case SERV_TRANSLATEMENU: return "SERV_TRANSLATEMENU";
    case SERV_TRANSLATESTRING: return "SERV_TRANSLATESTRING";
    case SERV_FOUNDSPAMWORDS: return "SERV_FOUNDSPAMWORDS";
    case SERV_GETTORVANEVER: return "SERV_GETTORVANEVER";
    case SERV_GETPLAINTEXT: return "SERV_GETPLAINTEXT";
    case SERV_MIMEENCODE: return "SERV_MIMEENCODE";
    case SERV_MIMEDECODE: return "SERV_MIMEDECODE";
    case SERV_SETCONFIGVALUE: return "SERV_SETCONFIGVALUE";
    case SERV_GETCONFIGVALUE: return "SERV_GETCONFIGVALUE";
    case SERV_LEARNFROMMESSAGE: return "SERV_LEARNFROMMESSAGE";
    case SERV_NOTRAINING: return "SERV_NOTRAINING";
    case SERV_USER: return "SERV_USER";
    default: break;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex(8, '0');
  uint32_t value = static_cast<uint32_t>(code);
  for (int i = 7; i >= 0; --i, value >>= 4) hex[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return hex;
}

// Packed version number: major in bits 16-23, minor in bits 8-15, release in
// bits 0-7.
constexpr uint32_t MakeVersion(uint32_t major, uint32_t minor, uint32_t release) {
  return major * 65536u + minor * 256u + release;
}

// Result of ReceiveService and of the host's service callback: a 32-bit
// integer, wide enough for an address on a 64-bit build (SERV_LANGUAGECHANGED
// answers one).
using ServiceResult = intptr_t;

// Exchanged in both directions: the host passes one to ReceiveService, the
// plug-in passes one to the host's service callback.
struct ServiceRecord {
  int32_t cbSize;    // the record's size when the plug-in sends; not checked on receipt
  const char* name;  // the plug-in always sends "Torvane"
  int32_t code;      // SERV_* code
  int16_t wParam;    // 16-bit parameter (a message identifier 0..32767 where one is carried)
  int16_t zero;      // always 0 when the plug-in sends
  intptr_t lParam;   // 32-bit parameter or pointer
};

using HostServiceFunc = ServiceResult(TORVANE_CC*)(ServiceRecord* record);

// One header field as the host hands it to IsSpamFunc_HDR (host-owned).
struct HeaderRecord {
  const char* name;
  const char* value;
  const void* reserved;      // not read by the plug-in
  const HeaderRecord* next;  // null after the last field
};

// Callbacks offered in the information record. id: the host's message
// identifier; prob: the host's spam probability; text: NUL-terminated.
using InitFuncType = int32_t(TORVANE_CC*)();
using FreeFuncType = void(TORVANE_CC*)();
using ConfigFuncType = void(TORVANE_CC*)(intptr_t value);
// header: address of a cell holding the address of the first HeaderRecord.
using HeaderCheckFunc = int32_t(TORVANE_CC*)(int32_t id, const HeaderRecord* const* header, double* prob);
using BodyCheckFunc = int32_t(TORVANE_CC*)(int32_t id, const char* text, double* prob);

// Fixed text fields hold at most this many characters and a NUL.
constexpr size_t kPluginTextField = 80;

// The information record (276 bytes on 32-bit Windows), a static record of
// the plug-in refilled by every GetSpamCheckPluginInfo.
struct PluginInfo {
  uint32_t Version;
  uint32_t HostVersion;
  char Name[kPluginTextField];
  char Author[kPluginTextField];
  char Desc[kPluginTextField];
  InitFuncType InitFunc;
  FreeFuncType FreeFunc;
  ConfigFuncType ConfigFunc;
  HeaderCheckFunc IsSpamFunc_HDR;
  BodyCheckFunc HtmlFunc;           // null in scanned mode
  BodyCheckFunc IsSpamFunc_NOHTML;  // null in scanned mode
  BodyCheckFunc IsSpamFunc;         // IsSpamFunc_Scanned in scanned mode
};

// Parameter blocks of the text services, passed as lParam. The plug-in
// clears the destination buffer before the call and reads it back as a
// NUL-terminated text no longer than bufferSize. For an empty source the
// buffer is null and its size 0.
struct TranslateStringBlock {
  int32_t zero;
  const char* source;
  char* buffer;
  int32_t bufferSize;  // 4 x source length
};

struct GetPlainTextBlock {
  int32_t zero;
  const char* source;
  char* buffer;
  int32_t bufferSize;  // 2 x source length
  int32_t convert;     // all bits set = true, 0 = false
};

// Encoding kinds of SERV_MIMEDECODE.
constexpr int16_t kMimeBase64Body = 1;
constexpr int16_t kMimeHeaderValue = 4;

struct MimeDecodeBlock {
  int32_t zero;
  const char* source;
  char* buffer;
  int32_t bufferSize;  // 4 x source length
  int16_t kind;        // kMimeBase64Body or kMimeHeaderValue
  int16_t zero2;
};

// The exports, looked up by name.
using GetSpamCheckPluginInfoFunc = PluginInfo*(TORVANE_CC*)();
using ReceiveServiceFunc = ServiceResult(TORVANE_CC*)(ServiceRecord* record);
constexpr const char* kGetSpamCheckPluginInfoName = "GetSpamCheckPluginInfo";
constexpr const char* kReceiveServiceName = "ReceiveService";

// The 32-bit contract, asserted wherever pointers have 4 bytes.
// Kept as written: the formatter splits the message text anew on every run.
// clang-format off
#define TORVANE_ASSERT_OFFSET(type, field, offset) \
  static_assert(sizeof(void*) != 4 || offsetof(type, field) == (offset), \
                #type "." #field " must be at offset " #offset)
// clang-format on
#define TORVANE_ASSERT_SIZE(type, size) \
  static_assert(sizeof(void*) != 4 || sizeof(type) == (size), #type " must be " #size " bytes")

TORVANE_ASSERT_SIZE(PluginInfo, 276);
TORVANE_ASSERT_OFFSET(PluginInfo, Version, 0);
TORVANE_ASSERT_OFFSET(PluginInfo, HostVersion, 4);
TORVANE_ASSERT_OFFSET(PluginInfo, Name, 8);
TORVANE_ASSERT_OFFSET(PluginInfo, Author, 88);
TORVANE_ASSERT_OFFSET(PluginInfo, Desc, 168);
TORVANE_ASSERT_OFFSET(PluginInfo, InitFunc, 248);
TORVANE_ASSERT_OFFSET(PluginInfo, FreeFunc, 252);
TORVANE_ASSERT_OFFSET(PluginInfo, ConfigFunc, 256);
TORVANE_ASSERT_OFFSET(PluginInfo, IsSpamFunc_HDR, 260);
TORVANE_ASSERT_OFFSET(PluginInfo, HtmlFunc, 264);
TORVANE_ASSERT_OFFSET(PluginInfo, IsSpamFunc_NOHTML, 268);
TORVANE_ASSERT_OFFSET(PluginInfo, IsSpamFunc, 272);

TORVANE_ASSERT_SIZE(ServiceRecord, 20);
TORVANE_ASSERT_OFFSET(ServiceRecord, cbSize, 0);
TORVANE_ASSERT_OFFSET(ServiceRecord, name, 4);
TORVANE_ASSERT_OFFSET(ServiceRecord, code, 8);
TORVANE_ASSERT_OFFSET(ServiceRecord, wParam, 12);
TORVANE_ASSERT_OFFSET(ServiceRecord, zero, 14);
TORVANE_ASSERT_OFFSET(ServiceRecord, lParam, 16);

TORVANE_ASSERT_SIZE(HeaderRecord, 16);
TORVANE_ASSERT_OFFSET(HeaderRecord, name, 0);
TORVANE_ASSERT_OFFSET(HeaderRecord, value, 4);
TORVANE_ASSERT_OFFSET(HeaderRecord, reserved, 8);
TORVANE_ASSERT_OFFSET(HeaderRecord, next, 12);

TORVANE_ASSERT_SIZE(TranslateStringBlock, 16);
TORVANE_ASSERT_OFFSET(TranslateStringBlock, source, 4);
TORVANE_ASSERT_OFFSET(TranslateStringBlock, buffer, 8);
TORVANE_ASSERT_OFFSET(TranslateStringBlock, bufferSize, 12);

TORVANE_ASSERT_SIZE(GetPlainTextBlock, 20);
TORVANE_ASSERT_OFFSET(GetPlainTextBlock, source, 4);
TORVANE_ASSERT_OFFSET(GetPlainTextBlock, buffer, 8);
TORVANE_ASSERT_OFFSET(GetPlainTextBlock, bufferSize, 12);
TORVANE_ASSERT_OFFSET(GetPlainTextBlock, convert, 16);

TORVANE_ASSERT_SIZE(MimeDecodeBlock, 20);
TORVANE_ASSERT_OFFSET(MimeDecodeBlock, source, 4);
TORVANE_ASSERT_OFFSET(MimeDecodeBlock, buffer, 8);
TORVANE_ASSERT_OFFSET(MimeDecodeBlock, bufferSize, 12);
TORVANE_ASSERT_OFFSET(MimeDecodeBlock, kind, 16);
TORVANE_ASSERT_OFFSET(MimeDecodeBlock, zero2, 18);

#undef TORVANE_ASSERT_OFFSET
#undef TORVANE_ASSERT_SIZE

}  // namespace torvane
