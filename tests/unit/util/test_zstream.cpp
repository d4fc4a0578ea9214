// The zlib stream owner: a stream it started is usable and ended when the
// owner goes; one whose init failed is never ended.
#include <gtest/gtest.h>

#include <string>

#include "util/ZStream.h"

namespace {

std::string Deflated(const std::string& text) {
    DeflateStream stream;
    z_stream& z = stream.Stream();
    EXPECT_EQ(stream.Started(deflateInit(&z, 6)), Z_OK);
    std::string out(compressBound(uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    return out;
}

TEST(ZStreamOwner, StartedStreamsRoundTrip) {
    const std::string text(10000, 'k');
    const std::string packed = Deflated(text);
    InflateStream stream;
    z_stream& z = stream.Stream();
    ASSERT_EQ(stream.Started(inflateInit(&z)), Z_OK);
    std::string out(text.size(), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(out, text);
}

TEST(ZStreamOwner, AFailedInitIsNotEnded) {
    InflateStream stream;
    // a wrong interface version: the init fails and leaves nothing to end
    EXPECT_EQ(stream.Started(inflateInit_(&stream.Stream(), "0.0", int(sizeof(z_stream)))), Z_VERSION_ERROR);
    EXPECT_EQ(stream.Stream().state, nullptr);
}

}  // namespace
