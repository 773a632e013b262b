#pragma once
// The registered domain of a host name: its public suffix by the Public
// Suffix List (ICANN and private sections, wildcard and exception rules,
// every single label a suffix of its own) and one label more.
#include <string_view>

namespace scan {

// For a lower-case ASCII name without a trailing dot and without empty
// labels (international labels as A-labels): the registered domain, the end
// of the name. Empty when the name is itself a public suffix ("co.uk",
// "github.io", "example").
std::string_view RegisteredDomain(std::string_view host);

// The version of the list compiled in (the Debian package's).
const char* PublicSuffixListVersion();

}  // namespace scan
