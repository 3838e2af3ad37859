// Proxy handshakes byte by byte against a scripted proxy on loopback.
#include "net/proxy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/net/net_test_util.h"
#include "tests/support/scripted_server.h"

namespace vardane::test {
namespace {

// Target 10.0.0.7:2121 in SOCKS byte order.
const std::string kTargetSocks5 = Bytes({10, 0, 0, 7, 0x08, 0x49});
const std::string kSocks4Request = Bytes({4, 1, 0x08, 0x49, 10, 0, 0, 7, 0});
const std::string kSocks5Connect = Bytes({5, 1, 0, 1}) + kTargetSocks5;
const std::string kSocks5Success = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

// A scripted proxy: for each step it reads n bytes (0: an HTTP header up to
// its empty line) and answers; then it records whatever else comes.
ScriptedServer::Handler Answers(std::vector<std::pair<size_t, std::string>> steps) {
    return [=](ScriptedConnection& c) {
        for (const auto& [n, reply] : steps) {
            n != 0 ? c.ReadExactly(n) : c.ReadUntil("\r\n\r\n");
            c.Write(reply);
        }
        c.ReadToClose();
    };
}

// A SOCKS5 proxy that chooses no authentication and answers a connect
// request of requestBytes with reply.
ScriptedServer::Handler Socks5NoAuth(size_t requestBytes = 10,
                                     const std::string& reply = kSocks5Success) {
    return Answers({{3, Bytes({5, 0})}, {requestBytes, reply}});
}

class ProxyTest : public ::testing::Test {
  protected:
    void TearDown() override { CloseSockets(set, kConnectionSlots); }

    HandshakeResult Run(ScriptedServer& proxyServer, int type, const std::string& user = {},
                        const std::string& password = {},
                        const std::string& targetHost = "10.0.0.7") {
        proxy = MakeProxy(type, "127.0.0.1", proxyServer.Port(), user, password);
        CreateSockets(set, 1);
        HandshakeResult result =
            ConnectThrough(set, owner, proxy, "127.0.0.1", proxyServer.Port(), targetHost, 2121);
        CloseSockets(set, 1);
        proxyServer.WaitForHandlers(1);
        proxyServer.Stop();
        return result;
    }

    // Everything the owner logged, as one text, to look for leaks.
    std::string WholeLog() {
        std::string all;
        for (auto& [kind, text] : owner.Log()) {
            all += std::to_string(static_cast<int>(kind)) + ":" + text + "\n";
        }
        return all;
    }

    ConnectionSet set;
    RecordingOwner owner;
    ProxyRecord proxy;
};

TEST_F(ProxyTest, HttpConnectWithBasicAuth) {
    ScriptedServer server(Answers(
        {{0, "HTTP/1.0 200 Connection established\r\nProxy-agent: test\r\n\r\n220 ready\r\n"}}));
    HandshakeResult result = Run(server, proxyHttpConnect, "Aladdin", "open sesame");
    EXPECT_EQ(result.step, proxyReady);
    EXPECT_EQ(result.leftover, "220 ready\r\n");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              "CONNECT 10.0.0.7:2121 HTTP/1.1\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
    EXPECT_EQ(owner.Lines(LogKind::Sent),
              (std::vector<std::string>{"CONNECT 10.0.0.7:2121 HTTP/1.1",
                                        "Proxy-Authorization: ******"}));
    EXPECT_EQ(
        owner.Lines(LogKind::Received),
        (std::vector<std::string>{"HTTP/1.0 200 Connection established", "Proxy-agent: test"}));
    EXPECT_EQ(WholeLog().find("QWxhZGRp"), std::string::npos);
    EXPECT_EQ(WholeLog().find("sesame"), std::string::npos);
}

TEST_F(ProxyTest, HttpConnectWithoutAuthAndARefusal) {
    ScriptedServer server(
        Answers({{0, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"}}));
    EXPECT_EQ(Run(server, proxyHttpConnect).step, proxyFailed);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "CONNECT 10.0.0.7:2121 HTTP/1.1\r\n\r\n");
}

TEST_F(ProxyTest, Socks4SuccessHandsOnTheBytesAfterTheReply) {
    ScriptedServer server(Answers({{9, Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0}) + "220 hi\r\n"}}));
    HandshakeResult result = Run(server, proxySocks4);
    EXPECT_EQ(result.step, proxyReady);
    EXPECT_EQ(result.leftover, "220 hi\r\n");
    EXPECT_EQ(server.Requests(), std::vector<std::string>{kSocks4Request});
    EXPECT_EQ(owner.Lines(LogKind::Sent), std::vector<std::string>{"Socks 04 01 "});
    EXPECT_EQ(owner.Lines(LogKind::Received), std::vector<std::string>{"Socks 00 5A "});
}

TEST_F(ProxyTest, Socks5WithoutAuthentication) {
    ScriptedServer server(Socks5NoAuth(10, kSocks5Success + "HTTP/1.1"));
    HandshakeResult result = Run(server, proxySocks5);
    EXPECT_EQ(result.step, proxyReady);
    EXPECT_EQ(result.leftover, "HTTP/1.1");
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{Bytes({5, 1, 0}), kSocks5Connect}));
    EXPECT_EQ(owner.Lines(LogKind::Sent),
              (std::vector<std::string>{"Socks 05 01 ", "Socks 05 01 "}));
    EXPECT_EQ(owner.Lines(LogKind::Received),
              (std::vector<std::string>{"Socks 05 00 ", "Socks 05 00 "}));
}

// The credentials' reply may carry version 1 or 5; a proxy that chooses no
// authentication although credentials are offered never hears them.
TEST_F(ProxyTest, Socks5WithUserAndPassword) {
    const std::string credentials = Bytes({1, 4, 'u', 's', 'e', 'r', 4, 'p', 'a', 's', 's'});
    for (int version : {1, 5}) {
        ScriptedServer server(
            Answers({{3, Bytes({5, 2})}, {11, Bytes({version, 0})}, {10, kSocks5Success}}));
        EXPECT_EQ(Run(server, proxySocks5, "user", "pass").step, proxyReady);
        EXPECT_EQ(server.Requests(),
                  (std::vector<std::string>{Bytes({5, 1, 2}), credentials, kSocks5Connect}));
    }
    EXPECT_EQ(owner.Lines(LogKind::Sent),
              (std::vector<std::string>{"Socks 05 01 ", "Socks 01 04 ", "Socks 05 01 ",
                                        "Socks 05 01 ", "Socks 01 04 ", "Socks 05 01 "}));
    EXPECT_EQ(WholeLog().find("pass"), std::string::npos);

    ScriptedServer noAuth(Socks5NoAuth());
    EXPECT_EQ(Run(noAuth, proxySocks5, "u", "p").step, proxyReady);
    EXPECT_EQ(noAuth.Requests(), (std::vector<std::string>{Bytes({5, 1, 2}), kSocks5Connect}));
}

// Every refusal, cut reply or unreachable target fails the handshake; a
// target that cannot be named costs no request at all.
TEST_F(ProxyTest, RefusalsAndImpossibleTargetsFail) {
    struct Case {
        int type;
        ScriptedServer::Handler proxy;
        std::string user = {}, target = "10.0.0.7";
    } cases[] = {
        {proxyHttpConnect, Answers({{0, "HTTP/1.0 200 Connection established\r\n"}})},
        {proxySocks4, Answers({{9, Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})}})},
        {proxySocks5, Answers({{3, Bytes({5, 0xFF})}})},
        {proxySocks5, Answers({{3, Bytes({4, 0})}})},
        {proxySocks5, Answers({{3, Bytes({5, 2})}, {5, Bytes({1, 1})}}), "u"},
        {proxySocks5, Socks5NoAuth(10, Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}))},
        {proxySocks4, Answers({}), "", "::1"},
        {proxySocks4, Answers({}), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ScriptedServer server(c.proxy);
        EXPECT_EQ(Run(server, c.type, c.user, "p", c.target).step, proxyFailed);
        if (c.target != "10.0.0.7") {
            EXPECT_TRUE(server.Requests().empty());
        }
    }
    std::vector<std::string> errors = owner.Lines(LogKind::Error);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find("SOCKS4 cannot reach the IPv6 address of ::1") != std::string::npos;
    }));
}

