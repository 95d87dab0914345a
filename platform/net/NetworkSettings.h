#pragma once

#include <string>
#include <vector>

namespace net {

// Process-wide host-name overrides, in the form "host:port:address"
// ("cdn.test:8080:127.0.0.1"): requests to that host and port connect to the
// address without asking the resolver. Tests use them to give made-up host
// names to the loopback server. Replaces the previous list; applies to
// requests started afterwards.
void setResolveOverrides(std::vector<std::string> entries);
std::vector<std::string> resolveOverrides();

// A PEM file of certificate authorities to trust instead of the system's
// (tests trust their own throw-away authority this way); empty restores the
// system's store. Certificates are always verified, host names included.
void setCertificateAuthorityFile(std::string path);
std::string certificateAuthorityFile();

} // namespace net
