// "--key value" arguments of the benchmark programs (they are started by
// bench/e2e/run, never by hand, so a wrong argument simply ends the program).
#ifndef NORVA_BENCH_ARGS_H
#define NORVA_BENCH_ARGS_H

#include <cstdlib>
#include <map>
#include <string>

namespace bench {

class CArgs {
public:
    // argv[nFirst..] as pairs; a key without a value gets "1".
    CArgs(int argc, char** argv, int nFirst)
    {
        for (int i = nFirst; i < argc; ++i) {
            std::string strKey = argv[i];
            if (strKey.rfind("--", 0) != 0) {
                continue;
            }
            strKey.erase(0, 2);
            const bool bValue = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0;
            m_mapValue[strKey] = bValue ? argv[++i] : "1";
        }
    }

    std::string Str(const std::string& strKey, const std::string& strDefault = "") const
    {
        const auto it = m_mapValue.find(strKey);
        return it == m_mapValue.end() ? strDefault : it->second;
    }
    long long Int(const std::string& strKey, long long nDefault) const
    {
        const auto it = m_mapValue.find(strKey);
        return it == m_mapValue.end() ? nDefault : std::strtoll(it->second.c_str(), nullptr, 10);
    }
    double Real(const std::string& strKey, double dDefault) const
    {
        const auto it = m_mapValue.find(strKey);
        return it == m_mapValue.end() ? dDefault : std::strtod(it->second.c_str(), nullptr);
    }

private:
    std::map<std::string, std::string> m_mapValue;
};

}  // namespace bench

#endif
