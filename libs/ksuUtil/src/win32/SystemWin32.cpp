/*
 * Provides thread ids, thread names and text encoding on Win32. The naming calls are looked up in
 * kernel32 at run time, so a system without them gets no name instead of a load failure. Both
 * encoding directions go through one converter with the code pages swapped.
 */
#include "System.h"

#include <windows.h>

namespace ksu {
namespace sys {

namespace {

using PFN_SetThreadDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using PFN_GetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// SetThreadDescription exists from Windows 10 1607 on; look it up at run time.
template <class Fn>
Fn Kernel32Function(const char* pszName)
{
    HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
    return hKernel != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(hKernel, pszName)))
                              : nullptr;
}

// Goes through UTF-16, as Win32 has no direct call between two code pages. strOut is written only
// once everything has succeeded.
bool Convert(UINT nFromCodePage, UINT nToCodePage, const std::string& strIn, std::string& strOut)
{
    // A zero length makes the API call fail, though empty text is a valid input.
    if (strIn.empty()) {
        strOut.clear();
        return true;
    }
    const int nIn = static_cast<int>(strIn.size());
    // The null buffer asks only for the length needed. Malformed input gives 0 here and ends the
    // conversion.
    const int nWide = MultiByteToWideChar(nFromCodePage, MB_ERR_INVALID_CHARS, strIn.data(), nIn, nullptr, 0);
    if (nWide <= 0) {
        return false;
    }
    std::wstring strWide(static_cast<size_t>(nWide), L'\0');
    MultiByteToWideChar(nFromCodePage, MB_ERR_INVALID_CHARS, strIn.data(), nIn, &strWide[0], nWide);
    const int nOut = WideCharToMultiByte(nToCodePage, 0, strWide.data(), nWide, nullptr, 0, nullptr, nullptr);
    if (nOut <= 0) {
        return false;
    }
    std::string strResult(static_cast<size_t>(nOut), '\0');
    WideCharToMultiByte(nToCodePage, 0, strWide.data(), nWide, &strResult[0], nOut, nullptr, nullptr);
    strOut.swap(strResult);
    return true;
}

}  // namespace

uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

void SetCurrentThreadName(const char* pszName)
{
    auto pfnSet = Kernel32Function<PFN_SetThreadDescription>("SetThreadDescription");
    if (pfnSet == nullptr || pszName == nullptr) {
        return;
    }
    std::string strWideSource(pszName);
    std::wstring strWide(strWideSource.begin(), strWideSource.end());
    pfnSet(GetCurrentThread(), strWide.c_str());
}

std::string CurrentThreadName()
{
    auto pfnGet = Kernel32Function<PFN_GetThreadDescription>("GetThreadDescription");
    PWSTR pszWide = nullptr;
    // An unnamed thread succeeds with an empty string; the empty result therefore also covers a
    // missing function or a failed call.
    if (pfnGet == nullptr || FAILED(pfnGet(GetCurrentThread(), &pszWide)) || pszWide == nullptr) {
        return std::string();
    }
    std::string strName;
    for (PWSTR p = pszWide; *p != 0; ++p) {
        strName.push_back(static_cast<char>(*p));
    }
    // The buffer belongs to the caller once the call succeeds.
    LocalFree(pszWide);
    return strName;
}

bool NarrowFromUtf8(const std::string& strIn, std::string& strOut) { return Convert(CP_UTF8, CP_ACP, strIn, strOut); }

bool Utf8FromNarrow(const std::string& strIn, std::string& strOut) { return Convert(CP_ACP, CP_UTF8, strIn, strOut); }

}  // namespace sys
}  // namespace ksu
