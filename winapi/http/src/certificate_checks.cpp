#include "winapi/src/certificate_checks.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <strings.h>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "winapi/internet_errors.h"
#include "winapi/src/test_authority.h"
#include "winapi/src/url_parts.h"

namespace winapi::detail {

namespace {

std::mutex testAuthorityMutex;
std::optional<TestAuthority> testAuthorityValue;

// OpenSSL checks the server's name during the handshake (libcurl checks it only afterwards, and
// keeps no verification result for it), so that a certificate for another name is refused with
// a result that says so.
CURLcode verifyServerName(CURL*, void* context, void* url)
{
    auto origin = originOf(*static_cast<const std::string*>(url));
    if (!origin) {
        return CURLE_OK;
    }
    auto host = origin->host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    X509_VERIFY_PARAM* parameters = SSL_CTX_get0_param(static_cast<SSL_CTX*>(context));
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) != 1
        && X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), host.size()) != 1) {
        return CURLE_SSL_CERTPROBLEM;
    }
    return CURLE_OK;
}

// Whether an https address goes through a proxy reached over TLS, as libcurl finds it in the
// environment: libcurl calls the context function for that connection too, where the address's
// host is not the peer's name.
bool throughTlsProxy()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return strncasecmp(value, "https://", 8) == 0;
        }
    }
    return false;
}

} // namespace

std::optional<TestAuthority> testAuthority()
{
    std::lock_guard lock(testAuthorityMutex);
    return testAuthorityValue;
}

void setTestAuthority(std::optional<TestAuthority> authority)
{
    std::lock_guard lock(testAuthorityMutex);
    testAuthorityValue = std::move(authority);
}

void configureCertificateChecks(CURL* easy, const std::string* url)
{
    auto origin = originOf(*url);
    if (origin && origin->scheme == "https" && !throughTlsProxy()) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, verifyServerName);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, url);
    }
    if (auto authority = testAuthority()) {
        curl_blob blob{authority->certificatePem.data(), authority->certificatePem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        if (!authority->revocationListFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CRLFILE, authority->revocationListFile.c_str());
        }
    }
}

DWORD certificateError(long verifyResult)
{
    switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return ERROR_INTERNET_INVALID_CA;
    case X509_V_ERR_CERT_REVOKED: return ERROR_INTERNET_SEC_CERT_REVOKED;
    default: return ERROR_INTERNET_SEC_INVALID_CERT;
    }
}

} // namespace winapi::detail