TEST_F(ProxyTest, DirectAndHttpGetSendNothing) {
    for (int type : {proxyDirect, proxyHttpGet}) {
        ScriptedServer server(Answers({}));
        EXPECT_EQ(Run(server, type).step, proxyReady);
        EXPECT_TRUE(server.Requests().empty()) << type;
        EXPECT_TRUE(owner.Log().empty());
    }
}

TEST_F(ProxyTest, OnceReadyLaterReceivesConsumeNothing) {
    EventSocket conn;
    conn.ProxyStep = proxyReady;
    ProxyRecord socks = MakeProxy(proxySocks5, "127.0.0.1", 1);
    int64_t consumed = 7;
    EXPECT_EQ(NegotiateProxy(owner, conn, socks, "\x05\x00", 2, consumed), proxyReady);
    EXPECT_EQ(consumed, 0);
    ProxyRecord direct;
    conn.ProxyStep = proxyConnectStarted;
    consumed = 7;
    EXPECT_EQ(NegotiateProxy(owner, conn, direct, "220 x\r\n", 7, consumed), proxyReady);
    EXPECT_EQ(consumed, 0);
    EXPECT_TRUE(owner.Log().empty());
}

TEST_F(ProxyTest, ShortSocksReplyNeverConsumesMoreThanItHas) {
    EventSocket conn;
    conn.ProxyStep = proxySocks5ConnectSent;
    ProxyRecord socks = MakeProxy(proxySocks5, "127.0.0.1", 1);
    int64_t consumed = 0;
    EXPECT_EQ(NegotiateProxy(owner, conn, socks, "\x05\x00\x00\x01", 4, consumed), proxyReady);
    EXPECT_EQ(consumed, 4);
    conn.ProxyStep = proxyGreetingSent;
    consumed = 0;
    EXPECT_EQ(NegotiateProxy(owner, conn, socks, "\x05", 1, consumed), proxyFailed);
    EXPECT_EQ(owner.Lines(LogKind::Received).back(), "Socks 05 ");
}

TEST_F(ProxyTest, Socks5NamesAnIpv6TargetWithAddressType4) {
    ScriptedServer server(Socks5NoAuth(22));
    EXPECT_EQ(Run(server, proxySocks5, {}, {}, "2001:db8::7").step, proxyReady);
    const std::string target =
        Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0x08, 0x49});
    EXPECT_EQ(server.Requests(),
              (std::vector<std::string>{Bytes({5, 1, 0}), Bytes({5, 1, 0, 4}) + target}));
}

}  // namespace
}  // namespace vardane::test
