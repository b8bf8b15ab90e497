#include "tests/support/tls_loopback.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/support/deadline.h"

namespace vx7::testing {

namespace {

using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

constexpr long tlsDay = 24 * 60 * 60;

void tlsCheck(bool done, const char* what)
{
    if (!done) {
        throw std::runtime_error(std::string("cannot make the test certificate: ") + what);
    }
}

// EC keys: made at once, where RSA keys take a while.
PrivateKey newTlsKey()
{
    PrivateKey key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    tlsCheck(key != nullptr, "key");
    return key;
}

struct CertificateRequest {
    std::string commonName;
    long serial = 0;
    // Seconds from now.
    long notBefore = -tlsDay;
    long notAfter = 30 * tlsDay;
    // (extension, value) in the configuration syntax of OpenSSL's tools.
    std::vector<std::pair<int, std::string>> extensions;
};

// Signed with the issuer's key, or self-signed without an issuer.
Certificate makeTlsCertificate(const CertificateRequest& request, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    Certificate certificate(X509_new(), X509_free);
    tlsCheck(certificate != nullptr, "certificate");
    X509* made = certificate.get();
    tlsCheck(X509_set_version(made, 2) == 1, "version");
    tlsCheck(ASN1_INTEGER_set(X509_get_serialNumber(made), request.serial) == 1, "serial");
    tlsCheck(X509_gmtime_adj(X509_getm_notBefore(made), request.notBefore) != nullptr, "start");
    tlsCheck(X509_gmtime_adj(X509_getm_notAfter(made), request.notAfter) != nullptr, "end");
    tlsCheck(X509_set_pubkey(made, key) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(made);
    tlsCheck(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0)
                 == 1,
             "name");
    tlsCheck(X509_set_issuer_name(made, issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1, "issuer");
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : made, made, nullptr, nullptr, 0);
    for (const auto& [nid, value] : request.extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        tlsCheck(extension != nullptr, value.c_str());
        const bool added = X509_add_ext(made, extension, -1) == 1;
        X509_EXTENSION_free(extension);
        tlsCheck(added, value.c_str());
    }
    tlsCheck(X509_sign(made, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return certificate;
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certificateText(X509* certificate)
{
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    tlsCheck(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "certificate text");
    return bioText(bio.get());
}

std::string keyText(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    tlsCheck(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key text");
    return bioText(bio.get());
}

// A certificate authority: its key and self-signed certificate.
std::pair<PrivateKey, Certificate> makeTlsAuthority(const std::string& name)
{
    auto key = newTlsKey();
    CertificateRequest request{.commonName = name, .serial = 1, .notAfter = 365 * tlsDay};
    request.extensions = {{NID_basic_constraints, "critical,CA:TRUE"},
                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                          {NID_subject_key_identifier, "hash"}};
    auto certificate = makeTlsCertificate(request, key.get(), nullptr, nullptr);
    return {std::move(key), std::move(certificate)};
}

} // namespace

struct TestCertificateAuthority::Keys {
    PrivateKey key{nullptr, EVP_PKEY_free};
    Certificate certificate{nullptr, X509_free};
};

TestCertificateAuthority::TestCertificateAuthority() : keys_(std::make_unique<Keys>())
{
    auto [key, certificate] = makeTlsAuthority("vx7 test authority");
    keys_->key = std::move(key);
    keys_->certificate = std::move(certificate);
    certificatePem_ = certificateText(keys_->certificate.get());
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

ServerIdentity TestCertificateAuthority::issue(CertificateFault fault)
{
    auto key = newTlsKey();
    CertificateRequest request{.commonName = "127.0.0.1", .serial = ++lastSerial_};
    const std::string name = fault == CertificateFault::wrongName ? "DNS:elsewhere.example" : "IP:127.0.0.1";
    request.extensions = {{NID_basic_constraints, "CA:FALSE"}, {NID_subject_alt_name, name}};
    X509* issuer = keys_->certificate.get();
    EVP_PKEY* issuerKey = keys_->key.get();
    std::optional<std::pair<PrivateKey, Certificate>> stranger;
    switch (fault) {
    case CertificateFault::expired:
        request.notBefore = -30 * tlsDay;
        request.notAfter = -tlsDay;
        break;
    case CertificateFault::notYetValid:
        request.notBefore = tlsDay;
        break;
    case CertificateFault::selfSigned:
        issuer = nullptr;
        issuerKey = nullptr;
        break;
    case CertificateFault::unknownIssuer:
        stranger = makeTlsAuthority("vx7 unknown authority");
        issuer = stranger->second.get();
        issuerKey = stranger->first.get();
        break;
    case CertificateFault::revoked:
        revoked_.push_back(request.serial);
        break;
    case CertificateFault::none:
    case CertificateFault::wrongName:
        break;
    }
    if (issuer != nullptr) {
        request.extensions.emplace_back(NID_authority_key_identifier, "keyid:always");
    }
    auto certificate = makeTlsCertificate(request, key.get(), issuer, issuerKey);
    return {certificateText(certificate.get()), keyText(key.get())};
}

void TestCertificateAuthority::writeRevocationList(const std::filesystem::path& file) const
{
    std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> list(X509_CRL_new(), X509_CRL_free);
    tlsCheck(list != nullptr, "revocation list");
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> lastUpdate(X509_gmtime_adj(nullptr, -tlsDay), ASN1_TIME_free);
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> nextUpdate(X509_gmtime_adj(nullptr, tlsDay), ASN1_TIME_free);
    tlsCheck(X509_CRL_set_version(list.get(), 1) == 1
                 && X509_CRL_set_issuer_name(list.get(), X509_get_subject_name(keys_->certificate.get())) == 1
                 && X509_CRL_set1_lastUpdate(list.get(), lastUpdate.get()) == 1
                 && X509_CRL_set1_nextUpdate(list.get(), nextUpdate.get()) == 1,
             "revocation list fields");
    for (long serial : revoked_) {
        X509_REVOKED* entry = X509_REVOKED_new();
        ASN1_INTEGER* number = ASN1_INTEGER_new();
        const bool made = entry != nullptr && number != nullptr && ASN1_INTEGER_set(number, serial) == 1
                          && X509_REVOKED_set_serialNumber(entry, number) == 1
                          && X509_REVOKED_set_revocationDate(entry, lastUpdate.get()) == 1;
        ASN1_INTEGER_free(number);
        if (!made || X509_CRL_add0_revoked(list.get(), entry) != 1) {
            X509_REVOKED_free(entry);
            tlsCheck(false, "revoked entry");
        }
    }
    tlsCheck(X509_CRL_sort(list.get()) == 1 && X509_CRL_sign(list.get(), keys_->key.get(), EVP_sha256()) > 0,
             "revocation list signature");
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    tlsCheck(bio && PEM_write_bio_X509_CRL(bio.get(), list.get()) == 1, "revocation list text");
    std::ofstream(file, std::ios::binary) << bioText(bio.get());
}

TlsLoopbackServer::TlsLoopbackServer(const ServerIdentity& identity)
{
    Bio certificateBio(BIO_new_mem_buf(identity.certificatePem.data(), static_cast<int>(identity.certificatePem.size())),
                       BIO_free);
    Bio keyBio(BIO_new_mem_buf(identity.keyPem.data(), static_cast<int>(identity.keyPem.size())), BIO_free);
    Certificate certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr), X509_free);
    PrivateKey key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    tlsCheck(certificate && key, "server identity");
    server_ = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
    tlsCheck(server_->is_valid(), "server context");
    // One request a connection: a client that keeps its connection open (a global session) never
    // holds up the server's end.
    server_->set_keep_alive_max_count(1);
    server_->Get(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure", "text/plain");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("the TLS loopback server cannot listen");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Stopping works only once the server runs.
    pollUntil([this] { return server_->is_running(); }, std::chrono::seconds(10));
}

TlsLoopbackServer::~TlsLoopbackServer()
{
    server_->stop();
    thread_.join();
}

std::string TlsLoopbackServer::url(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

} // namespace vx7::testing
