/*
 * Checks the frame encoder and CFrameReader, which turns a byte stream cut at any place back into
 * frames. A frame is a four byte little endian length that counts the type byte and the payload,
 * then the type, then the payload. The reader shows each header to the sink through OnHeader and
 * hands over the complete frame through OnFrame; false from either stops it. A bad length or a
 * refused header is final, while a stop after a complete frame can be resumed with the unread
 * bytes.
 */
#include "norvaProtocol/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ksu::CFrameReader;
using ksu::FrameStatus;

struct Frame {
    uint8_t nType;
    std::string strPayload;
    bool operator==(const Frame& other) const { return nType == other.nType && strPayload == other.strPayload; }
};

class CCollectingSink : public ksu::IFrameSink {
public:
    bool OnHeader(uint8_t nType, size_t nPayload) override
    {
        // The payload has not been read at this point, so a run of '?' of the announced length
        // takes its place and the headers can be compared as frames.
        vecHeader.push_back(Frame{nType, std::string(nPayload, '?')});
        return nType != nRefusedType;
    }
    bool OnFrame(uint8_t nType, const char* pPayload, size_t nPayload) override
    {
        vecFrame.push_back(Frame{nType, std::string(pPayload, nPayload)});
        // The frame just stored makes the size at least 1, so the default of 0 never stops the
        // reader. With 1 only the first frame stops it, and the frames after a resume pass.
        return vecFrame.size() != nStopAfter;
    }
    std::vector<Frame> vecFrame;
    std::vector<Frame> vecHeader;  // type and payload length of each header
    size_t nStopAfter = 0;
    // No test sends a frame of type 0, so the default refuses nothing.
    uint8_t nRefusedType = 0;
};

// Just the length field, without the type byte that would follow it in a real frame.
std::string Header(uint32_t nLen)
{
    std::string strOut;
    ksu::AppendLe(strOut, nLen, ksu::kFrameLengthSize);
    return strOut;
}

// Three frames of 10, 5 and 305 bytes, 320 in all: a short one, one without payload, and one whose
// length of 301 needs the second length byte.
std::string Frames()
{
    return ksu::EncodeFrame(0x02, "hello", 5) + ksu::EncodeFrame(0x03, "", 0) +
           ksu::EncodeFrame(0x04, std::string(300, 'x').data(), 300);
}

const std::vector<Frame> kExpected = {{0x02, "hello"}, {0x03, ""}, {0x04, std::string(300, 'x')}};

TEST(FrameCodecTest, EncodesLengthAsTypePlusPayloadLittleEndian)
{
    // Three payload bytes and the type give a length of 4. The size is passed because the literal
    // holds zero bytes, and the literal is split because "abc" would otherwise be read as more hex
    // digits of \x82.
    EXPECT_EQ(ksu::EncodeFrame(0x82, "abc", 3), std::string("\x04\x00\x00\x00\x82"
                                                            "abc",
                                                            8));
    EXPECT_EQ(ksu::EncodeFrame(0x01, "", 0), std::string("\x01\x00\x00\x00\x01", 5));
}

TEST(FrameCodecTest, ReadsFramesInOneFeed)
{
    CFrameReader reader(1024);
    CCollectingSink sink;
    const std::string strBytes = Frames();
    EXPECT_EQ(reader.Feed(strBytes.data(), strBytes.size(), sink), FrameStatus::Ok);
    EXPECT_EQ(sink.vecFrame, kExpected);
}

TEST(FrameCodecTest, ReadsFramesSplitAtEveryPoint)
{
    const std::string strBytes = Frames();
    // Both ends are included: a split at 0 or at 320 makes one of the feeds empty, which must
    // return Ok and disturb nothing.
    for (size_t nSplit = 0; nSplit <= strBytes.size(); ++nSplit) {
        CFrameReader reader(1024);
        CCollectingSink sink;
        EXPECT_EQ(reader.Feed(strBytes.data(), nSplit, sink), FrameStatus::Ok);
        EXPECT_EQ(reader.Feed(strBytes.data() + nSplit, strBytes.size() - nSplit, sink), FrameStatus::Ok);
        EXPECT_EQ(sink.vecFrame, kExpected) << "split at " << nSplit;
    }
}

TEST(FrameCodecTest, ReadsFramesFedByteByByte)
{
    const std::string strBytes = Frames();
    CFrameReader reader(1024);
    CCollectingSink sink;
    for (char c : strBytes) {
        ASSERT_EQ(reader.Feed(&c, 1, sink), FrameStatus::Ok);
    }
    EXPECT_EQ(sink.vecFrame, kExpected);
}

TEST(FrameCodecTest, APayloadOfExactlyTheCapPasses)
{
    CFrameReader reader(16);
    CCollectingSink sink;
    // The length field says 17 here, so the cap of 16 must be compared with the payload alone.
    const std::string strBytes = ksu::EncodeFrame(0x02, std::string(16, 'p').data(), 16);
    EXPECT_EQ(reader.Feed(strBytes.data(), strBytes.size(), sink), FrameStatus::Ok);
    ASSERT_EQ(sink.vecFrame.size(), 1u);
    EXPECT_EQ(sink.vecFrame[0].strPayload, std::string(16, 'p'));
}

