// A fresh directory per test, removed with everything in it at the end.
#ifndef NORVA_TEST_SCRATCH_DIR_H
#define NORVA_TEST_SCRATCH_DIR_H

#include <string>

namespace norva {
namespace test {

class CScratchDir {
public:
    // Throws when no directory can be made.
    CScratchDir();
    ~CScratchDir();
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string Sub(const std::string& strName) const { return m_strPath + "/" + strName; }

private:
    std::string m_strPath;
};

// The whole file, or empty when it does not exist (yet). On Windows it is read
// with every sharing mode, so the hub can rotate a log file a test reads.
std::string ReadWholeFile(const std::string& strPath);

}  // namespace test
}  // namespace norva

#endif
