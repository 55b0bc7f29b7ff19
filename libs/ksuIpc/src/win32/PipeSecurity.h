// The security descriptor of the endpoint's pipe: a protected DACL that grants
// the server's user, SYSTEM and Administrators, the SIDs the server admits as
// peers enough to connect (not to make instances of the pipe), and no one else.
#ifndef KSUIPC_PIPE_SECURITY_H
#define KSUIPC_PIPE_SECURITY_H

#include <windows.h>

#include <string>
#include <vector>

namespace ksu {

// What a listed SID may do: read and write, but not FILE_CREATE_PIPE_INSTANCE,
// so it cannot serve the pipe's name to others.
constexpr unsigned long kPeerPipeAccess = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_CREATE_PIPE_INSTANCE;

// The descriptor in SDDL for a server run by that user, admitting those SIDs.
std::string PipeSecurityText(const std::string& strServerSid, const std::vector<std::string>& vecAllowedSid);

class CPipeSecurity {
public:
    CPipeSecurity() = default;
    ~CPipeSecurity();
    CPipeSecurity(const CPipeSecurity&) = delete;
    CPipeSecurity& operator=(const CPipeSecurity&) = delete;

    // False when the system refuses the descriptor (GetLastError says why).
    bool Build(const std::string& strServerSid, const std::vector<std::string>& vecAllowedSid);
    PSECURITY_DESCRIPTOR Descriptor() const { return m_pDescriptor; }
    // For CreateNamedPipe; valid while this object lives.
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

private:
    PSECURITY_DESCRIPTOR m_pDescriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace ksu

#endif
