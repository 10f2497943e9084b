/*
 * Computes MD5 digests through OpenSSL's EVP functions; Md5Context owns one EVP context from
 * construction to destruction. The constructor allocates and starts a digest, md5Update feeds
 * bytes, and md5Final writes the 16 bytes and restarts the context, so one object can hash several
 * messages in turn. md5Digest runs that sequence once over a string; md5Hex and md5HexMixed turn
 * the result into hex, the latter after passing each byte and its index through md5MixByte.
 */
#include "Md5.h"

#include "BuiltinSecrets.h"
#include "CodePage.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace {

void startDigest(EVP_MD_CTX* ctx)
{
    if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 is not available");
    }
}

} // namespace

Md5Context::Md5Context() : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx) {
        throw std::bad_alloc();
    }
    startDigest(m_ctx);
}

Md5Context::~Md5Context()
{
    EVP_MD_CTX_free(m_ctx);
}

void md5Update(Md5Context& context, const void* data, std::size_t length)
{
    // Zero-length pieces are skipped, so an empty string is hashed with no update call at all.
    if (length > 0) {
        EVP_DigestUpdate(context.m_ctx, data, length);
    }
}

void md5Final(Md5Context& context, unsigned char digest[16])
{
    unsigned int size = 16;
    EVP_DigestFinal_ex(context.m_ctx, digest, &size);
    startDigest(context.m_ctx);
}

std::string md5Digest(const std::string& bytes)
{
    Md5Context context;
    md5Update(context, bytes.data(), bytes.size());
    unsigned char digest[16];
    md5Final(context, digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string md5Hex(const std::string& bytes)
{
    return toHex(md5Digest(bytes));
}

std::string md5HexMixed(const std::string& bytes)
{
    std::string digest = md5Digest(bytes);
    for (int i = 0; i < static_cast<int>(digest.size()); ++i) {
        digest[i] = static_cast<char>(md5MixByte(static_cast<std::uint8_t>(digest[i]), i));
    }
    return toHex(digest);
}
