#include "ScratchDir.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace norva {
namespace test {

// A test may have taken the owner's rights away to see a refusal.
CScratchDir::~CScratchDir()
{
    std::error_code error;
    std::filesystem::permissions(m_strPath, std::filesystem::perms::owner_all, error);
    std::filesystem::remove_all(m_strPath, error);
}

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace test
}  // namespace norva
