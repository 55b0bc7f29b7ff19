/*
 * Creates a uniquely named directory under the system's temporary directory and reads whole files
 * into strings.
 */
#include "ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace norva {
namespace test {

CScratchDir::CScratchDir()
{
    std::string strTemplate = (std::filesystem::temp_directory_path() / "norva-test-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> vecName(strTemplate.begin(), strTemplate.end());
    vecName.push_back('\0');
    if (mkdtemp(vecName.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + strTemplate);
    }
    m_strPath = vecName.data();
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWholeFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace test
}  // namespace norva
