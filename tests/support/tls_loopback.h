#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace vx7::testing {

// What is wrong with a server's certificate, if anything.
enum class CertificateFault { none, expired, notYetValid, wrongName, selfSigned, unknownIssuer, revoked };

// A server's certificate and private key, in PEM.
struct ServerIdentity {
    std::string certificatePem;
    std::string keyPem;
};

// A certificate authority made for the test, with a fresh key. It issues certificates for
// 127.0.0.1, each with the fault asked for, and keeps the list of those it issued revoked.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // Its own certificate, which a client trusts to trust what it issues.
    const std::string& certificatePem() const { return certificatePem_; }
    ServerIdentity issue(CertificateFault fault);
    // Writes its revocation list (PEM), current and naming every certificate issued revoked.
    void writeRevocationList(const std::filesystem::path& file) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
    long lastSerial_ = 1;
    std::vector<long> revoked_;
};

// A real HTTPS server on 127.0.0.1 at a free port with that identity, answering every GET with
// "secure", until the end of the scope.
class TlsLoopbackServer {
public:
    explicit TlsLoopbackServer(const ServerIdentity& identity);
    ~TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" and the path.
    std::string url(std::string_view path) const;

private:
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace vx7::testing
