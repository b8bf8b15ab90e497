// A server certificate that is refused is reported under the code that names its fault, in the
// HTTP engine and in the WinHTTP and WinINet calls over it: a real TLS server on loopback with
// a certificate issued by a test authority for each fault.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/tls_loopback.h"
#include "winapi/http_core.h"
#include "winapi/internet_errors.h"
#include "winapi/testing/trusted_authority.h"
#include "winapi/winhttp.h"
#include "winapi/wininet.h"

namespace {

using vx7::testing::CertificateFault;
using vx7::testing::TlsLoopbackServer;

struct FaultCase {
    const char* fault;
    CertificateFault kind;
    // 0: the request goes through.
    DWORD wininet;
    DWORD winhttp;
};

const std::vector<FaultCase> faultCases = {
    {"none", CertificateFault::none, 0, 0},
    {"expired", CertificateFault::expired, ERROR_INTERNET_SEC_CERT_DATE_INVALID, ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
    {"not yet valid", CertificateFault::notYetValid, ERROR_INTERNET_SEC_CERT_DATE_INVALID,
     ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
    {"for another name", CertificateFault::wrongName, ERROR_INTERNET_SEC_CERT_CN_INVALID,
     ERROR_WINHTTP_SECURE_CERT_CN_INVALID},
    {"self-signed", CertificateFault::selfSigned, ERROR_INTERNET_INVALID_CA, ERROR_WINHTTP_SECURE_INVALID_CA},
    {"from an unknown authority", CertificateFault::unknownIssuer, ERROR_INTERNET_INVALID_CA,
     ERROR_WINHTTP_SECURE_INVALID_CA},
    {"revoked", CertificateFault::revoked, ERROR_INTERNET_SEC_CERT_REVOKED, ERROR_WINHTTP_SECURE_CERT_REVOKED},
};

// One server per fault, their certificates issued by an authority that the engine trusts, and
// checked against its revocation list.
class Certificates : public ::testing::Test {
protected:
    Certificates()
    {
        for (const auto& c : faultCases) {
            servers_.push_back(std::make_unique<TlsLoopbackServer>(authority_.issue(c.kind)));
        }
        authority_.writeRevocationList(folder_.path() / "revoked.pem");
        trusted_.emplace(authority_.certificatePem(), folder_.path() / "revoked.pem");
    }

    vx7::testing::TestCertificateAuthority authority_;
    vx7::testing::TempDir folder_;
    std::vector<std::unique_ptr<TlsLoopbackServer>> servers_;
    std::optional<winapi::testing::ScopedTrustedAuthority> trusted_;
};

TEST_F(Certificates, EngineNamesEachFault)
{
    winapi::http::Session session;
    for (std::size_t i = 0; i < faultCases.size(); ++i) {
        const auto& c = faultCases[i];
        winapi::http::Request request;
        request.url = servers_[i]->url("/");
        auto result = session.perform(std::move(request));
        if (c.wininet == 0) {
            ASSERT_TRUE(result) << c.fault << ": " << result.error().detail;
            EXPECT_EQ(std::string(result->body.begin(), result->body.end()), "secure");
            continue;
        }
        ASSERT_FALSE(result) << c.fault;
        EXPECT_EQ(result.error().code, c.wininet) << c.fault << ": " << result.error().detail;
        EXPECT_FALSE(result.error().detail.empty()) << c.fault;
    }
}

// 0 when the answer came, else the call's error.
DWORD winHttpGet(int port)
{
    HINTERNET session = WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", static_cast<INTERNET_PORT>(port), 0);
    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, WINHTTP_FLAG_SECURE);
    DWORD error = 0;
    if (!WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0) || !WinHttpReceiveResponse(request, nullptr)) {
        error = GetLastError();
    }
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    return error;
}

TEST_F(Certificates, WinHttpNamesEachFaultByItsOwnCodes)
{
    for (std::size_t i = 0; i < faultCases.size(); ++i) {
        EXPECT_EQ(winHttpGet(servers_[i]->port()), faultCases[i].winhttp) << faultCases[i].fault;
    }
}

DWORD winInetPost(int port)
{
    HINTERNET internet = InternetOpenW(u"agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectW(internet, u"127.0.0.1", static_cast<INTERNET_PORT>(port), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestW(connection, u"POST", u"/", nullptr, nullptr, nullptr, INTERNET_FLAG_SECURE, 0);
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    DWORD error = 0;
    if (!HttpSendRequestExW(request, &buffers, nullptr, 0, 0) || !HttpEndRequestW(request, nullptr, 0, 0)) {
        error = GetLastError();
    }
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    return error;
}

TEST_F(Certificates, WinInetNamesEachFaultByItsOwnCodes)
{
    for (std::size_t i = 0; i < faultCases.size(); ++i) {
        EXPECT_EQ(winInetPost(servers_[i]->port()), faultCases[i].wininet) << faultCases[i].fault;
    }
}

} // namespace
