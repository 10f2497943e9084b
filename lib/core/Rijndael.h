#pragma once

// Rijndael for key lengths and block sizes of 16, 24 and 32 bytes. With
// 16-byte blocks it is AES (FIPS-197); 24- and 32-byte blocks exist in no
// library, which is why the cipher is ours. Table-driven, with an unrolled
// path for 16-byte blocks; block and buffer operations allocate nothing.

#include <cstddef>
#include <cstdint>
#include <string>

class CRijndael
{
public:
    enum Mode { ECB = 0, CBC = 1, CFB = 2 };

    CRijndael();
    virtual ~CRijndael();

    // keyLength and blockSize must each be 16, 24 or 32; key supplies
    // keyLength raw bytes and chain blockSize raw bytes. Resets the chain.
    // Other lengths leave the cipher without a key: until a valid makeKey,
    // block and buffer operations write nothing.
    void makeKey(const char* key, const char* chain, int keyLength = 16, int blockSize = 16);

    void encryptBlock(const char* in, char* out);
    void decryptBlock(const char* in, char* out);

    // n / blockSize whole blocks; a shorter tail is neither read nor written.
    // Any mode other than CBC and CFB works as ECB. The chain carries over
    // from call to call. in == out is allowed for ECB and CBC encryption.
    void encrypt(const char* in, char* out, std::size_t n, int mode = ECB);
    void decrypt(const char* in, char* out, std::size_t n, int mode = ECB);

    int rounds() const { return m_rounds; }
    int blockSize() const { return m_blockSize; }
    int keyLength() const { return m_keyLength; }

private:
    void encryptBlock16(const char* in, char* out);
    void decryptBlock16(const char* in, char* out);
    void encryptBlockGeneral(const char* in, char* out);
    void decryptBlockGeneral(const char* in, char* out);
    template <int Nb> void encryptWords(const char* in, char* out) const;
    template <int Nb> void decryptWords(const char* in, char* out) const;

    static constexpr int kMaxRounds = 14;
    static constexpr int kMaxBlockColumns = 8;

    bool m_keyReady = false;
    std::uint32_t m_encKey[kMaxRounds + 1][kMaxBlockColumns] = {};
    std::uint32_t m_decKey[kMaxRounds + 1][kMaxBlockColumns] = {};
    int m_keyLength = 0;
    int m_blockSize = 0;
    int m_rounds = 0;
    unsigned char m_initialChain[32] = {};
    unsigned char m_chain[32] = {};
};

// Two upper-case hex digits of c and a NUL (three bytes).
void charToHex(unsigned char c, char* out);
// out must hold 2n + 1 bytes.
void bytesToHex(const unsigned char* data, char* out, int n);
// Up to two digits '0'-'9' or 'A'-'F' (upper case only) into one byte; stops at
// the first other character, keeping the value read so far.
void hexToChar(const char* digits, char* out);
// n bytes from 2n digits, each pair as hexToChar.
void hexToBytes(const char* hex, char* out, int n);

// The text up to its first zero byte followed by 16 - (L mod 16) bytes of
// that count (1 to 16).
std::string padPkcs7(const std::string& text);

// The built-in key (48 hex digits) and chain (16 ASCII digits) of
// encryptWithBuiltinKey. They are settings whose defaults are in
// BuiltinSecrets.h; a setter refuses a value of the wrong shape.
bool setBuiltinKey(const std::string& hex48);
std::string builtinKey();
bool setBuiltinChain(const std::string& digits16);
std::string builtinChain();

// makeKey with the built-in key and chain, key length 24, block size 16.
void initBuiltinKey(CRijndael& cipher);
// AES-192 CBC with the built-in key and chain over the PKCS#7-padded text (up
// to its first zero byte), as upper-case hex. When a standard exception is
// raised on the way, out receives its what() text instead.
void encryptWithBuiltinKey(const std::string& text, std::string& out);
