/*
 * Implements the system layer on Win32: thread identity and names, text encoding, line outputs,
 * file operations and heap trimming. Text is converted between code pages by way of UTF-16. The
 * standard streams and the log file share one line writer, which differs only in whether it closes
 * its handle. Failures come back as false, null, 0 or an empty string; nothing here reports the
 * system's error code.
 */
#include "System.h"

#include <windows.h>

#include <malloc.h>

namespace ksu {
namespace sys {

namespace {

using PFN_SetThreadDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using PFN_GetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// SetThreadDescription exists from Windows 10 1607 on; look it up at run time.
template <class Fn>
Fn Kernel32Function(const char* pszName)
{
    // GetModuleHandleW adds no reference to the module, so there is nothing to free. Callers must
    // be ready for null, which is what an older system without the function gives.
    HMODULE hKernel = GetModuleHandleW(L"kernel32.dll");
    return hKernel != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(hKernel, pszName)))
                              : nullptr;
}

// Each direction is converted in two steps, source code page to UTF-16 to target code page, and
// each step calls the API twice: once to measure, once to fill. strOut is changed only on success,
// so a caller's string survives a failure.
bool Convert(UINT nFromCodePage, UINT nToCodePage, const std::string& strIn, std::string& strOut)
{
    // The API rejects a length of 0, so empty text has to be handled here to count as converted.
    if (strIn.empty()) {
        strOut.clear();
        return true;
    }
    const int nIn = static_cast<int>(strIn.size());
    // MB_ERR_INVALID_CHARS makes malformed input fail here; without it bad bytes would be dropped
    // or replaced. The explicit length means no terminator is counted, and embedded zero bytes are
    // converted too.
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

// WriteFile, no C runtime stream: nothing is buffered or locked for the exit to
// wait on. Lines end in CR LF, as the runtime's text mode wrote them.
class CHandleLines : public ILineOutput {
public:
    CHandleLines(HANDLE hOutput, bool bOwned) : m_hOutput(hOutput), m_bOwned(bOwned) {}
    ~CHandleLines() override
    {
        // The standard handles belong to the process and must stay open for its other users; only
        // a handle opened for this object is closed.
        if (m_bOwned) {
            CloseHandle(m_hOutput);
        }
    }

    void WriteLine(const std::string& strLine) override
    {
        // GetStdHandle gives null in a process without that stream, such as a GUI program, and
        // INVALID_HANDLE_VALUE on failure. Lines are then dropped silently.
        if (m_hOutput == nullptr || m_hOutput == INVALID_HANDLE_VALUE) {
            return;
        }
        std::string strBytes;
        strBytes.reserve(strLine.size() + 2);
        strBytes.append(strLine).append("\r\n");
        size_t nDone = 0;
        // One call may take only part of the bytes, so the loop goes on from nDone. An error or a
        // write of nothing drops the rest of the line, as retrying could loop forever.
        while (nDone < strBytes.size()) {
            DWORD nWritten = 0;
            if (!WriteFile(m_hOutput, strBytes.data() + nDone, static_cast<DWORD>(strBytes.size() - nDone), &nWritten,
                           nullptr) ||
                nWritten == 0) {
                return;
            }
            nDone += nWritten;
        }
    }

private:
    const HANDLE m_hOutput;
    const bool m_bOwned;
};

}  // namespace

uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

// Timer resolution is process-wide here and stays as the host set it.
void UseTightTimerSlack() {}

void SetCurrentThreadName(const char* pszName)
{
    auto pfnSet = Kernel32Function<PFN_SetThreadDescription>("SetThreadDescription");
    // A null name leaves the thread's present name as it is.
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
    if (pfnGet == nullptr || FAILED(pfnGet(GetCurrentThread(), &pszWide)) || pszWide == nullptr) {
        return std::string();
    }
    std::string strName;
    for (PWSTR p = pszWide; *p != 0; ++p) {
        strName.push_back(static_cast<char>(*p));
    }
    // The system allocates the description and the caller must free it with LocalFree, so this
    // comes after the copy.
    LocalFree(pszWide);
    return strName;
}

bool NarrowFromUtf8(const std::string& strIn, std::string& strOut) { return Convert(CP_UTF8, CP_ACP, strIn, strOut); }

bool Utf8FromNarrow(const std::string& strIn, std::string& strOut) { return Convert(CP_ACP, CP_UTF8, strIn, strOut); }

std::unique_ptr<ILineOutput> OpenStandardOutputLines()
{
    return std::make_unique<CHandleLines>(GetStdHandle(STD_OUTPUT_HANDLE), false);
}

std::unique_ptr<ILineOutput> OpenStandardErrorLines()
{
    return std::make_unique<CHandleLines>(GetStdHandle(STD_ERROR_HANDLE), false);
}

std::unique_ptr<ILineOutput> OpenAppendedFileLines(const std::string& strPath)
{
    // Append access without general write access makes each write land at the file's end. Delete
    // sharing lets the file be renamed or removed while this handle is open, which moving a log
    // aside depends on. OPEN_ALWAYS keeps existing content and creates a missing file.
    const HANDLE hFile =
        CreateFileA(strPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return hFile != INVALID_HANDLE_VALUE ? std::make_unique<CHandleLines>(hFile, true) : nullptr;
}

// Must match the "\r\n" that WriteLine appends, or sizes computed from it drift from the real
// file.
size_t LineEndSize() { return 2; }

uint64_t FileSize(const std::string& strPath)
{
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExA(strPath.c_str(), GetFileExInfoStandard, &info)) {
        return 0;
    }
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. The cast must come
    // before the shift, which would otherwise be done in 32 bits.
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool RenameFile(const std::string& strFrom, const std::string& strTo)
{
    // Without the replace flag the move would fail whenever the target exists.
    return MoveFileExA(strFrom.c_str(), strTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const std::string& strPath) { return DeleteFileA(strPath.c_str()) != 0; }

void TrimHeap() { _heapmin(); }

// Not here: in a DLL it would run after the exit has ended the other threads, the
// writer's among them, and perhaps one that held a lock the flush needs. Hosts
// flush before they return from main.
void RunAtExit(void (*)()) {}

}  // namespace sys
}  // namespace ksu
