/*
 * Turns the SIDs held in process tokens into text, and normalises configured SID text by a round
 * trip through the system's binary form. The process lookups open the process, then its token, and
 * query the token twice: once for the size, once for the data. Failures come back as empty
 * results.
 */
#include "Sid.h"

#include "Handle.h"

#include <sddl.h>

#include <vector>

namespace ksu {

std::string SidToText(PSID pSid)
{
    char* pszText = nullptr;
    if (!::ConvertSidToStringSidA(pSid, &pszText)) {
        return std::string();
    }
    // Copied because the system allocated the text and LocalFree must release it.
    const std::string strText(pszText);
    ::LocalFree(pszText);
    return strText;
}

std::string TokenUserSid(HANDLE hToken)
{
    // The first query has no buffer, so it is expected to fail and only reports the size needed.
    DWORD nSize = 0;
    ::GetTokenInformation(hToken, TokenUser, nullptr, 0, &nSize);
    if (nSize == 0) {
        return std::string();
    }
    // DWORDs keep the record aligned.
    std::vector<DWORD> vecBuffer((nSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!::GetTokenInformation(hToken, TokenUser, vecBuffer.data(), nSize, &nSize)) {
        return std::string();
    }
    // The SID pointer leads into vecBuffer, so the text is made while the buffer still lives.
    return SidToText(reinterpret_cast<const TOKEN_USER*>(vecBuffer.data())->User.Sid);
}

std::string CurrentUserSid()
{
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
        return std::string();
    }
    const CHandle token(hToken);
    return TokenUserSid(token.Get());
}

std::string ProcessUserSid(DWORD nPid)
{
    const CHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nPid));
    HANDLE hToken = nullptr;
    if (!process.Valid() || !::OpenProcessToken(process.Get(), TOKEN_QUERY, &hToken)) {
        return std::string();
    }
    const CHandle token(hToken);
    return TokenUserSid(token.Get());
}

std::vector<std::string> ProcessGroupSids(DWORD nPid)
{
    const CHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nPid));
    HANDLE hToken = nullptr;
    if (!process.Valid() || !::OpenProcessToken(process.Get(), TOKEN_QUERY, &hToken)) {
        return {};
    }
    const CHandle token(hToken);
    DWORD nSize = 0;
    ::GetTokenInformation(token.Get(), TokenGroups, nullptr, 0, &nSize);
    // Rounded up to whole DWORDs: 45 bytes give (45 + 3) / 4 = 12 DWORDs, which is 48 bytes.
    std::vector<DWORD> vecBuffer((nSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (nSize == 0 || !::GetTokenInformation(token.Get(), TokenGroups, vecBuffer.data(), nSize, &nSize)) {
        return {};
    }
    const auto* pGroups = reinterpret_cast<const TOKEN_GROUPS*>(vecBuffer.data());
    std::vector<std::string> vecSid;
    for (DWORD i = 0; i < pGroups->GroupCount; ++i) {
        // Disabled and deny-only groups lack this flag and grant no access, so they are left out.
        if ((pGroups->Groups[i].Attributes & SE_GROUP_ENABLED) != 0) {
            vecSid.push_back(SidToText(pGroups->Groups[i].Sid));
        }
    }
    return vecSid;
}

// The system's parser passes blanks on some versions; a setting with them is a mistake.
std::string CanonicalSid(const std::string& strSid)
{
    constexpr const char* kSidCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-";
    PSID pSid = nullptr;
    if (strSid.empty() || strSid.find_first_not_of(kSidCharacters) != std::string::npos ||
        !::ConvertStringSidToSidA(strSid.c_str(), &pSid)) {
        return std::string();
    }
    // Formatting the parsed SID gives one spelling for each SID, so plain string comparison is
    // enough.
    const std::string strText = SidToText(pSid);
    ::LocalFree(pSid);
    return strText;
}

}  // namespace ksu
