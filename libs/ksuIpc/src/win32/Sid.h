// Security identifiers as their canonical text ("S-1-5-18"), which is how the
// transport compares, logs and configures them.
#ifndef KSUIPC_SID_H
#define KSUIPC_SID_H

#include <windows.h>

#include <string>
#include <vector>

namespace ksu {

constexpr const char* kSystemSid = "S-1-5-18";

// Each is empty when the system cannot tell (GetLastError says why).
std::string SidToText(PSID pSid);
std::string TokenUserSid(HANDLE hToken);
// The user this process runs as.
std::string CurrentUserSid();
// The user a process runs as, read from its token.
std::string ProcessUserSid(DWORD nPid);
// The groups of a process's token, enabled ones only; empty when unreadable.
std::vector<std::string> ProcessGroupSids(DWORD nPid);
// A SID text in canonical form: "s-1-5-18" and the alias "SY" both give "S-1-5-18".
std::string CanonicalSid(const std::string& strSid);

}  // namespace ksu

#endif