struct BadHeaderCase {
    const char* pszName;
    uint32_t nLen;
    FrameStatus status;
};

class BadHeaderTest : public ::testing::TestWithParam<BadHeaderCase> {};

// The header alone decides: no payload byte follows it here.
TEST_P(BadHeaderTest, FailsAtTheHeaderAndStaysFailed)
{
    CFrameReader reader(16);
    CCollectingSink sink;
    // The good frame in front shows that frames ahead of a bad header in the same feed are still
    // delivered.
    const std::string strBytes = ksu::EncodeFrame(0x02, "ok", 2) + Header(GetParam().nLen);
    EXPECT_EQ(reader.Feed(strBytes.data(), strBytes.size(), sink), GetParam().status);
    const std::string strMore = ksu::EncodeFrame(0x02, "late", 4);
    // The failure sticks: a well formed frame gets the same status and never reaches the sink.
    EXPECT_EQ(reader.Feed(strMore.data(), strMore.size(), sink), GetParam().status);
    ASSERT_EQ(sink.vecFrame.size(), 1u);
    EXPECT_EQ(sink.vecFrame[0].strPayload, "ok");
}

// With a cap of 16 the largest accepted length is 17, so 18 is the first one refused. A length of
// 0 has no room even for the type byte.
INSTANTIATE_TEST_SUITE_P(Headers, BadHeaderTest,
                         ::testing::Values(BadHeaderCase{"LengthZero", 0, FrameStatus::EmptyFrame},
                                           BadHeaderCase{"OneOverTheCap", 18, FrameStatus::FrameTooLarge},
                                           BadHeaderCase{"Largest", 0xFFFFFFFFu, FrameStatus::FrameTooLarge}),
                         [](const ::testing::TestParamInfo<BadHeaderCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST(FrameCodecTest, ASinkThatStopsLeavesTheRestUnread)
{
    CFrameReader reader(1024);
    CCollectingSink sink;
    sink.nStopAfter = 1;
    const std::string strBytes = Frames();
    EXPECT_EQ(reader.Feed(strBytes.data(), strBytes.size(), sink), FrameStatus::Stopped);
    EXPECT_EQ(sink.vecFrame.size(), 1u);
}

// A reader stopped at a frame's end takes the rest again, in order.
TEST(FrameCodecTest, AReaderStoppedBetweenFramesResumesWithTheUnreadRest)
{
    CFrameReader reader(1024);
    CCollectingSink sink;
    sink.nStopAfter = 1;
    const std::string strBytes = Frames();
    ASSERT_EQ(reader.Feed(strBytes.data(), strBytes.size(), sink), FrameStatus::Stopped);
    const size_t nUnread = reader.Unread();
    // The first frame takes 5 header bytes and 5 payload bytes, which leaves 320 - 10 = 310
    // unread.
    EXPECT_EQ(nUnread, strBytes.size() - ksu::kFrameHeaderSize - 5);
    reader.Resume();
    // The caller has to pass the unread tail again after Resume; passing the whole buffer would
    // deliver the first frame twice.
    EXPECT_EQ(reader.Feed(strBytes.data() + strBytes.size() - nUnread, nUnread, sink), FrameStatus::Ok);
    EXPECT_EQ(sink.vecFrame, kExpected);
}

// The type is known with the header, before any payload is kept; a refused one
// stops the reader for good.
TEST(FrameCodecTest, ShowsEachHeaderBeforeItsPayloadAndStopsAtARefusedOne)
{
    CFrameReader reader(1024);
    CCollectingSink sink;
    sink.nRefusedType = 0x04;
    const std::string strBytes = Frames();
    // Ends right after the third header: 10 bytes of the first frame, 5 of the second and 5 of the
    // third, 20 in all.
    const size_t nBeforeThird = 2 * ksu::kFrameHeaderSize + 5 + ksu::kFrameHeaderSize;
    EXPECT_EQ(reader.Feed(strBytes.data(), nBeforeThird, sink), FrameStatus::Stopped);
    const std::vector<Frame> vecHeaders = {{0x02, "?????"}, {0x03, ""}, {0x04, std::string(300, '?')}};
    EXPECT_EQ(sink.vecHeader, vecHeaders);
    EXPECT_EQ(sink.vecFrame.size(), 2u);
    // Only the refused header is held, with no room taken by the 300 bytes it announces.
    EXPECT_EQ(reader.Buffered(), ksu::kFrameHeaderSize);
    // Resume does not lift a refusal, so the next feed is stopped again.
    reader.Resume();
    EXPECT_EQ(reader.Feed(strBytes.data() + nBeforeThird, 300, sink), FrameStatus::Stopped);
}

}  // namespace
