// The listening endpoint, one per OS (linux/UnixListener.cpp, win32/PipeListener.cpp):
// it opens the endpoint, admits peers and hands each admitted one to the registry
// as a started connection.
#ifndef KSUIPC_LISTENER_H
#define KSUIPC_LISTENER_H

#include "Connection.h"

#include <memory>
#include <string>

namespace ksu {

class IListener {
public:
    virtual ~IListener() = default;

    // Opens the endpoint of that name: 0, or an errno-style code (the reason is logged).
    virtual int Listen(const std::string& strName) = 0;
    virtual std::string Address() const = 0;
    // Accepts on the transport thread until Close.
    virtual void StartAccepting() = 0;
    // Transport thread: accepts no more.
    virtual void Close() = 0;
    // Once the transport thread has ended: removes the endpoint if it is still this one's.
    virtual void RemoveEndpoint() = 0;
};

std::unique_ptr<IListener> CreateListener(const ConnectionContext& context);

}  // namespace ksu

#endif
