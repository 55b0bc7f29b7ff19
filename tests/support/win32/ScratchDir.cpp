#include "ScratchDir.h"

#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>

namespace norva {
namespace test {

// A name nobody has taken: CreateDirectory fails for one that exists.
CScratchDir::CScratchDir()
{
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        const std::string strPath = (base / ("norva-test-" + std::to_string(random()))).string();
        if (CreateDirectoryA(strPath.c_str(), nullptr)) {
            m_strPath = strPath;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch directory in " + base.string());
}

// The runtime's streams open without FILE_SHARE_DELETE, which would make a
// rename of the file fail while the test reads it.
std::string ReadWholeFile(const std::string& strPath)
{
    const HANDLE hFile =
        CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::string strText;
    char szBuffer[65536];
    DWORD nRead = 0;
    while (ReadFile(hFile, szBuffer, sizeof(szBuffer), &nRead, nullptr) && nRead > 0) {
        strText.append(szBuffer, nRead);
    }
    CloseHandle(hFile);
    return strText;
}

}  // namespace test
}  // namespace norva
