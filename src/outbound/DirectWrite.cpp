// Delivery at once, without the queue, to every client of one name.
#include "IpcPrivate.h"

#include "outbound/SendBatch.h"

// Neither the flag bit, nor the sender's name, nor the lists are tested; the rate
// limit and the sibling rules of packing still apply. True when a client of the
// name exists and no send was refused.
bool CIpcPrivate::WriteToClient(const std::string& strSrcClient, const std::string& strDstClient,
                                const std::string& strRawData)
{
    if (strSrcClient.empty() || strDstClient.empty() || strRawData.empty()) {
        return false;
    }
    IpcMsgInfoEx msg;
    msg.strDstClient = strDstClient;
    msg.strSrcClient = strSrcClient;
    msg.strRawData = strRawData;
    bool bFound = false;
    IpcSendBatch batch;
    {
        ksu::CReadLockUtil guard(m_clientLock);
        size_t nEntriesLeft = m_lstClient.size();
        for (const IpcClientInfo& info : m_lstClient) {
            if (info.pClientIntf->strClientName == strDstClient) {
                bFound = true;
                ReserveSendBatch(batch, *info.pClientIntf, nEntriesLeft);
                PackMsg(info.pClientIntf, msg, batch);
            }
            --nEntriesLeft;
        }
    }
    return SendPackedMsg(batch) && bFound;
}
