#include "ScratchDir.h"

#include <filesystem>

namespace norva {
namespace test {

// A test may have taken the owner's rights away to see a refusal.
CScratchDir::~CScratchDir()
{
    std::error_code error;
    std::filesystem::permissions(m_strPath, std::filesystem::perms::owner_all, error);
    std::filesystem::remove_all(m_strPath, error);
}

}  // namespace test
}  // namespace norva
