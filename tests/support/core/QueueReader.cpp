/*
 * Drains the core's queue by registering two temporary clients and calling DispatchMsg until it
 * returns false. After each dispatch it takes the virtual reader's record and scans the fake
 * transport's new sends, so both deliveries of a message end up in one QueuedMsg. The readers live
 * on the stack and are unregistered before the function returns.
 */
#include "QueueReader.h"

#include "FakeTransport.h"

#include <map>
#include <ostream>

namespace norva {
namespace test {

namespace {

class CVirtualReader : public CIpcClientPriIntf {
public:
    CVirtualReader() { strClientName = kVirtualReaderName; }
    void IpcRecvMsg(const IpcMsgInfo& msg) override
    {
        m_record.bCalled = true;
        // This callback is given no data type, so the one that marks a message record is set here.
        m_record.nDataType = 2;
        m_record.msg = msg;
    }
    void IpcRecvData(unsigned int nDataType, const char* pData, int nLen) override
    {
        m_record.bCalled = true;
        m_record.nDataType = nDataType;
        m_record.strCallBytes.assign(pData, nLen > 0 ? static_cast<size_t>(nLen) : 0);
    }
    // Leaves an empty record behind, so a message that skips this reader does not show the
    // previous one's data.
    QueuedMsg TakeRecord() { return std::exchange(m_record, QueuedMsg()); }

private:
    QueuedMsg m_record;
};

uint64_t Value(const std::map<std::string, std::string>& mapInfo, const char* pszKey)
{
    const auto it = mapInfo.find(pszKey);
    return it != mapInfo.end() ? std::stoull(it->second) : 0;
}

}  // namespace

std::vector<QueuedMsg> TakeQueued(CIpcPrivate& core)
{
    CVirtualReader virtualReader;
    CIpcClientPriIntf ipcReader;
    ipcReader.strClientName = kIpcReaderName;
    ipcReader.pConnId = fake::ConnId(kIpcReaderConnId);
    ipcReader.bIpcClient = true;
    core.RegVirtualClient(&virtualReader);
    core.RegVirtualClient(&ipcReader);
    std::vector<QueuedMsg> vecQueued;
    // The count is taken before the first dispatch: with 5 blocks sent earlier, the scan starts at
    // index 5.
    for (size_t nSent = fake::CFakeTransport::Instance().Sent().size(); core.DispatchMsg();) {
        QueuedMsg record = virtualReader.TakeRecord();
        const std::vector<fake::SentBlock> vecSent = fake::CFakeTransport::Instance().Sent();
        for (; nSent < vecSent.size(); ++nSent) {
            if (vecSent[nSent].pConnId == ipcReader.pConnId) {
                record.bSent = true;
                // If one dispatch sends the reader several blocks, the last one is kept.
                record.strSentBytes = vecSent[nSent].strBytes;
            }
        }
        vecQueued.push_back(record);
    }
    core.UnRegVirtualClient(&ipcReader);
    core.UnRegVirtualClient(&virtualReader);
    return vecQueued;
}

void PrintTo(const MsgQueueReport& report, std::ostream* pOut)
{
    *pOut << report.nQueued << " queued, " << report.nDropped << " dropped";
}

MsgQueueReport TakeMsgQueueReport(CIpcPrivate& core)
{
    std::map<std::string, std::string> mapInfo;
    core.GetMtInfo(mapInfo);
    return MsgQueueReport{Value(mapInfo, "ipc_msg_buff_count"), Value(mapInfo, "ipc_msg_list_drop")};
}

}  // namespace test
}  // namespace norva
