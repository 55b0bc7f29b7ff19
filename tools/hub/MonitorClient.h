// The hub's own virtual client behind --monitor: registered with empty lists, so
// it receives every queued message not addressed to another client, and prints
// each delivery as one JSON line.
#ifndef NORVA_HUB_MONITOR_CLIENT_H
#define NORVA_HUB_MONITOR_CLIENT_H

#include <norvaIpc/Ipc.h>

#include <string>

namespace norva {
namespace hub {

class CMonitorClient : public CIpcClientPriIntf {
public:
    explicit CMonitorClient(const std::string& strName);

    // On the worker thread (or a host thread's direct write) under the library's
    // shared client lock: they only format the line and hand it to PrintLine,
    // which never waits for the reader.
    void IpcRecvMsg(const IpcMsgInfo& msg) override;
    void IpcRecvData(unsigned int nDataType, const char* pData, int nLen) override;
};

// The lines, apart from printing. Every field is the bytes the library handed over,
// unconverted: where the library has converted a text to the local narrow encoding
// (Windows), those are the code page's bytes, and base64 when they are not UTF-8.
// A line that would pass kMaxOutputLineBytes is made with each byte string over
// 32 KiB cut to its first 32 KiB (before a character the cut would split) and
// its whole length beside it, under the key with "_len" appended.
std::string FormatRecvMsgLine(const IpcMsgInfo& msg);
std::string FormatRecvDataLine(unsigned int nDataType, const std::string& strData);

}  // namespace hub
}  // namespace norva

#endif
