// Delivery at once, without the queue, to every client of one name.
#include "IpcPrivate.h"

namespace norva {

namespace {

bool IsNamedTarget(const IpcClientInfo& info, const IpcMsgInfoEx& msg)
{
    return info.pClientIntf->strClientName == msg.strDstClient;
}

}  // namespace

// Neither the flag bit, nor the sender's name, nor the lists are tested; the rate
// limit and the sibling rules of packing still apply. True when a client of the
// name exists and no send was refused. A receiver's exception leaves this call
// as it came: the clients after it are not called and nothing is sent.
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
    IpcSendBatch batch;
    const bool bFound = PackForClients(msg, IsNamedTarget, batch, ReceiverFaults::kPropagate);
    return SendPackedMsg(batch) && bFound;
}

}  // namespace norva
