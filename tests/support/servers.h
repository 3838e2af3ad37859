// Real servers for integration tests, each started as a child of the test on a
// free 127.0.0.1 port with a configuration generated into its own temporary
// folder (configuration, pid file, logs), running in the foreground, and
// stopped when the object goes away. Call VARDANE_REQUIRE_SERVER(kBinary) first:
// Start() returns false (with Diagnostics()) when the binary is missing.
//
//   VARDANE_REQUIRE_SERVER(NginxServer::kBinary);
//   NginxServer nginx;
//   MakeRandomFile(nginx.Root() + "file.bin", 1 << 20);
//   ASSERT_TRUE(nginx.Start()) << nginx.Diagnostics();
//   ... nginx.Url("file.bin") ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace vardane::test {

// What every launcher shares: its folder, its process, its port.
class ServerBase {
  public:
    ServerBase(const ServerBase&) = delete;
    ServerBase& operator=(const ServerBase&) = delete;

    int Port() const { return port_; }
    // The server's own folder (configuration and logs), ending with '/'.
    const std::string& WorkDir() const { return work_.Path(); }
    std::string Diagnostics() const { return process_.Diagnostics(); }
    void Stop() { process_.Stop(); }

  protected:
    explicit ServerBase(const std::string& name);
    ~ServerBase() = default;
    // Starts binary (looked up) with args after it, waits for the port.
    bool Launch(const std::string& binary, const std::vector<std::string>& args);

    TempDir work_;
    ServerProcess process_;
    int port_ = 0;
};

struct NginxOptions {
    // Served folder, ending with '/'; empty: "www/" in the server's folder.
    std::string root;
    // When > 0, "/slow/<path>" serves the same files at this many bytes per
    // second per connection (limit_rate).
    int64_t limitRate = 0;
    // When set, the server speaks https with this certificate and key.
    std::string tlsCert, tlsKey;
    // Lines added inside the server block (extra locations).
    std::string extraConfig;
    // The address listened on: "127.0.0.1", or "::1" for IPv6 only.
    std::string listenHost = "127.0.0.1";
};

// nginx: static files with byte ranges; "/redirect/<path>" answers 302 with
// the location of "/<path>"; the access log is AccessLog().
class NginxServer : public ServerBase {
  public:
    static constexpr const char* kBinary = "nginx";
    explicit NginxServer(NginxOptions options = {});
    ~NginxServer() { Stop(); }
    bool Start();
    const std::string& Root() const { return root_; }
    // "http://127.0.0.1:<port>/" + path ("https://" with a certificate;
    // "[::1]" when listening there)
    std::string Url(const std::string& path) const;
    std::string AccessLog() const;

  private:
    NginxOptions options_;
    std::string root_;
};

// vsftpd: anonymous login (any user name "anonymous"/"ftp", any password)
// with Root() as the anonymous root; passive ports on 127.0.0.1 and active
// mode (PORT) allowed.
class FtpServer : public ServerBase {
  public:
    static constexpr const char* kBinary = "vsftpd";
    // ipv6: listens on [::1] only (EPSV and EPRT) instead of 127.0.0.1.
    explicit FtpServer(std::string root = {}, bool ipv6 = false);
    ~FtpServer() { Stop(); }
    bool Start();
    const std::string& Root() const { return root_; }
    // "ftp://127.0.0.1:<port>/" + path ("[::1]" for ipv6)
    std::string Url(const std::string& path) const;
    std::string Log() const;

  private:
    std::string root_;
    bool ipv6_ = false;
};

// pyftpdlib (Debian python3-pyftpdlib) run by the system's python3:
// anonymous login ("anonymous" only, in lower case, as that server insists)
// and the user kUser with kPassword, both rooted at Root(); passive ports on
// 127.0.0.1 and active mode allowed.
class PyFtpServer : public ServerBase {
  public:
    // What VARDANE_REQUIRE_SERVER looks for: the module's folder.
    static constexpr const char* kBinary = "/usr/lib/python3/dist-packages/pyftpdlib";
    static constexpr const char* kUser = "vardane";
    static constexpr const char* kPassword = "Ftp-s3cret";
    // password: kUser's password (kPassword unless given).
    explicit PyFtpServer(std::string root = {}, std::string password = kPassword);
    ~PyFtpServer() { Stop(); }
    bool Start();
    const std::string& Root() const { return root_; }
    // "ftp://<userInfo>127.0.0.1:<port>/" + path
    std::string Url(const std::string& path, const std::string& userInfo = "") const;

  private:
    std::string root_;
    std::string password_;
};

// pure-ftpd with one virtual user, kUser with kPassword, rooted (chrooted)
// at Root(); passive ports on 127.0.0.1 and active mode allowed, anonymous
// logins refused (they need a system account). It switches to the virtual
// user's uid, so it needs root.
class PureFtpServer : public ServerBase {
  public:
    // Unpacked there by scripts/setup.sh --tests: as a package it would
    // replace vsftpd.
    static constexpr const char* kBinary = "/opt/vardane-test-servers/pure-ftpd/usr/sbin/pure-ftpd";
    static constexpr const char* kPasswordTool =
        "/opt/vardane-test-servers/pure-ftpd/usr/bin/pure-pw";
    static constexpr const char* kUser = "vardane";
    static constexpr const char* kPassword = "Ftp-s3cret";
    explicit PureFtpServer(std::string root = {});
    ~PureFtpServer() { Stop(); }
    bool Start();
    const std::string& Root() const { return root_; }
    // "ftp://kUser:kPassword@127.0.0.1:<port>/" + path
    std::string Url(const std::string& path) const;

  private:
    std::string root_;
};

// tinyproxy: HTTP proxy for GET and CONNECT to any port, optional Basic auth.
// Its configuration takes user and password as plain words: no blanks or
// colons (it refuses to start otherwise).
class TinyProxy : public ServerBase {
  public:
    static constexpr const char* kBinary = "tinyproxy";
    explicit TinyProxy(std::string user = {}, std::string password = {});
    ~TinyProxy() { Stop(); }
    bool Start();

  private:
    std::string user_, password_;
};

// microsocks: SOCKS5, with RFC 1929 user/password when a user is given.
class MicroSocks : public ServerBase {
  public:
    static constexpr const char* kBinary = "microsocks";
    explicit MicroSocks(std::string user = {}, std::string password = {});
    ~MicroSocks() { Stop(); }
    bool Start();

  private:
    std::string user_, password_;
};

// dante (danted): SOCKS4 and SOCKS5 without authentication.
class DanteServer : public ServerBase {
  public:
    static constexpr const char* kBinary = "danted";
    DanteServer();
    ~DanteServer() { Stop(); }
    bool Start();
};

}  // namespace vardane::test
