// Sets an environment variable for one scope and restores what was there.
#ifndef NORVA_TEST_SCOPED_ENV_H
#define NORVA_TEST_SCOPED_ENV_H

#include <cstdlib>
#include <string>

namespace norva {
namespace test {

// Sets the variable, or removes it when pszValue is null.
inline void SetEnv(const std::string& strName, const char* pszValue)
{
#if defined(_WIN32)
    // _putenv_s changes the C runtime's copy, which getenv reads, and the process's.
    _putenv_s(strName.c_str(), pszValue != nullptr ? pszValue : "");
#else
    if (pszValue != nullptr) {
        setenv(strName.c_str(), pszValue, 1);
    } else {
        unsetenv(strName.c_str());
    }
#endif
}

class CScopedEnv {
public:
    CScopedEnv(std::string strName, const char* pszValue) : m_strName(std::move(strName))
    {
        const char* pszOld = std::getenv(m_strName.c_str());
        m_bHadValue = pszOld != nullptr;
        m_strOld = m_bHadValue ? pszOld : "";
        SetEnv(m_strName, pszValue);
    }
    CScopedEnv(std::string strName, const std::string& strValue) : CScopedEnv(std::move(strName), strValue.c_str()) {}
    ~CScopedEnv() { SetEnv(m_strName, m_bHadValue ? m_strOld.c_str() : nullptr); }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_strName;
    std::string m_strOld;
    bool m_bHadValue = false;
};

}  // namespace test
}  // namespace norva

#endif
