// Puts a send batch on the wire, with no lock of the library held.
#include "IpcPrivate.h"

#include "LogLines.h"
#include "platform/KsuIpc.h"
#include "shim/SystemError.h"

#include <limits>

namespace norva {

namespace {

// A block too long for the transport's count goes as a negative count, which the
// transport refuses, instead of a truncated one.
int WireLength(const std::string& strBytes)
{
    return strBytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ? -1
                                                                                  : static_cast<int>(strBytes.size());
}

}  // namespace

// A refused block is lost and the next items still go; the result says whether
// any was refused.
bool CIpcPrivate::SendPackedMsg(const IpcSendBatch& batch)
{
    bool bResult = true;
    for (const IpcSendItem& item : batch.vecItem) {
        const std::string& strPacked = *item.pPacked;
        if (strPacked.empty()) {
            continue;
        }
        const int nRet = IpsServerSendData(item.pConnId, strPacked.data(), WireLength(strPacked));
        if (nRet == 0) {
            ++m_nSendCount;
            continue;
        }
        const int nError = norva::shim::LastErrorCode();
        ++m_nSendFail;
        ksu::CLogMessage::GetInstance()->log(ksu::KSU_LOG_WARNING, norva::kLogFile, norva::kLineSendFail,
                                             "send ipc message to client %p fail, ret is %d, error is %d", item.pConnId,
                                             nRet, nError);
        bResult = false;
    }
    return bResult;
}

}  // namespace norva
