// The IP Helper library, loaded at run time so that the plug-in starts even
// where it is missing, and its GetNetworkParams.
#include "platform/SystemDns.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {

using GetNetworkParamsFn = DWORD(WINAPI*)(PFIXED_INFO, PULONG);

// Guards library and loadCount, and keeps loading and releasing apart. The two atomics are also
// read without it.
std::mutex loadMutex;
HMODULE library = nullptr;
std::atomic<GetNetworkParamsFn> getNetworkParams{nullptr};
std::atomic<bool> loaded{false};
int loadCount = 0;

// A fixed-size text field up to its terminating zero (or its end), trimmed
// of blanks at both ends.
std::string FieldText(const char* field, size_t size) {
  size_t len = 0;
  while (len < size && field[len] != '\0') ++len;
  // Comparing with <= ' ' drops tabs and other control characters as well as blanks.
  size_t start = 0;
  while (start < len && static_cast<unsigned char>(field[start]) <= ' ') ++start;
  while (len > start && static_cast<unsigned char>(field[len - 1]) <= ' ') --len;
  return std::string(field + start, len - start);
}

}  // namespace

// Loads once until ReleaseIpHelper: the first test avoids the lock, the second catches a load made
// while this thread waited. True means the library is in; GetNetworkParams may still be absent.
// After a failure the next call tries again.
bool LoadIpHelper() {
  if (loaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(loadMutex);
  if (loaded.load(std::memory_order_relaxed)) return true;
  HMODULE module = LoadLibraryA("IPHLPAPI.DLL");
  if (module == nullptr) return false;
  library = module;
  ++loadCount;
  getNetworkParams.store(
      reinterpret_cast<GetNetworkParamsFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetNetworkParams"))),
      std::memory_order_relaxed);
  // Set last with release order, so a thread that sees true without the lock also sees the pointer
  // stored above.
  loaded.store(true, std::memory_order_release);
  return true;
}

bool HaveGetNetworkParams() { return getNetworkParams.load(std::memory_order_acquire) != nullptr; }

void ReleaseIpHelper() {
  std::lock_guard<std::mutex> lock(loadMutex);
  if (!loaded.load(std::memory_order_relaxed)) return;
  // Flag and pointer are cleared before the library goes; the next LoadIpHelper then loads it
  // again and raises the count.
  loaded.store(false, std::memory_order_release);
  getNetworkParams.store(nullptr, std::memory_order_relaxed);
  FreeLibrary(library);
  library = nullptr;
}

int IpHelperLoadCount() {
  std::lock_guard<std::mutex> lock(loadMutex);
  return loadCount;
}

void SetResolverConfigPath(const std::string&) {}

uint32_t ReadSystemNetworkParams(SystemNetworkParams& params) {
  uint32_t result = 50;  // ERROR_NOT_SUPPORTED
  if (!LoadIpHelper()) return result;
  const GetNetworkParamsFn fn = getNetworkParams.load(std::memory_order_acquire);
  if (fn == nullptr) return result;

  ULONG size = 0;
  // With no buffer the call reports the size needed, and ERROR_BUFFER_OVERFLOW is the expected
  // answer.
  result = fn(nullptr, &size);
  if (result != ERROR_BUFFER_OVERFLOW) return result;
  if (size < sizeof(FIXED_INFO)) size = sizeof(FIXED_INFO);
  // The system links the server entries inside this buffer; allocate it as
  // 8-byte units so the structure is properly aligned.
  std::vector<unsigned long long> buffer((size + sizeof(unsigned long long) - 1) / sizeof(unsigned long long));
  auto* info = reinterpret_cast<FIXED_INFO*>(buffer.data());
  // If the data outgrew the buffer since the first call, this fails and its code goes to the
  // caller without a retry.
  result = fn(info, &size);
  if (result != 0) return result;

  SystemNetworkParams out;
  out.DnsServerCount = 0;
  out.HostName = FieldText(info->HostName, sizeof info->HostName);
  out.DomainName = FieldText(info->DomainName, sizeof info->DomainName);
  out.ScopeId = FieldText(info->ScopeId, sizeof info->ScopeId);
  out.NodeType = info->NodeType;
  out.EnableRouting = info->EnableRouting;
  out.EnableProxy = info->EnableProxy;
  out.EnableDns = info->EnableDns;
  // The first entry is part of the structure itself, so only its text tells whether it holds a
  // server. If it is empty, the loop below fills slot 0 from the next entry.
  out.DnsServers[0] = FieldText(info->DnsServerList.IpAddress.String, sizeof info->DnsServerList.IpAddress.String);
  if (!out.DnsServers[0].empty()) out.DnsServerCount = 1;
  for (const IP_ADDR_STRING* entry = info->DnsServerList.Next;
       entry != nullptr && out.DnsServerCount < kMaxSystemDnsServers; entry = entry->Next) {
    out.DnsServers[out.DnsServerCount] = FieldText(entry->IpAddress.String, sizeof entry->IpAddress.String);
    ++out.DnsServerCount;
  }
  // Assigned only at the end, so each earlier return leaves params unchanged.
  params = out;
  return result;
}

}  // namespace platform
