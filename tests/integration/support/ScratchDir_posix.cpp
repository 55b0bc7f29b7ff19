/*
 * Makes a uniquely named directory under the system's temporary directory and removes the whole
 * tree when the object goes.
 */
#include "ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace norva {
namespace it {

CScratchDir::CScratchDir()
{
    std::string strTemplate = (std::filesystem::temp_directory_path() / "norva-it-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    if (mkdtemp(vecName.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + strTemplate);
    }
    m_strPath = vecName.data();
}

CScratchDir::~CScratchDir()
{
    // With an error code remove_all reports failure without throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(m_strPath, error);
}

std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace it
}  // namespace norva
