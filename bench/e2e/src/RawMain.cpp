// norva-bench-raw ROLE --key value...: the plain-socket baselines.
//   reader --listen PATH | --connect PATH --hello NAME
//       counts frames until one whose body begins with 'E'; with --hello it speaks
//       the hub's protocol (HELLO first; WELCOME skipped; type byte stripped).
//   writer --connect PATH --size S --seconds D [--gather N]
//                                                one write per length-prefixed frame, or
//                                                one writev of N frames
//   relay --listen PATH                          writes every frame back, one write each
//   ping --connect PATH --count N --size S       closed-loop round trips through a relay
//   fanout --dir DIR                             the routing floor (RawFanout.cpp)
#include "BenchArgs.h"
#include "BenchClock.h"
#include "BenchMessage.h"
#include "BenchStats.h"
#include "RawFanout.h"
#include "RawSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <vector>

namespace bench {

namespace {

// Round trips made before any is recorded: a count of 5000 makes 5020 trips and keeps the last
// 5000.
constexpr uint64_t kWarmPings = 20;
// Writes between two looks at the clock, so that reading the time adds little to the cost of each
// write.
constexpr int kClockCheckEvery = 256;

// Waits for exactly one peer and returns its socket, which the caller must close, or -1. The
// "listening" line comes between listen and accept, so a peer started on seeing it finds the
// socket there.
int AcceptOne(const std::string& strPath)
{
    const int nListen = ListenUnix(strPath);
    if (nListen < 0) {
        return -1;
    }
    CJsonLine().Str("listening", strPath).Print();
    const int nFd = ::accept(nListen, nullptr, nullptr);
    ::close(nListen);
    return nFd;
}

// Sends the type byte and the name as one frame. The size is prefix, type and name: a name of 4
// characters gives 4 + 1 + 4 = 9 bytes.
bool SendHello(int nFd, const std::string& strName)
{
    return WriteAll(nFd, MakeFrame(std::string(1, static_cast<char>(ksu::IPC_FRAME_HELLO)) + strName).c_str(),
                    4 + 1 + strName.size());
}

int RunReader(const CArgs& args)
{
    const std::string strHello = args.Str("hello");
    // A hello name decides both things: the reader connects instead of listening, and it expects a
    // type byte in front of each body.
    const bool bHub = !strHello.empty();
    const int nFd = bHub ? ConnectUnix(args.Str("connect")) : AcceptOne(args.Str("listen"));
    if (nFd < 0 || (bHub && !SendHello(nFd, strHello))) {
        std::fprintf(stderr, "reader: no connection\n");
        return 1;
    }
    CFrameInput input(nFd);
    // Points into the buffer of input and is valid only until the next call of Next.
    const char* pBody = nullptr;
    size_t nLen = 0;
    uint64_t nFrames = 0;
    uint64_t nBytes = 0;
    uint64_t nFirstNs = 0;
    bool bEnded = false;
    while (!bEnded && input.Next(pBody, nLen)) {
        if (bHub) {
            // Frames of other types, and empty ones that have no type byte, are left out of the
            // counts and do not start the clock.
            if (nLen == 0 || static_cast<uint8_t>(pBody[0]) != ksu::IPC_FRAME_MESSAGE) {
                continue;
            }
            ++pBody;
            --nLen;
        }
        // Tested after the type byte is stripped, so the same end marker works in both modes.
        if (nLen > 0 && pBody[0] == 'E') {
            // The marker itself counts neither as a frame nor in the bytes. The first other frame
            // starts the clock, so time spent waiting for the writer is left out.
            bEnded = true;
        } else if (nFrames++ == 0) {
            nFirstNs = MonoNs();
        }
        nBytes += bEnded ? 0 : nLen;
    }
    // With no frame counted nFirstNs is still 0 and this value means nothing; the check below
    // returns before it is printed.
    const double dSeconds = static_cast<double>(MonoNs() - nFirstNs) / 1e9;
    ::close(nFd);
    if (!bEnded || nFrames == 0) {
        std::fprintf(stderr, "reader: no end marker\n");
        return 1;
    }
    PrintThroughput(nFrames, nBytes, dSeconds);
    return 0;
}

// Sends the same frame until the time is up, then the end marker RunReader stops at.
int RunWriter(const CArgs& args)
{
    const int nFd = ConnectUnix(args.Str("connect"));
    if (nFd < 0) {
        std::fprintf(stderr, "writer: no connection\n");
        return 1;
    }
    // Built once, outside the timed loop. Its body is filled with 'D', so a reader does not take
    // it for the end marker.
    const std::string strFrame = MakeFrame(std::string(static_cast<size_t>(args.Int("size", 100)), 'D'));
    const uint64_t nStart = MonoNs();
    const uint64_t nEnd = nStart + static_cast<uint64_t>(args.Real("seconds", 2.0) * 1e9);
    // Zero or a negative number becomes 1, which selects the plain write below.
    const size_t nGather = static_cast<size_t>(std::max(1LL, args.Int("gather", 1)));
    // All slices point at the one strFrame, which must outlive them. The const_cast is there
    // because iovec has no const pointer; writev only reads.
    const std::vector<iovec> vecSlice(nGather, iovec{const_cast<char*>(strFrame.data()), strFrame.size()});
    uint64_t nFrames = 0;
    uint64_t nCalls = 0;
    bool bOk = true;
    // The clock is read at calls 0, 256, 512 and so on, so a run can go on for up to 256 calls
    // past its end time. With a gather of 8 that is 2048 frames between checks.
    while (bOk && (nCalls % kClockCheckEvery != 0 || MonoNs() < nEnd)) {
        // WriteAllGathered takes its slices by value and moves its own copy forward after a short
        // write, so vecSlice is whole again for the next turn.
        bOk = nGather == 1 ? WriteAll(nFd, strFrame.data(), strFrame.size()) : WriteAllGathered(nFd, vecSlice);
        nFrames += nGather;
        ++nCalls;
    }
    // Taken before the end marker is sent, so the marker is not part of the measured time.
    const double dSeconds = static_cast<double>(MonoNs() - nStart) / 1e9;
    const std::string strEnd = MakeFrame("E");
    bOk = bOk && WriteAll(nFd, strEnd.data(), strEnd.size());
    ::close(nFd);
    CJsonLine().Num("frames", static_cast<double>(nFrames)).Num("fps", static_cast<double>(nFrames) / dSeconds).Print();
    return bOk ? 0 : 1;
}

// Serves one connection until its peer closes or a write fails; both end the role with 0.
int RunRelay(const CArgs& args)
{
    const int nFd = AcceptOne(args.Str("listen"));
    if (nFd < 0) {
        std::fprintf(stderr, "relay: no connection\n");
        return 1;
    }
    CFrameInput input(nFd);
    const char* pBody = nullptr;
    size_t nLen = 0;
    std::string strOut;
    while (input.Next(pBody, nLen)) {
        // Prefix and body are joined again so that one write sends the frame. The string is reused
        // from frame to frame.
        strOut.clear();
        AppendLength(strOut, static_cast<uint32_t>(nLen));
        strOut.append(pBody, nLen);
        if (!WriteAll(nFd, strOut.data(), strOut.size())) {
            break;
        }
    }
    ::close(nFd);
    return 0;
}

// Keeps one message in flight: the next is sent only after the reply to the last one, so each
// sample is a full round trip without queueing.
int RunPing(const CArgs& args)
{
    const int nFd = ConnectUnix(args.Str("connect"));
    if (nFd < 0) {
        std::fprintf(stderr, "ping: no relay\n");
        return 1;
    }
    const uint64_t nCount = static_cast<uint64_t>(args.Int("count", 5000));
    const size_t nSize = static_cast<size_t>(args.Int("size", 100));
    CFrameInput input(nFd);
    std::vector<uint64_t> vecRtt;
    for (uint64_t nSeq = 1; nSeq <= nCount + kWarmPings; ++nSeq) {
        // Taken before the message is built, because the message carries this time. Building the
        // frame is therefore part of the round trip.
        const uint64_t nSendNs = MonoNs();
        const std::string strFrame = MakeFrame(MakeMessage(nSeq, nSendNs, nSize));
        const char* pBody = nullptr;
        size_t nLen = 0;
        if (!WriteAll(nFd, strFrame.data(), strFrame.size()) || !input.Next(pBody, nLen)) {
            std::fprintf(stderr, "ping: the relay went away\n");
            return 1;
        }
        // The first recorded sequence number is 21.
        if (nSeq > kWarmPings) {
            vecRtt.push_back(MonoNs() - nSendNs);
        }
    }
    ::close(nFd);
    PrintRoundTrips(vecRtt);
    return 0;
}

}  // namespace

}  // namespace bench

// SIGPIPE is ignored first, so writing to a closed peer makes WriteAll return false instead of
// ending the process.
int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    // Without a role the empty string matches no branch and the usage text is printed with exit
    // code 2.
    const char* pszRole = argc > 1 ? argv[1] : "";
    const bench::CArgs args(argc, argv, 2);
    if (std::strcmp(pszRole, "reader") == 0) {
        return bench::RunReader(args);
    }
    if (std::strcmp(pszRole, "writer") == 0) {
        return bench::RunWriter(args);
    }
    if (std::strcmp(pszRole, "relay") == 0) {
        return bench::RunRelay(args);
    }
    if (std::strcmp(pszRole, "ping") == 0) {
        return bench::RunPing(args);
    }
    if (std::strcmp(pszRole, "fanout") == 0) {
        return bench::RunFanout(args);
    }
    std::fprintf(stderr, "usage: norva-bench-raw reader|writer|relay|ping|fanout --key value...\n");
    return 2;
}
