#include "PipeSecurity.h"

#include "Sid.h"

#include <sddl.h>

#include <cstdio>

namespace ksu {

// P: nothing inherited, so no default entry (such as Everyone) joins the three.
// GA for each: they are trusted alike, and the server's user opens the further
// instances of the pipe under it.
std::string PipeSecurityText(const std::string& strServerSid, const std::vector<std::string>& vecAllowedSid)
{
    std::string strText = "D:P(A;;GA;;;" + strServerSid + ")(A;;GA;;;SY)(A;;GA;;;BA)";
    char szAccess[16];
    std::snprintf(szAccess, sizeof(szAccess), "0x%lx", kPeerPipeAccess);
    for (const std::string& strSid : vecAllowedSid) {
        if (strSid != strServerSid && strSid != kSystemSid) {
            strText += std::string("(A;;") + szAccess + ";;;" + strSid + ")";
        }
    }
    return strText;
}

CPipeSecurity::~CPipeSecurity()
{
    if (m_pDescriptor != nullptr) {
        ::LocalFree(m_pDescriptor);
    }
}

bool CPipeSecurity::Build(const std::string& strServerSid, const std::vector<std::string>& vecAllowedSid)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(PipeSecurityText(strServerSid, vecAllowedSid).c_str(),
                                                                SDDL_REVISION_1, &pDescriptor, nullptr)) {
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
