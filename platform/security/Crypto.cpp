#include "platform/security/Crypto.h"

#include "platform/system/DynamicLibrary.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <type_traits>

namespace sec {

namespace {

// libcrypto's soname (OpenSSL 3, the one the headers describe).
constexpr const char* kCryptoLibraryName = "libcrypto.so.3";

// The functions used, from the library once loaded; all null when it cannot be.
struct CryptoLibrary {
    decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
    decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&EVP_md5) md5 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
    decltype(&RAND_bytes) randBytes = nullptr;
    decltype(&CRYPTO_memcmp) memcmp = nullptr;
    bool loaded = false;
};

CryptoLibrary load() {
    CryptoLibrary c;
    // Never closed: its state lives until the process ends.
    void* library = sys::DynamicLibrary::open(kCryptoLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return c;
    bool all = true;
    auto bind = [&](auto& function, const char* name) {
        all = sys::DynamicLibrary::bind(library, function, name) && all;
    };
    bind(c.mdCtxNew, "EVP_MD_CTX_new");
    bind(c.mdCtxFree, "EVP_MD_CTX_free");
    bind(c.digestInit, "EVP_DigestInit_ex");
    bind(c.digestUpdate, "EVP_DigestUpdate");
    bind(c.digestFinal, "EVP_DigestFinal_ex");
    bind(c.md5, "EVP_md5");
    bind(c.sha256, "EVP_sha256");
    bind(c.pbkdf2, "PKCS5_PBKDF2_HMAC");
    bind(c.randBytes, "RAND_bytes");
    bind(c.memcmp, "CRYPTO_memcmp");
    c.loaded = all;
    return c;
}

const CryptoLibrary& crypto() {
    static const CryptoLibrary* library = new CryptoLibrary(load()); // lives as long as the process
    return *library;
}

} // namespace

std::string hexDigest(DigestKind kind, std::string_view bytes) {
    const CryptoLibrary& c = crypto();
    if (!c.loaded)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = c.mdCtxNew();
    const bool ok = ctx && c.digestInit(ctx, kind == DigestKind::MD5 ? c.md5() : c.sha256(), nullptr) == 1 &&
                    c.digestUpdate(ctx, bytes.data(), bytes.size()) == 1 &&
                    c.digestFinal(ctx, digest, &length) == 1;
    c.mdCtxFree(ctx);
    if (!ok)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

bool pbkdf2HmacSha256(std::string_view secret, std::span<const std::uint8_t> salt, int iterations,
                      std::span<std::uint8_t> out) {
    const CryptoLibrary& c = crypto();
    return c.loaded && c.pbkdf2(secret.data(), static_cast<int>(secret.size()), salt.data(),
                                static_cast<int>(salt.size()), iterations, c.sha256(),
                                static_cast<int>(out.size()), out.data()) == 1;
}

bool randomBytes(std::span<std::uint8_t> out) {
    const CryptoLibrary& c = crypto();
    return c.loaded && c.randBytes(out.data(), static_cast<int>(out.size())) == 1;
}

bool equalInConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const CryptoLibrary& c = crypto();
    return c.loaded && a.size() == b.size() && c.memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace sec
