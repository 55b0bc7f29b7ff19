// norvaMt as the library uses it: statistics providers and exception counters.
#ifndef NORVA_PLATFORM_NORVAMT_H
#define NORVA_PLATFORM_NORVAMT_H

#include "platform/PlatformExport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// A statistics provider. GetMtInfo adds its entries to the map it is given; it is
// called on a thread of the metrics library, between registration and
// unregistration only.
class IMtInfo {
public:
    virtual bool GetMtInfo(std::map<std::string, std::string>& mapInfo) = 0;

protected:
    ~IMtInfo() = default;
};

class NORVAMT_API CMtIntf {
public:
    static void RegMtInfoCallback(IMtInfo* pInfo);
    // Returns only when no GetMtInfo of that provider runs and none will start.
    static void UnRegMtInfoCallback(IMtInfo* pInfo);
    // Adds nCount to the name's total and returns the new total. The flags are
    // kept with the name. Any thread; no lock of the caller may be needed inside.
    static uint64_t AddExceptonInfo(const std::string& strName, uint64_t nCount, bool bFlag1, bool bFlag2);

    // Host and test controls.
    // Calls every provider with a fresh map and returns the merged report.
    static std::map<std::string, std::string> Collect();
    // Runs Collect every nIntervalSeconds on a thread of its own and hands the
    // report to the sink; StopCollector ends that thread.
    using ReportSink = std::function<void(const std::map<std::string, std::string>&)>;
    static bool StartCollector(uint32_t nIntervalSeconds, ReportSink sink);
    static void StopCollector();
    static std::map<std::string, uint64_t> ExceptionTotals();
    struct ExceptionFlags {
        bool bFlag1;
        bool bFlag2;
    };
    static std::map<std::string, ExceptionFlags> ExceptionFlagsByName();
    static void ResetExceptions();
};

#endif
