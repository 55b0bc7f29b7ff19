// The file name and line numbers the library's log lines carry. They are part of
// the agent's log format, which tools downstream match on.
#ifndef NORVA_LOG_LINES_H
#define NORVA_LOG_LINES_H

namespace norva {

constexpr const char* kLogFile = "IpcPrivate";

constexpr int kLineServerInit = 67;
constexpr int kLineServerListen = 72;
constexpr int kLineRegMsgType = 220;
constexpr int kLineRegClientName = 226;
constexpr int kLineRegClientNotFound = 237;
constexpr int kLineRegisterQps = 434;
constexpr int kLineRegisterRefused = 441;
constexpr int kLineNewClient = 483;
constexpr int kLineRepeatClient = 495;
constexpr int kLineClientDisconnect = 525;
constexpr int kLineRawNoClientName = 601;
constexpr int kLineRawQueueDrop = 621;
constexpr int kLineMsgQueueDrop = 727;
constexpr int kLinePackedEmpty = 868;
constexpr int kLineVirtualClientThrew = 874;
constexpr int kLineSendFail = 908;
// The policy's refusals, beside the lines above.
constexpr int kLineSendRefused = 950;
constexpr int kLineReceiveRefused = 955;

}  // namespace norva

#endif
