#pragma once
// `ravelin test [SERVER...]`: the configuration dialog's "Test Server" from
// the command line. Each server (default: every entry of both server lists)
// is asked for its RFC 5782 test entry, "2.0.0.127." + the zone, type A,
// through the home's DNS server with its TimeoutInterval; the answer, its
// time and the dialog's verdict are shown. A disabled server that answers
// is enabled again, as the dialog does (the lists keep their order). A
// server that fails is not disabled here ("ravelin config disable" does
// that): one failed test says little about an outage that may pass.
#include <string>
#include <vector>

namespace ravelin {

// 0 every server answered; 1 one did not (or none is configured); 2 no
// plugins folder; 78 no DNS server to ask.
int RunTest(const std::string& home, const std::vector<std::string>& servers);

}  // namespace ravelin
