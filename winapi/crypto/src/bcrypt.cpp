/*
 * Provides the BCrypt SHA-256 hashing calls on top of OpenSSL's EVP digests. A provider handle
 * points at a Provider holding EVP_sha256(). A hash handle points at a Hash around an EVP context
 * set up from that digest; BCryptHashData feeds it and BCryptFinishHash reads it once. Handles are
 * raw pointers to these structs, freed by BCryptDestroyHash and BCryptCloseAlgorithmProvider.
 */
#include "winapi/bcrypt.h"

#include <openssl/evp.h>

#include <new>
#include <string_view>

namespace {

// Marks a live provider handle; the provider itself has no state.
struct Provider {
    const EVP_MD* digest;
};

// finished is set before the final call, so any later HashData or FinishHash gets
// STATUS_INVALID_HANDLE, even after a failed final.
struct Hash {
    EVP_MD_CTX* context;
    bool finished = false;
};

// Ignores ASCII case only, so u"sha256" matches; a null name never matches.
bool sameName(LPCWSTR a, std::u16string_view b)
{
    if (a == nullptr) {
        return false;
    }
    std::u16string_view name(a);
    if (name.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
        if (upper(name[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId, LPCWSTR, ULONG)
{
    if (algorithm == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    *algorithm = nullptr;
    // A null or unknown name leaves *algorithm null.
    if (!sameName(algorithmId, BCRYPT_SHA256_ALGORITHM)) {
        return STATUS_NOT_FOUND;
    }
    auto* provider = new (std::nothrow) Provider{EVP_sha256()};
    if (provider == nullptr) {
        return STATUS_NO_MEMORY;
    }
    *algorithm = provider;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR, ULONG, PUCHAR, ULONG, ULONG)
{
    if (algorithm == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    if (hash == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // EVP_MD_CTX_free accepts null, so one path covers both a failed allocation and a failed init,
    // and each is reported as STATUS_NO_MEMORY.
    if (context == nullptr || EVP_DigestInit_ex(context, static_cast<Provider*>(algorithm)->digest, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return STATUS_NO_MEMORY;
    }
    *hash = new Hash{context};
    return STATUS_SUCCESS;
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputSize, ULONG)
{
    auto* state = static_cast<Hash*>(hash);
    if (state == nullptr || state->finished) {
        return STATUS_INVALID_HANDLE;
    }
    // A zero size may come with a null pointer and adds nothing to the hash.
    if (inputSize > 0 && input == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    return EVP_DigestUpdate(state->context, input, inputSize) == 1 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputSize, ULONG)
{
    auto* state = static_cast<Hash*>(hash);
    if (state == nullptr || state->finished) {
        return STATUS_INVALID_HANDLE;
    }
    // The expected size comes from the context's digest, not from a constant.
    if (output == nullptr || outputSize != static_cast<ULONG>(EVP_MD_CTX_get_size(state->context))) {
        return STATUS_INVALID_PARAMETER;
    }
    state->finished = true;
    return EVP_DigestFinal_ex(state->context, output, nullptr) == 1 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash)
{
    auto* state = static_cast<Hash*>(hash);
    if (state == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    EVP_MD_CTX_free(state->context);
    delete state;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG)
{
    if (algorithm == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    // Hashes hold only their own contexts, not the Provider, so they are untouched by its
    // deletion.
    delete static_cast<Provider*>(algorithm);
    return STATUS_SUCCESS;
}
