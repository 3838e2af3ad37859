// The pure helpers of the proxy handshakes and the log masking.
#include "net/proxy_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "settings/proxy_record.h"

namespace vardane {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

sockaddr_in Target(const char* address, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    inet_pton(AF_INET, address, &target.sin_addr);
    target.sin_port = htons(static_cast<uint16_t>(port));
    return target;
}

TEST(Base64, PadsShortGroupsAndHandlesAllBytes) {
    EXPECT_EQ(Base64Encode(""), "");
    EXPECT_EQ(Base64Encode("a"), "YQ==");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Encode("abc"), "YWJj");
    EXPECT_EQ(Base64Encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(Base64Encode(Bytes({0xFB, 0xFF, 0xBF})), "+/+/");
    // Text is sent as its UTF-8 bytes.
    EXPECT_EQ(Base64Encode("\xC3\xA9"), "w6k=");
}

TEST(HexBytesTest, UpperCaseWithABlankAfterEach) {
    EXPECT_EQ(HexBytes("\x05\x01", 2), "05 01 ");
    EXPECT_EQ(HexBytes("\x00\x5A\xff", 3), "00 5A FF ");
    EXPECT_EQ(HexBytes("", 0), "");
}

TEST(FindHeaderEndTest, OffsetPastTheEmptyLineOrZero) {
    const char reply[] = "HTTP/1.1 200 OK\r\n\r\nBODY";
    EXPECT_EQ(FindHeaderEnd(reply, sizeof(reply) - 1), 19u);
    EXPECT_EQ(FindHeaderEnd(reply, 18), 0u);  // the last byte of the marker is cut off
    EXPECT_EQ(FindHeaderEnd("\r\n\r\n", 4), 4u);
    EXPECT_EQ(FindHeaderEnd("abc", 3), 0u);
}

TEST(ReplyStatusTest, ThreeCharactersAfterTheFirstBlank) {
    EXPECT_EQ(ReplyStatus("HTTP/1.0 200 Connection established\r\n"), "200");
    EXPECT_EQ(ReplyStatus("http/1.1 407 Proxy Authentication Required"), "407");
    EXPECT_EQ(ReplyStatus("HTTP/1.1 20"), "20");
    EXPECT_EQ(ReplyStatus("HTTP"), "");
    EXPECT_EQ(ReplyStatus("SSH-2.0 200"), "");
    EXPECT_EQ(ReplyStatus(""), "");
}

TEST(MaskCredentialsTest, HidesHeaderValuesOnly) {
    EXPECT_EQ(MaskCredentials("Proxy-Authorization: Basic dTpw"), "Proxy-Authorization: ******");
    EXPECT_EQ(MaskCredentials("proxy-authorization:Basic dTpw"), "proxy-authorization:******");
    EXPECT_EQ(MaskCredentials("Cookie: a=1; b=2"), "Cookie: ******");
    EXPECT_EQ(MaskCredentials("Authorization: Basic x"), "Authorization: ******");
    EXPECT_EQ(MaskCredentials("Host: 127.0.0.1:80"), "Host: 127.0.0.1:80");
    EXPECT_EQ(MaskCredentials("Set-Cookie-Policy: x"), "Set-Cookie-Policy: x");
}

TEST(SocksRequests, ExactBytes) {
    EXPECT_EQ(Socks5Greeting(false), Bytes({5, 1, 0}));
    EXPECT_EQ(Socks5Greeting(true), Bytes({5, 1, 2}));
    EXPECT_EQ(Socks5ConnectRequest(Target("192.168.0.5", 5001)),
              Bytes({5, 1, 0, 1, 192, 168, 0, 5, 0x13, 0x89}));
    EXPECT_EQ(Socks4Request(Target("10.0.0.7", 80)), Bytes({4, 1, 0, 80, 10, 0, 0, 7, 0}));
    EXPECT_EQ(Socks5Credentials("bob", "pw"), Bytes({1, 3, 'b', 'o', 'b', 2, 'p', 'w'}));
    EXPECT_EQ(Socks5Credentials("", ""), Bytes({1, 0, 0}));
    EXPECT_EQ(Socks5Credentials(std::string(255, 'u'), "p")->size(), 259u);
    EXPECT_FALSE(Socks5Credentials(std::string(256, 'u'), "p").has_value());
    EXPECT_FALSE(Socks5Credentials("u", std::string(300, 'p')).has_value());
}

TEST(SocksRequests, ReplyLengthFollowsTheAddressType) {
    EXPECT_EQ(Socks5ReplyLength(Bytes({5, 0, 0, 1}).data(), 4), 10u);
    EXPECT_EQ(Socks5ReplyLength(Bytes({5, 0, 0, 4}).data(), 4), 22u);
    EXPECT_EQ(Socks5ReplyLength(Bytes({5, 0, 0, 3, 9}).data(), 5), 16u);
    EXPECT_EQ(Socks5ReplyLength(Bytes({5, 0}).data(), 2), 10u);
}

TEST(HttpConnectRequest, LinesAndBasicAuth) {
    EXPECT_EQ(ConnectRequestLine("example.org", 443), "CONNECT example.org:443 HTTP/1.1\r\n");
    ProxyRecord proxy;
    proxy.User = "Aladdin";
    proxy.Password = "open sesame";
    EXPECT_EQ(ProxyAuthorizationLine(proxy),
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
}

}  // namespace
}  // namespace vardane
