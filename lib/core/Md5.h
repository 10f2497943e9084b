#pragma once

// MD5 (RFC 1321) over byte strings. The digest itself comes from OpenSSL;
// Md5Context is the running state of one digest for callers that feed the
// bytes in pieces.

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

class Md5Context
{
public:
    Md5Context();
    ~Md5Context();
    Md5Context(const Md5Context&) = delete;
    Md5Context& operator=(const Md5Context&) = delete;

private:
    friend void md5Update(Md5Context&, const void*, std::size_t);
    friend void md5Final(Md5Context&, unsigned char*);
    evp_md_ctx_st* m_ctx;
};

void md5Update(Md5Context& context, const void* data, std::size_t length);
// Writes the 16 digest bytes; the context starts a new digest afterwards.
void md5Final(Md5Context& context, unsigned char digest[16]);

// Every byte of the string is hashed, zero bytes included.
std::string md5Digest(const std::string& bytes); // 16 raw bytes
std::string md5Hex(const std::string& bytes);    // 32 lower-case hex digits
// md5Hex with every digest byte first passed through md5MixByte
// (BuiltinSecrets.h): the device code that the web API expects.
std::string md5HexMixed(const std::string& bytes);
