// The pipe's DACL. Between two users its effect needs a second account, which
// wine does not have: these tests check the rules the descriptor carries.
#include "norvaProtocol/Wire.h"
#include "PipeSecurity.h"
#include "Sid.h"
#include "TransportSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <set>
#include <string>

namespace norva {
namespace test {
namespace {

struct DaclEntry {
    std::string strSid;
    BYTE nType;
    ACCESS_MASK nMask;
    bool operator<(const DaclEntry& other) const { return strSid < other.strSid; }
};

// The entries of a DACL; fails the test when there is none.
std::vector<DaclEntry> EntriesOf(PACL pDacl)
{
    std::vector<DaclEntry> vecEntry;
    EXPECT_NE(pDacl, nullptr);
    if (pDacl == nullptr) {
        return vecEntry;
    }
    for (DWORD i = 0; i < pDacl->AceCount; ++i) {
        void* pAce = nullptr;
        EXPECT_TRUE(::GetAce(pDacl, i, &pAce));
        const auto* pHeader = static_cast<const ACE_HEADER*>(pAce);
        const auto* pAllowed = static_cast<const ACCESS_ALLOWED_ACE*>(pAce);
        vecEntry.push_back(
            DaclEntry{ksu::SidToText(const_cast<DWORD*>(&pAllowed->SidStart)), pHeader->AceType, pAllowed->Mask});
    }
    return vecEntry;
}

std::set<std::string> SidsOf(const std::vector<DaclEntry>& vecEntry)
{
    std::set<std::string> setSid;
    for (const DaclEntry& entry : vecEntry) {
        setSid.insert(entry.strSid);
    }
    return setSid;
}

const std::set<std::string> kExpectedSids = {"S-1-5-21-1-2-3-1000", "S-1-5-18", "S-1-5-32-544"};

TEST(PipeSecurityTest, GrantsExactlyTheServersUserSystemAndAdministrators)
{
    ksu::CPipeSecurity security;
    ASSERT_TRUE(security.Build("S-1-5-21-1-2-3-1000", {}));
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(security.Descriptor(), &bPresent, &pDacl, &bDefaulted));
    EXPECT_TRUE(bPresent);
    const std::vector<DaclEntry> vecEntry = EntriesOf(pDacl);
    ASSERT_EQ(vecEntry.size(), 3u);
    EXPECT_EQ(SidsOf(vecEntry), kExpectedSids);
    for (const DaclEntry& entry : vecEntry) {
        EXPECT_EQ(entry.nType, ACCESS_ALLOWED_ACE_TYPE) << entry.strSid;
        EXPECT_EQ(entry.nMask, static_cast<ACCESS_MASK>(GENERIC_ALL)) << entry.strSid;
    }
    EXPECT_EQ(security.Attributes()->lpSecurityDescriptor, security.Descriptor());
    EXPECT_FALSE(security.Attributes()->bInheritHandle);
}

// A listed peer may connect, not make an instance that would answer for the pipe;
// the server's own SID and SYSTEM, listed, keep their full entries only.
TEST(PipeSecurityTest, GrantsAListedSidReadAndWriteButNoInstance)
{
    ksu::CPipeSecurity security;
    ASSERT_TRUE(security.Build("S-1-5-21-1-2-3-1000", {"S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-1000", "S-1-5-18"}));
    BOOL bPresent = FALSE;
    BOOL bDefaulted = FALSE;
    PACL pDacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(security.Descriptor(), &bPresent, &pDacl, &bDefaulted));
    const std::vector<DaclEntry> vecEntry = EntriesOf(pDacl);
    ASSERT_EQ(vecEntry.size(), 4u);
    const DaclEntry& listed = vecEntry.back();
    EXPECT_EQ(listed.strSid, "S-1-5-21-1-2-3-1001");
    EXPECT_EQ(listed.nType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(listed.nMask, static_cast<ACCESS_MASK>(ksu::kPeerPipeAccess));
    EXPECT_EQ(listed.nMask & FILE_CREATE_PIPE_INSTANCE, 0u);
    EXPECT_EQ(listed.nMask & (FILE_READ_DATA | FILE_WRITE_DATA),
              static_cast<ACCESS_MASK>(FILE_READ_DATA | FILE_WRITE_DATA));
}

// Protected: no entry of the parent's (such as Everyone) joins it.
TEST(PipeSecurityTest, InheritsNothing)
{
    ksu::CPipeSecurity security;
    ASSERT_TRUE(security.Build("S-1-5-21-1-2-3-1000", {}));
    SECURITY_DESCRIPTOR_CONTROL nControl = 0;
    DWORD nRevision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(security.Descriptor(), &nControl, &nRevision));
    EXPECT_NE(nControl & SE_DACL_PROTECTED, 0);
}

TEST(PipeSecurityTest, RefusesAServerSidThatIsNone)
{
    ksu::CPipeSecurity security;
    EXPECT_FALSE(security.Build("not-a-sid", {}));
    EXPECT_EQ(security.Descriptor(), nullptr);
}

class ListeningPipeSecurityTest : public ServerTest {};

// The pipe the server opens carries those entries, with the running user's SID.
TEST_F(ListeningPipeSecurityTest, ThePipeCarriesTheDacl)
{
    StartServer();
    const HANDLE hPipe =
        ::CreateFileA(SocketPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(hPipe, INVALID_HANDLE_VALUE);
    PACL pDacl = nullptr;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(hPipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pDacl, nullptr,
                                &pDescriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<DaclEntry> vecEntry = EntriesOf(pDacl);
    ::LocalFree(pDescriptor);
    ::CloseHandle(hPipe);
    EXPECT_EQ(vecEntry.size(), 3u);
    EXPECT_EQ(SidsOf(vecEntry), (std::set<std::string>{ksu::CurrentUserSid(), "S-1-5-18", "S-1-5-32-544"}));
}

}  // namespace
}  // namespace test
}  // namespace norva
