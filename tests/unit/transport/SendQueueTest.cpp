#include "SendQueue.h"

#include "FrameCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ksu::CSendQueue;
using ksu::SendSlice;

std::string Gathered(const CSendQueue& queue) {
    SendSlice slices[ksu::kMaxSendSlices];
    const size_t nCount = queue.Gather(slices, ksu::kMaxSendSlices);
    std::string strOut;
    for (size_t i = 0; i < nCount; ++i) {
        strOut.append(slices[i].pData, slices[i].nLen);
    }
    return strOut;
}

std::string Frame(uint8_t nType, const std::string& strPayload) {
    return ksu::EncodeFrame(nType, strPayload.data(), strPayload.size());
}

TEST(SendQueueTest, GathersWholeFramesInOrderAndCountsTheirBytes) {
    CSendQueue queue;
    queue.Push(0x82, "one", 3);
    queue.Push(0x82, "", 0);
    queue.Push(0x82, "three", 5);
    const std::string strExpected = Frame(0x82, "one") + Frame(0x82, "") + Frame(0x82, "three");
    EXPECT_EQ(Gathered(queue), strExpected);
    EXPECT_EQ(queue.Bytes(), strExpected.size());
}

TEST(SendQueueTest, ConsumesAcrossFrameBoundaries) {
    CSendQueue queue;
    queue.Push(0x82, "one", 3);
    queue.Push(0x82, "three", 5);
    const std::string strAll = Frame(0x82, "one") + Frame(0x82, "three");
    for (size_t nTaken : {size_t{2}, size_t{7}, size_t{1}}) {
        queue.Consume(nTaken);
    }
    EXPECT_EQ(Gathered(queue), strAll.substr(10));
    EXPECT_EQ(queue.Bytes(), strAll.size() - 10);
    queue.Consume(queue.Bytes());
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(Gathered(queue), "");
}

TEST(SendQueueTest, KeepsOnlyWhatTheSystemDidNotTake) {
    const std::string strFrame = Frame(0x82, "payload");
    for (size_t nWritten = 0; nWritten < strFrame.size(); ++nWritten) {
        CSendQueue queue;
        queue.Push(0x82, "payload", 7, nWritten);
        EXPECT_EQ(Gathered(queue), strFrame.substr(nWritten)) << nWritten;
    }
}

TEST(SendQueueTest, PutsAFrameBeforeTheHeldOnes) {
    CSendQueue queue;
    queue.Push(0x82, "early", 5);
    queue.PushFront(0x81, "v", 1);
    EXPECT_EQ(Gathered(queue), Frame(0x81, "v") + Frame(0x82, "early"));
}

TEST(SendQueueTest, GathersAtMostTheSlicesAsked) {
    CSendQueue queue;
    for (int i = 0; i < 5; ++i) {
        queue.Push(0x82, "x", 1);
    }
    SendSlice slices[3];
    EXPECT_EQ(queue.Gather(slices, 3), 3u);
}

TEST(SendQueueTest, ReusesWrittenBuffersWithoutMixingContents) {
    CSendQueue queue;
    queue.Push(0x82, std::string(100, 'a').data(), 100);
    queue.Consume(queue.Bytes());
    queue.Push(0x82, "b", 1);
    EXPECT_EQ(Gathered(queue), Frame(0x82, "b"));
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
