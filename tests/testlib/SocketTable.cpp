/*
 * Lists the local UDP ports held by the running process, with one implementation per platform
 * behind the same function. On Windows each row of the system's table carries its owner's process
 * id, so the rows are filtered by that. Elsewhere the table shows only a socket inode, so the
 * inodes behind the process's own descriptors are gathered first and then matched against the
 * rows. A table that cannot be read gives an empty list, the same answer as having no sockets.
 */
#include "tests/testlib/SocketTable.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <string>

namespace testlib {

std::vector<uint16_t> OwnUdpPorts() {
  // Loaded at run time, as the plug-in loads the IP helper library.
  using GetTable = DWORD(WINAPI*)(PVOID, PDWORD, BOOL, ULONG, UDP_TABLE_CLASS, ULONG);
  // The lookup runs on the first call only, and a null result is remembered too. The library is
  // not released, so the stored pointer stays valid.
  static const GetTable get = [] {
    HMODULE library = LoadLibraryA("iphlpapi.dll");
    return library ? reinterpret_cast<GetTable>(reinterpret_cast<void*>(GetProcAddress(library, "GetExtendedUdpTable")))
                   : nullptr;
  }();
  std::vector<uint16_t> ports;
  if (get == nullptr) return ports;
  std::string buffer;
  DWORD size = 0;
  DWORD status = ERROR_INSUFFICIENT_BUFFER;
  // A call that finds the buffer too small puts the needed size in size. The next try adds 4096
  // bytes to that, which leaves room for sockets opened in between.
  for (int tries = 0; tries < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++tries) {
    buffer.resize(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    status = get(buffer.data(), &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
  }
  if (status != NO_ERROR) return ports;
  const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(buffer.data());
  const DWORD self = GetCurrentProcessId();
  // The port sits in the low 16 bits in network byte order, hence the cast before ntohs.
  for (DWORD i = 0; i < table->dwNumEntries; ++i)
    if (table->table[i].dwOwningPid == self) ports.push_back(ntohs(static_cast<u_short>(table->table[i].dwLocalPort)));
  return ports;
}

}  // namespace testlib

#else
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace testlib {

namespace {

// The inodes of the sockets among this process's descriptors.
std::set<unsigned long> OwnSocketInodes() {
  std::set<unsigned long> inodes;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return inodes;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    // readlink writes no terminator. Leaving out the last byte of the zeroed array keeps the text
    // ended for sscanf.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    unsigned long inode = 0;
    // Links of other kinds, such as files and pipes, do not match the pattern and are skipped.
    if (n > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  ::closedir(dir);
  return inodes;
}

}  // namespace

std::vector<uint16_t> OwnUdpPorts() {
  const std::set<unsigned long> own = OwnSocketInodes();
  std::vector<uint16_t> ports;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    // Each colon-joined pair is one token without blanks, so nine strings come before the inode.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos || own.count(inode) == 0) continue;
    // The port is hexadecimal after the colon: 0100007F:0035 gives 53.
    ports.push_back(static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
  }
  return ports;
}

}  // namespace testlib
#endif
