// The security descriptor of the endpoint's pipe: a protected DACL that grants
// the server's user, SYSTEM and Administrators, and no one else.
#ifndef KSUIPC_PIPE_SECURITY_H
#define KSUIPC_PIPE_SECURITY_H

#include <windows.h>

#include <string>

namespace ksu {

// The descriptor in SDDL for a server run by that user.
std::string PipeSecurityText(const std::string& strServerSid);

class CPipeSecurity {
public:
    CPipeSecurity() = default;
    ~CPipeSecurity();
    CPipeSecurity(const CPipeSecurity&) = delete;
    CPipeSecurity& operator=(const CPipeSecurity&) = delete;

    // False when the system refuses the descriptor (GetLastError says why).
    bool Build(const std::string& strServerSid);
    PSECURITY_DESCRIPTOR Descriptor() const { return m_pDescriptor; }
    // For CreateNamedPipe; valid while this object lives.
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

private:
    PSECURITY_DESCRIPTOR m_pDescriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace ksu

#endif
