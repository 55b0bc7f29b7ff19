/*
 * Exercises the queue that holds encoded frames until a connection can write them. Frames go in by
 * type and payload; bytes come out by looking at the front slice and then consuming as many as
 * were written, so a short write resumes in the middle of a frame. Expected bytes come from
 * EncodeFrame, which ties the queue's encoding to the codec's.
 */
#include "SendQueue.h"

#include "norvaProtocol/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ksu::CSendQueue;
using ksu::SendSlice;

// Writes the queue out as the connection does, front by front.
std::string Drained(CSendQueue& queue)
{
    // Each slice is copied before Consume, since it points at bytes the queue holds and Consume
    // gives them up.
    std::string strOut;
    while (!queue.Empty()) {
        const SendSlice front = queue.Front();
        strOut.append(front.pData, front.nLen);
        queue.Consume(front.nLen);
    }
    return strOut;
}

std::string Frame(uint8_t nType, const std::string& strPayload)
{
    return ksu::EncodeFrame(nType, strPayload.data(), strPayload.size());
}

TEST(SendQueueTest, QueuesWholeFramesInOrderAndCountsTheirBytes)
{
    CSendQueue queue;
    queue.Push(0x82, "one", 3);
    queue.Push(0x82, "", 0);
    queue.Push(0x82, "three", 5);
    const std::string strExpected = Frame(0x82, "one") + Frame(0x82, "") + Frame(0x82, "three");
    EXPECT_EQ(queue.Bytes(), strExpected.size());
    EXPECT_EQ(Drained(queue), strExpected);
    // Front may be called on an empty queue: it gives a slice of length 0.
    EXPECT_EQ(queue.Front().nLen, 0u);
}

TEST(SendQueueTest, ConsumesAcrossFrameBoundaries)
{
    CSendQueue queue;
    queue.Push(0x82, "one", 3);
    queue.Push(0x82, "three", 5);
    const std::string strAll = Frame(0x82, "one") + Frame(0x82, "three");
    // The takes of 2, 7 and 1 add up to 10. Consume counts bytes, not frames, so only the sum
    // matters to what is left.
    for (size_t nTaken : {size_t{2}, size_t{7}, size_t{1}}) {
        queue.Consume(nTaken);
    }
    EXPECT_EQ(queue.Bytes(), strAll.size() - 10);
    EXPECT_EQ(Drained(queue), strAll.substr(10));
    EXPECT_TRUE(queue.Empty());
}

TEST(SendQueueTest, KeepsOnlyWhatTheSystemDidNotTake)
{
    const std::string strFrame = Frame(0x82, "payload");
    // Tries every short write, from nothing taken to all but the last byte.
    for (size_t nWritten = 0; nWritten < strFrame.size(); ++nWritten) {
        CSendQueue queue;
        queue.Push(0x82, "payload", 7);
        queue.Front();
        queue.Consume(nWritten);
        EXPECT_EQ(Drained(queue), strFrame.substr(nWritten)) << nWritten;
    }
}

// A frame written straight from the sender's bytes, cut short by the system,
// goes on before what others queued meanwhile.
TEST(SendQueueTest, PutsTheRestOfAFrameWrittenPastItFirst)
{
    const std::string strFrame = Frame(0x82, "payload");
    for (size_t nWritten = 0; nWritten < strFrame.size(); ++nWritten) {
        CSendQueue queue;
        queue.Push(0x82, "before", 6);
        Drained(queue);
        queue.Push(0x82, "meanwhile", 9);
        // nWritten counts from the start of the encoded frame, header included, while the data
        // passed is the bare payload. At 0 the whole frame is queued ahead of "meanwhile"; at the
        // last turn only its final byte is.
        queue.PushRest(0x82, "payload", 7, nWritten);
        EXPECT_EQ(queue.Bytes(), strFrame.size() - nWritten + Frame(0x82, "meanwhile").size());
        EXPECT_EQ(Drained(queue), strFrame.substr(nWritten) + Frame(0x82, "meanwhile")) << nWritten;
    }
}

// The connection writes the front with its lock released while senders push.
TEST(SendQueueTest, TheFrontStaysPutWhileFramesArePushed)
{
    CSendQueue queue;
    queue.Push(0x82, "first", 5);
    const SendSlice front = queue.Front();
    const std::string strBig(64 * 1024, 'b');
    // Pushes 4 MiB in all, so a queue that moved its front bytes when it grew would leave the held
    // slice dangling.
    for (int i = 0; i < 64; ++i) {
        queue.Push(0x82, strBig.data(), strBig.size());
    }
    EXPECT_EQ(std::string(front.pData, front.nLen), Frame(0x82, "first"));
    EXPECT_EQ(queue.Front().pData, front.pData);
    // Takes part of the front before the next push: the rest of "first" must still come out ahead
    // of everything queued later.
    queue.Consume(3);
    queue.Push(0x82, "last", 4);
    std::string strExpected = Frame(0x82, "first").substr(3);
    for (int i = 0; i < 64; ++i) {
        strExpected += Frame(0x82, strBig);
    }
    EXPECT_EQ(Drained(queue), strExpected + Frame(0x82, "last"));
}

TEST(SendQueueTest, PutsAFrameBeforeTheHeldOnes)
{
    CSendQueue queue;
    queue.Push(0x82, "early", 5);
    queue.Push(0x82, "later", 5);
    // Nothing of "early" has been consumed yet, so the new frame lands on a frame boundary and
    // doesn't split one on the wire.
    queue.PushFront(0x81, "v", 1);
    EXPECT_EQ(Drained(queue), Frame(0x81, "v") + Frame(0x82, "early") + Frame(0x82, "later"));
}

TEST(SendQueueTest, ReusesWrittenBuffersWithoutMixingContents)
{
    CSendQueue queue;
    for (size_t nSize : {size_t{100}, size_t{1024 * 1024}, size_t{3}}) {
        // The fill letters are 'c', 'e' and 'd' (100 % 7 is 2, 1048576 % 7 is 4, 3 % 7 is 3),
        // never the 'b' pushed next, so bytes left over in a reused buffer would show.
        const std::string strPayload(nSize, static_cast<char>('a' + nSize % 7));
        queue.Push(0x82, strPayload.data(), strPayload.size());
        queue.Consume(queue.Bytes());
        queue.Push(0x82, "b", 1);
        EXPECT_EQ(Drained(queue), Frame(0x82, "b")) << nSize;
    }
    queue.Push(0x82, "c", 1);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Front().nLen, 0u);
}

}  // namespace
