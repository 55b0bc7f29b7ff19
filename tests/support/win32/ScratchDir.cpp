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

}  // namespace test
}  // namespace norva
