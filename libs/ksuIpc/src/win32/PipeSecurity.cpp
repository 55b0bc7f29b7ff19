#include "PipeSecurity.h"

#include <sddl.h>

namespace ksu {

// P: nothing inherited, so no default entry (such as Everyone) joins the three.
// GA for each: they are trusted alike, and the server's user opens the further
// instances of the pipe under it.
std::string PipeSecurityText(const std::string& strServerSid)
{
    return "D:P(A;;GA;;;" + strServerSid + ")(A;;GA;;;SY)(A;;GA;;;BA)";
}

CPipeSecurity::~CPipeSecurity()
{
    if (m_pDescriptor != nullptr) {
        ::LocalFree(m_pDescriptor);
    }
}

bool CPipeSecurity::Build(const std::string& strServerSid)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(PipeSecurityText(strServerSid).c_str(), SDDL_REVISION_1,
                                                                &pDescriptor, nullptr)) {
        return false;
    }
    if (m_pDescriptor != nullptr) {
        ::LocalFree(m_pDescriptor);
    }
    m_pDescriptor = pDescriptor;
    m_attributes.nLength = sizeof(m_attributes);
    m_attributes.lpSecurityDescriptor = m_pDescriptor;
    m_attributes.bInheritHandle = FALSE;
    return true;
}

}  // namespace ksu
