// The sockets waiting for room: a report only once a socket has room, one per
// wait, none for a socket forgotten or a set closed. The event loop is polled
// by hand, so each step is settled when it returns.
#include "WriteWaitSet.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using ksu::CWriteWaitSet;

constexpr uint64_t kId = 7;

class WriteWaitSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds), 0);
        ASSERT_EQ(m_waitSet.Open(), 0);
        m_waitSet.Start();
    }

    void TearDown() override
    {
        m_waitSet.Close();
        m_io.poll();
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }

    // The writing end takes no more.
    void Fill()
    {
        const std::vector<char> vecChunk(64 * 1024, 'f');
        while (::send(m_fds[0], vecChunk.data(), vecChunk.size(), MSG_DONTWAIT) > 0) {
        }
    }

    void Drain()
    {
        std::vector<char> vecBuffer(64 * 1024);
        while (::recv(m_fds[1], vecBuffer.data(), vecBuffer.size(), MSG_DONTWAIT) > 0) {
        }
    }

    std::vector<uint64_t> Reported()
    {
        if (m_io.stopped()) {
            m_io.restart();
        }
        m_io.poll();
        return m_vecReported;
    }

    asio::io_context m_io;
    std::vector<uint64_t> m_vecReported;
    CWriteWaitSet m_waitSet{m_io, [this](uint64_t nId) { m_vecReported.push_back(nId); }};
    int m_fds[2] = {-1, -1};
};

TEST_F(WriteWaitSetTest, ReportsASocketWithRoomAtOnce)
{
    ASSERT_TRUE(m_waitSet.Await(m_fds[0], kId, true));
    EXPECT_EQ(Reported(), std::vector<uint64_t>{kId});
}

TEST_F(WriteWaitSetTest, ReportsAFullSocketOnceThePeerReads)
{
    Fill();
    ASSERT_TRUE(m_waitSet.Await(m_fds[0], kId, true));
    EXPECT_TRUE(Reported().empty());
    Drain();
    EXPECT_EQ(Reported(), std::vector<uint64_t>{kId});
}

TEST_F(WriteWaitSetTest, ReportsOncePerWait)
{
    ASSERT_TRUE(m_waitSet.Await(m_fds[0], kId, true));
    EXPECT_EQ(Reported().size(), 1u);
    Fill();
    Drain();
    EXPECT_EQ(Reported().size(), 1u);
    ASSERT_TRUE(m_waitSet.Await(m_fds[0], kId, false));
    EXPECT_EQ(Reported(), (std::vector<uint64_t>{kId, kId}));
}

TEST_F(WriteWaitSetTest, ReportsNothingForAForgottenSocket)
{
    Fill();
    ASSERT_TRUE(m_waitSet.Await(m_fds[0], kId, true));
    m_waitSet.Forget(m_fds[0]);
    Drain();
    EXPECT_TRUE(Reported().empty());
    // Forgotten, it is new to the set again.
    EXPECT_TRUE(m_waitSet.Await(m_fds[0], kId, true));
}

TEST_F(WriteWaitSetTest, ReportsNothingOnceClosed)
{
    Fill();
    ASSERT_TRUE(m_waitSet.Await(m_fds[0], kId, true));
    m_waitSet.Close();
    Drain();
    EXPECT_TRUE(Reported().empty());
}

}  // namespace
