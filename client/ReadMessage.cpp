// The two forms of a routed message that a client reads into type and data.
#include "norvaIpc/IpcClient.h"

#include "norvaProtocol/Envelope.h"

namespace norva {

bool CHubClient::ReadMessage(const std::string& strPayload, HubMessage& message)
{
    return ksu::DecodeEnvelope(strPayload, message.strType, message.strData);
}

}  // namespace norva
