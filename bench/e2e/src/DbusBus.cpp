// dbus-daemon as a bus: broadcast signals, one match rule per receiver, each
// receiver a private connection read by a thread of its own.
#include "Bus.h"

#include <dbus/dbus.h>

namespace bench {

namespace {

// Each receiver's connection is opened, registered and matched on the caller's thread, then handed
// to a reader thread, which alone uses it from then on and closes it. The publisher's connection
// stays with the caller. Close joins the readers first, so callbacks have ended before the
// publisher's connection goes.
constexpr const char* kPath = "/org/norva/Bench";
constexpr const char* kInterface = "org.norva.Bench";
constexpr const char* kMember = "Msg";
constexpr const char* kMatch = "type='signal',interface='org.norva.Bench',member='Msg'";
// Bounds one blocking read, and so how long an idle reader takes to notice Stopping().
constexpr int kReadTimeoutMs = 100;

DBusConnection* OpenConnection(const std::string& strAddress)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* pConn = dbus_connection_open_private(strAddress.c_str(), &error);
    // A connection opened by address must still say hello to the daemon, which otherwise accepts
    // no other traffic on it.
    if (pConn != nullptr && !dbus_bus_register(pConn, &error)) {
        dbus_connection_close(pConn);
        dbus_connection_unref(pConn);
        pConn = nullptr;
    }
    dbus_error_free(&error);
    return pConn;
}

// Waits for the daemon's reply.
bool AddMatch(DBusConnection* pConn)
{
    DBusError error;
    dbus_error_init(&error);
    // Passing an error makes this call block for the reply; with null it would return at once and
    // a refused rule would go unseen.
    dbus_bus_add_match(pConn, kMatch, &error);
    const bool bMatched = !dbus_error_is_set(&error);
    dbus_error_free(&error);
    return bMatched;
}

void CloseConnection(DBusConnection* pConn)
{
    dbus_connection_close(pConn);
    dbus_connection_unref(pConn);
}

class CDbusBus : public IBus {
public:
    explicit CDbusBus(const std::string& strAddress) : m_strAddress(strAddress) { dbus_threads_init_default(); }
    ~CDbusBus() override { Close(); }

    // The daemon names connections itself; the name is not used.
    bool AddSubscriber(const std::string&, bool bSubscribe, MessageFn onMessage) override
    {
        DBusConnection* pConn = OpenConnection(m_strAddress);
        if (pConn == nullptr) {
            return false;
        }
        if (bSubscribe && !AddMatch(pConn)) {
            CloseConnection(pConn);
            return false;
        }
        // From here the reader owns pConn. The lambda keeps its own copy of the callback and uses
        // this, so the bus must outlive the thread; the destructor's Close sees to that.
        m_readers.Start([this, pConn, onMessage] { ReadLoop(pConn, onMessage); });
        return true;
    }
    bool OpenPublisher() override
    {
        m_pPub = OpenConnection(m_strAddress);
        return m_pPub != nullptr;
    }
    bool Publish(const std::string& strText) override
    {
        DBusMessage* pMsg = dbus_message_new_signal(kPath, kInterface, kMember);
        const char* pszText = strText.c_str();
        bool bSent = pMsg != nullptr && dbus_message_append_args(pMsg, DBUS_TYPE_STRING, &pszText, DBUS_TYPE_INVALID) &&
                     dbus_connection_send(m_pPub, pMsg, nullptr);
        if (pMsg != nullptr) {
            dbus_message_unref(pMsg);
        }
        // Sending only queues the message; the flush blocks until it is written to the socket. A
        // true result therefore says nothing about delivery.
        dbus_connection_flush(m_pPub);
        return bSent;
    }
    void Close() override
    {
        m_readers.StopAndJoin();
        // The reset pointer lets the destructor call Close again after an explicit one.
        if (m_pPub != nullptr) {
            CloseConnection(m_pPub);
            m_pPub = nullptr;
        }
    }

private:
    void ReadLoop(DBusConnection* pConn, const MessageFn& onMessage)
    {
        // Also ends when the connection is lost, as the read then returns false.
        while (!m_readers.Stopping() && dbus_connection_read_write(pConn, kReadTimeoutMs)) {
            // One read can bring in several messages. All are popped before the next wait, which
            // watches the socket and not this queue.
            while (DBusMessage* pMsg = dbus_connection_pop_message(pConn)) {
                const char* pszText = nullptr;
                if (dbus_message_is_signal(pMsg, kInterface, kMember) &&
                    dbus_message_get_args(pMsg, nullptr, DBUS_TYPE_STRING, &pszText, DBUS_TYPE_INVALID)) {
                    // The text points into pMsg, so the callback must finish before the unref
                    // below.
                    onMessage(pszText, std::char_traits<char>::length(pszText));
                }
                dbus_message_unref(pMsg);
            }
        }
        CloseConnection(pConn);
    }

    std::string m_strAddress;
    DBusConnection* m_pPub = nullptr;
    CReaderThreads m_readers;
};

}  // namespace

std::unique_ptr<IBus> MakeDbusBus(const std::string& strAddress) { return std::make_unique<CDbusBus>(strAddress); }

}  // namespace bench
