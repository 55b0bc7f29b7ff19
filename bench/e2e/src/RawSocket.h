// Plain Unix stream sockets and 4-byte little-endian length-prefixed frames: the
// baseline the hub's paths are compared with, and the side channel of the relay.
#ifndef NORVA_BENCH_RAW_SOCKET_H
#define NORVA_BENCH_RAW_SOCKET_H

#include "norvaProtocol/Wire.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline bool FillAddress(const std::string& strPath, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (strPath.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, strPath.c_str(), strPath.size() + 1);
    return true;
}

// A listening socket at the path (an old file there is removed); -1 on failure.
inline int ListenUnix(const std::string& strPath)
{
    sockaddr_un addr{};
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0 || !FillAddress(strPath, addr)) {
        return -1;
    }
    ::unlink(strPath.c_str());
    if (::bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(nFd, 16) != 0) {
        ::close(nFd);
        return -1;
    }
    return nFd;
}

inline int ConnectUnix(const std::string& strPath)
{
    sockaddr_un addr{};
    const int nFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nFd < 0 || !FillAddress(strPath, addr) ||
        ::connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (nFd >= 0) {
            ::close(nFd);
        }
        return -1;
    }
    return nFd;
}

inline bool WriteAll(int nFd, const char* pData, size_t nLen)
{
    while (nLen > 0) {
        const ssize_t nDone = ::write(nFd, pData, nLen);
        if (nDone < 0 && errno == EINTR) {
            continue;
        }
        if (nDone <= 0) {
            return false;
        }
        pData += nDone;
        nLen -= static_cast<size_t>(nDone);
    }
    return true;
}

// All the slices with one writev each time, a short write going on where it stopped.
inline bool WriteAllGathered(int nFd, std::vector<iovec> vecSlice)
{
    size_t nFirst = 0;
    while (nFirst < vecSlice.size()) {
        const ssize_t nDone = ::writev(nFd, vecSlice.data() + nFirst, static_cast<int>(vecSlice.size() - nFirst));
        if (nDone < 0 && errno == EINTR) {
            continue;
        }
        if (nDone <= 0) {
            return false;
        }
        size_t nLeft = static_cast<size_t>(nDone);
        while (nFirst < vecSlice.size() && nLeft >= vecSlice[nFirst].iov_len) {
            nLeft -= vecSlice[nFirst++].iov_len;
        }
        if (nLeft > 0) {
            vecSlice[nFirst].iov_base = static_cast<char*>(vecSlice[nFirst].iov_base) + nLeft;
            vecSlice[nFirst].iov_len -= nLeft;
        }
    }
    return true;
}

inline void AppendLength(std::string& strOut, uint32_t nLen) { ksu::AppendLe(strOut, nLen, ksu::kFrameLengthSize); }

// The length prefix and the body in one buffer, so one write sends a frame.
inline std::string MakeFrame(const std::string& strBody)
{
    std::string strFrame;
    strFrame.reserve(4 + strBody.size());
    AppendLength(strFrame, static_cast<uint32_t>(strBody.size()));
    return strFrame + strBody;
}

// Cuts what a socket gives into frames, reading 64 KiB at a time.
class CFrameInput {
public:
    explicit CFrameInput(int nFd) : m_nFd(nFd), m_vecBuffer(64 * 1024) {}

    // The next frame's body; false at the end of the stream.
    bool Next(const char*& pBody, size_t& nLen)
    {
        for (;;) {
            if (m_nEnd - m_nBegin >= 4) {
                const size_t nBody =
                    static_cast<size_t>(ksu::ReadLe(m_vecBuffer.data() + m_nBegin, ksu::kFrameLengthSize));
                if (m_nEnd - m_nBegin >= 4 + nBody) {
                    pBody = m_vecBuffer.data() + m_nBegin + 4;
                    nLen = nBody;
                    m_nBegin += 4 + nBody;
                    return true;
                }
                if (4 + nBody > m_vecBuffer.size()) {
                    m_vecBuffer.resize(4 + nBody);
                }
            }
            if (!Fill()) {
                return false;
            }
        }
    }

private:
    bool Fill()
    {
        if (m_nBegin > 0) {
            std::memmove(m_vecBuffer.data(), m_vecBuffer.data() + m_nBegin, m_nEnd - m_nBegin);
            m_nEnd -= m_nBegin;
            m_nBegin = 0;
        }
        for (;;) {
            const ssize_t nRead = ::read(m_nFd, m_vecBuffer.data() + m_nEnd, m_vecBuffer.size() - m_nEnd);
            if (nRead < 0 && errno == EINTR) {
                continue;
            }
            if (nRead <= 0) {
                return false;
            }
            m_nEnd += static_cast<size_t>(nRead);
            return true;
        }
    }

    int m_nFd;
    std::vector<char> m_vecBuffer;
    size_t m_nBegin = 0;
    size_t m_nEnd = 0;
};

}  // namespace bench

#endif
