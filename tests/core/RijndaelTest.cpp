// The block cipher against FIPS-197, against OpenSSL's AES (ECB, CBC and
// CFB-128 on random inputs) and, for the 24- and 32-byte blocks that no
// library offers, against a plain byte-by-byte Rijndael written from the
// cipher's definition.

#include "BuiltinSecrets.h"
#include "Rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two hex digits per byte through std::stoi in base 16; an odd last digit is dropped, so
// "abc" gives the one byte 0xAB.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Gives the bytes 0, 1, …, n-1; sequence(16) is the key 00 01 … 0F that the known answers below
// use.
Bytes sequence(int n)
{
    Bytes out(n);
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<unsigned char>(i);
    }
    return out;
}

// Each byte is the low eight bits of one draw; the fixed seeds in the tests make every run see the
// same inputs.
Bytes randomBytes(std::mt19937& random, std::size_t n)
{
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<unsigned char>(random());
    }
    return out;
}

// CRijndael takes char pointers; these two views of a byte vector spare a cast at every call.
const char* chars(const Bytes& b)
{
    return reinterpret_cast<const char*>(b.data());
}

char* chars(Bytes& b)
{
    return reinterpret_cast<char*>(b.data());
}

// ---- reference: Rijndael from its definition, one byte at a time ----------

std::uint8_t refMul(std::uint8_t a, std::uint8_t b)
{
    // Multiplies in GF(2^8) by shift and add: each set bit of b adds the current a, and a is
    // doubled at each step, with an overflow folded back by XOR with 0x1B. For refMul(0x80, 2),
    // the first step doubles 0x80 to 0x00 and folds it to 0x1B, and the second step adds that,
    // giving 0x1B.
    std::uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) {
            p ^= a;
        }
        const bool high = a & 0x80;
        a = static_cast<std::uint8_t>(a << 1);
        if (high) {
            a ^= 0x1B;
        }
        b >>= 1;
    }
    return p;
}

// Builds both S-boxes from their definition. The multiplicative inverse is found by trying every
// y, and 0 keeps 0 as its inverse. The affine step XORs each bit with the bits four to seven
// places further on, wrapping round, plus the constant 0x63, so s[0] is 0x63. Because s is a
// permutation, inv is filled by recording each input under its output.
struct RefBoxes
{
    std::uint8_t s[256];
    std::uint8_t inv[256];
    RefBoxes()
    {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t inverse = 0;
            for (int y = 1; y < 256 && x != 0; ++y) {
                if (refMul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                    inverse = static_cast<std::uint8_t>(y);
                    break;
                }
            }
            std::uint8_t result = 0x63;
            for (int bit = 0; bit < 8; ++bit) {
                const int v =
                    ((inverse >> bit) ^ (inverse >> ((bit + 4) % 8)) ^ (inverse >> ((bit + 5) % 8)) ^
                     (inverse >> ((bit + 6) % 8)) ^ (inverse >> ((bit + 7) % 8))) &
                    1;
                result ^= static_cast<std::uint8_t>(v << bit);
            }
            s[x] = result;
            inv[result] = static_cast<std::uint8_t>(x);
        }
    }
};

// Built once, on the first call, and shared by every reference cipher after it.
const RefBoxes& boxes()
{
    static const RefBoxes b;
    return b;
}

// Holds the state as 4 rows by m_nb columns, stored column by column, so st[r + 4c] is row r of
// column c; m_w keeps the expanded key as bytes, with word i at bytes 4i to 4i+3.
class RefRijndael
{
public:
    RefRijndael(const Bytes& key, int blockSize) : m_nk(static_cast<int>(key.size()) / 4), m_nb(blockSize / 4)
    {
        // The round count is six more than the larger of key words and block columns: a 16-byte
        // key with a 24-byte block gives max(4, 6) + 6 = 12. There is one round key per round plus
        // the initial one, so a 16-byte key and block need 4 * 11 = 44 words.
        m_nr = std::max(m_nk, m_nb) + 6;
        const int words = m_nb * (m_nr + 1);
        m_w.assign(key.begin(), key.end());
        m_w.resize(words * 4);
        std::uint8_t rcon = 1;
        // Each new word is the word one back XOR the word m_nk back. At every m_nk-th word the
        // word one back is first rotated, substituted and given the round constant, which doubles
        // each time (1, 2, 4, …, 0x80, then 0x1B). Only keys of more than six words add a plain
        // substitution at position 4 of each group.
        for (int i = m_nk; i < words; ++i) {
            std::uint8_t t[4] = {m_w[4 * (i - 1)], m_w[4 * (i - 1) + 1], m_w[4 * (i - 1) + 2],
                                 m_w[4 * (i - 1) + 3]};
            if (i % m_nk == 0) {
                const std::uint8_t first = t[0];
                t[0] = boxes().s[t[1]] ^ rcon;
                t[1] = boxes().s[t[2]];
                t[2] = boxes().s[t[3]];
                t[3] = boxes().s[first];
                rcon = refMul(rcon, 2);
            } else if (m_nk > 6 && i % m_nk == 4) {
                for (auto& b : t) {
                    b = boxes().s[b];
                }
            }
            for (int k = 0; k < 4; ++k) {
                m_w[4 * i + k] = m_w[4 * (i - m_nk) + k] ^ t[k];
            }
        }
    }

    Bytes encrypt(const Bytes& in) const
    {
        Bytes st = in;
        addRoundKey(st, 0);
        // Every round substitutes and shifts, but the last one leaves out MixColumns, hence the
        // check inside the loop.
        for (int round = 1; round <= m_nr; ++round) {
            for (auto& b : st) {
                b = boxes().s[b];
            }
            shiftRows(st, false);
            if (round != m_nr) {
                mixColumns(st, false);
            }
            addRoundKey(st, round);
        }
        return st;
    }

    Bytes decrypt(const Bytes& in) const
    {
        Bytes st = in;
        // Undoes encrypt step by step in reverse: starting from the last round key, each pass
        // shifts back, substitutes through inv and removes the round key, and every pass except
        // the one for round 0 then undoes MixColumns.
        addRoundKey(st, m_nr);
        for (int round = m_nr - 1; round >= 0; --round) {
            shiftRows(st, true);
            for (auto& b : st) {
                b = boxes().inv[b];
            }
            addRoundKey(st, round);
            if (round != 0) {
                mixColumns(st, true);
            }
        }
        return st;
    }

private:
    void addRoundKey(Bytes& st, int round) const
    {
        for (int i = 0; i < 4 * m_nb; ++i) {
            st[i] ^= m_w[round * 4 * m_nb + i];
        }
    }

    // Row 0 never moves. Rows 1 to 3 rotate left by 1, 2 and 3 columns, or by 1, 3 and 4 for the
    // 32-byte block. Reading from a copy keeps every read on the unshifted bytes, and the inverse
    // reads from the same distance to the left.
    void shiftRows(Bytes& st, bool inverse) const
    {
        const int shifts[3] = {1, m_nb == 8 ? 3 : 2, m_nb == 8 ? 4 : 3};
        const Bytes old = st;
        for (int r = 1; r < 4; ++r) {
            for (int c = 0; c < m_nb; ++c) {
                const int from = inverse ? (c - shifts[r - 1] + m_nb) % m_nb : (c + shifts[r - 1]) % m_nb;
                st[r + 4 * c] = old[r + 4 * from];
            }
        }
    }

    // Multiplies each column by the circulant matrix with first row 2 3 1 1, or by 14 11 13 9 to
    // undo it; row r combines a[r], a[r+1], a[r+2] and a[r+3], wrapping round, with those four
    // factors in turn.
    void mixColumns(Bytes& st, bool inverse) const
    {
        const std::uint8_t m[4] = {
            static_cast<std::uint8_t>(inverse ? 14 : 2), static_cast<std::uint8_t>(inverse ? 11 : 3),
            static_cast<std::uint8_t>(inverse ? 13 : 1), static_cast<std::uint8_t>(inverse ? 9 : 1)};
        for (int c = 0; c < m_nb; ++c) {
            std::uint8_t a[4];
            for (int r = 0; r < 4; ++r) {
                a[r] = st[r + 4 * c];
            }
            for (int r = 0; r < 4; ++r) {
                st[r + 4 * c] = refMul(a[r], m[0]) ^ refMul(a[(r + 1) % 4], m[1]) ^
                                refMul(a[(r + 2) % 4], m[2]) ^ refMul(a[(r + 3) % 4], m[3]);
            }
        }
    }

    int m_nk;
    int m_nb;
    int m_nr;
    Bytes m_w;
};

// ---- OpenSSL -------------------------------------------------------------

const EVP_CIPHER* evpCipher(int keyLength, int mode)
{
    // Chooses the OpenSSL AES cipher for the key length and mode. Any length other than 16 or 24
    // gets the 256-bit cipher, and any mode other than CBC or CFB gets ECB.
    switch (mode) {
    case CRijndael::CBC:
        return keyLength == 16 ? EVP_aes_128_cbc() : keyLength == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    case CRijndael::CFB:
        return keyLength == 16   ? EVP_aes_128_cfb128()
               : keyLength == 24 ? EVP_aes_192_cfb128()
                                 : EVP_aes_256_cfb128();
    default:
        return keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    }
}

Bytes evpRun(bool encrypt, int mode, const Bytes& key, const Bytes& iv, const Bytes& in, bool padding = false)
{
    // The unique_ptr frees the context on every path out of the function.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // ECB takes no IV, so none is passed; 1 is OpenSSL's success value.
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), evpCipher(static_cast<int>(key.size()), mode), nullptr, key.data(),
                                mode == CRijndael::ECB ? nullptr : iv.data(), encrypt ? 1 : 0),
              1);
    // Without padding, OpenSSL works on whole blocks, and the random inputs keep to whole blocks.
    // With padding the final call may add one block; the 32 spare bytes in out cover it before out
    // is trimmed to length plus tail.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    Bytes out(in.size() + 32);
    int length = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &length, in.data(), static_cast<int>(in.size())), 1);
    int tail = 0;
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + length, &tail), 1);
    out.resize(length + tail);
    return out;
}

// ---- tests ---------------------------------------------------------------

TEST(Rijndael, Fips197KnownAnswers)
{
    // There is one known answer per key length, all for the sequence key and this plaintext.
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    const struct
    {
        int keyLength;
        const char* cipher;
    } cases[] = {
        {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes chain(16, 0);
    for (const auto& c : cases) {
        const Bytes key = sequence(c.keyLength);
        CRijndael cipher;
        cipher.makeKey(chars(key), chars(chain), c.keyLength, 16);
        Bytes out(16);
        cipher.encryptBlock(chars(plain), chars(out));
        EXPECT_EQ(out, fromHex(c.cipher)) << c.keyLength * 8 << "-bit key";
        Bytes back(16);
        cipher.decryptBlock(chars(out), chars(back));
        EXPECT_EQ(back, plain) << c.keyLength * 8 << "-bit key";

        // The reference agrees too, so the 24/32-byte block comparisons below
        // stand on a tested base.
        EXPECT_EQ(RefRijndael(key, 16).encrypt(plain), fromHex(c.cipher));
    }
}

// Each row follows max(key words, block words) + 6: a 24-byte key with a 16-byte block gives
// max(6, 4) + 6 = 12, and any 32-byte key or block gives 14.
TEST(Rijndael, RoundsPerKeyAndBlockSize)
{
    const struct
    {
        int keyLength;
        int blockSize;
        int rounds;
    } cases[] = {
        {16, 16, 10}, {24, 16, 12}, {32, 16, 14}, {16, 24, 12}, {16, 32, 14},
        {24, 24, 12}, {24, 32, 14}, {32, 24, 14}, {32, 32, 14},
    };
    const Bytes key = sequence(32);
    const Bytes chain(32, 0);
    for (const auto& c : cases) {
        CRijndael cipher;
        cipher.makeKey(chars(key), chars(chain), c.keyLength, c.blockSize);
        EXPECT_EQ(cipher.rounds(), c.rounds) << c.keyLength << "/" << c.blockSize;
    }
}

// Catches: a fault in any mode's chaining that single-block answers miss.
TEST(Rijndael, AgreesWithOpenSslOnRandomInput)
{
    // 3 key lengths times 3 modes times 40 rounds make 360 random cases; each plaintext is one to
    // eight whole blocks, since neither side pads here.
    std::mt19937 random(20240501);
    for (int keyLength : {16, 24, 32}) {
        for (int mode : {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB}) {
            for (int round = 0; round < 40; ++round) {
                const Bytes key = randomBytes(random, keyLength);
                const Bytes iv = randomBytes(random, 16);
                const Bytes plain = randomBytes(random, 16 * (1 + random() % 8));

                // Encryption and decryption use separate objects because the chain carries over
                // from call to call; a single object would start decrypting from the chain its
                // encryption left behind.
                CRijndael encryptor;
                encryptor.makeKey(chars(key), chars(iv), keyLength, 16);
                Bytes cipherText(plain.size());
                encryptor.encrypt(chars(plain), chars(cipherText), plain.size(), mode);
                ASSERT_EQ(cipherText, evpRun(true, mode, key, iv, plain))
                    << "key " << keyLength << " mode " << mode;

                CRijndael decryptor;
                decryptor.makeKey(chars(key), chars(iv), keyLength, 16);
                Bytes back(plain.size());
                decryptor.decrypt(chars(cipherText), chars(back), cipherText.size(), mode);
                ASSERT_EQ(back, plain) << "key " << keyLength << " mode " << mode;
                ASSERT_EQ(evpRun(false, mode, key, iv, cipherText), plain);
            }
        }
    }
}

// Catches: wrong ShiftRows offsets or key-schedule indexing for the wider
// blocks, which a round trip alone would not notice.
TEST(Rijndael, WideBlocksAgreeWithTheDefinition)
{
    // The chain is 32 zero bytes, long enough for the widest block.
    std::mt19937 random(77);
    for (int blockSize : {16, 24, 32}) {
        for (int keyLength : {16, 24, 32}) {
            for (int round = 0; round < 10; ++round) {
                const Bytes key = randomBytes(random, keyLength);
                const Bytes chain(32, 0);
                const Bytes plain = randomBytes(random, blockSize);
                const RefRijndael reference(key, blockSize);
                CRijndael cipher;
                cipher.makeKey(chars(key), chars(chain), keyLength, blockSize);
                Bytes out(blockSize);
                cipher.encryptBlock(chars(plain), chars(out));
                ASSERT_EQ(out, reference.encrypt(plain)) << "key " << keyLength << " block " << blockSize;
                Bytes back(blockSize);
                cipher.decryptBlock(chars(out), chars(back));
                ASSERT_EQ(back, plain);
                ASSERT_EQ(reference.decrypt(out), plain);
            }
        }
    }
}

TEST(Rijndael, WideBlocksRoundTripInEveryMode)
{
    // No external reference covers these block sizes in chained modes, so the test can check only
    // a round trip and that the output differs from the input; five blocks give the chaining
    // something to carry.
    std::mt19937 random(5);
    for (int blockSize : {24, 32}) {
        for (int keyLength : {16, 24, 32}) {
            for (int mode : {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB}) {
                const Bytes key = randomBytes(random, keyLength);
                const Bytes chain = randomBytes(random, blockSize);
                const Bytes plain = randomBytes(random, blockSize * 5);
                CRijndael encryptor;
                encryptor.makeKey(chars(key), chars(chain), keyLength, blockSize);
                Bytes cipherText(plain.size());
                encryptor.encrypt(chars(plain), chars(cipherText), plain.size(), mode);
                EXPECT_NE(cipherText, plain);
                CRijndael decryptor;
                decryptor.makeKey(chars(key), chars(chain), keyLength, blockSize);
                Bytes back(plain.size());
                decryptor.decrypt(chars(cipherText), chars(back), cipherText.size(), mode);
                EXPECT_EQ(back, plain) << "block " << blockSize << " key " << keyLength << " mode " << mode;
            }
        }
    }
}

// Catches: a chain that restarts on every call, or that makeKey does not reset.
TEST(Rijndael, ChainCarriesOverCallsAndResetsOnMakeKey)
{
    // The 64 bytes are encrypted in one call, then in two halves, then in one call after a fresh
    // makeKey on the same object, and all three results must agree. Decryption split unevenly into
    // 16 and 48 bytes must also restore the plaintext.
    std::mt19937 random(9);
    const Bytes key = randomBytes(random, 32);
    const Bytes iv = randomBytes(random, 16);
    const Bytes plain = randomBytes(random, 64);
    for (int mode : {CRijndael::CBC, CRijndael::CFB}) {
        CRijndael whole;
        whole.makeKey(chars(key), chars(iv), 32, 16);
        Bytes once(64);
        whole.encrypt(chars(plain), chars(once), 64, mode);

        CRijndael halves;
        halves.makeKey(chars(key), chars(iv), 32, 16);
        Bytes twice(64);
        halves.encrypt(chars(plain), chars(twice), 32, mode);
        halves.encrypt(chars(plain) + 32, chars(twice) + 32, 32, mode);
        EXPECT_EQ(twice, once) << "mode " << mode;

        halves.makeKey(chars(key), chars(iv), 32, 16);
        Bytes again(64);
        halves.encrypt(chars(plain), chars(again), 64, mode);
        EXPECT_EQ(again, once) << "makeKey starts again from the given chain, mode " << mode;

        CRijndael decryptor;
        decryptor.makeKey(chars(key), chars(iv), 32, 16);
        Bytes back(64);
        decryptor.decrypt(chars(once), chars(back), 16, mode);
        decryptor.decrypt(chars(once) + 16, chars(back) + 16, 48, mode);
        EXPECT_EQ(back, plain) << "mode " << mode;
    }
}

// Catches: CFB decryption through the inverse cipher (D), which only an
// output check against E(chain) distinguishes.
TEST(Rijndael, CfbDecryptionUsesTheEncryptionDirection)
{
    // For the first CFB block the plaintext is E(IV) XOR ciphertext. E(IV) comes from encryptBlock
    // on a separate object and is compared byte for byte.
    std::mt19937 random(11);
    const Bytes key = randomBytes(random, 16);
    const Bytes iv = randomBytes(random, 16);
    const Bytes cipherText = randomBytes(random, 16);

    CRijndael blockCipher;
    blockCipher.makeKey(chars(key), chars(iv), 16, 16);
    Bytes keystream(16);
    blockCipher.encryptBlock(chars(iv), chars(keystream));

    CRijndael cfb;
    cfb.makeKey(chars(key), chars(iv), 16, 16);
    Bytes plain(16);
    cfb.decrypt(chars(cipherText), chars(plain), 16, CRijndael::CFB);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(plain[i], keystream[i] ^ cipherText[i]) << "byte " << i;
    }
}

TEST(Rijndael, InPlaceEcbAndCbcEncryption)
{
    // Input and output are the same buffer, and the result must match encryption into a separate
    // buffer, here for three 16-byte blocks under a 24-byte key.
    std::mt19937 random(13);
    const Bytes key = randomBytes(random, 24);
    const Bytes iv = randomBytes(random, 16);
    const Bytes plain = randomBytes(random, 48);
    for (int mode : {CRijndael::ECB, CRijndael::CBC}) {
        CRijndael separate;
        separate.makeKey(chars(key), chars(iv), 24, 16);
        Bytes expected(48);
        separate.encrypt(chars(plain), chars(expected), 48, mode);
        CRijndael inPlace;
        inPlace.makeKey(chars(key), chars(iv), 24, 16);
        Bytes buffer = plain;
        inPlace.encrypt(chars(buffer), chars(buffer), 48, mode);
        EXPECT_EQ(buffer, expected) << "mode " << mode;
    }
}

// Catches: a tail shorter than a block read or written (buffer overrun).
TEST(Rijndael, TailShorterThanABlockIsLeftUnwritten)
{
    // The output is filled with 0xAA so that unwritten bytes show. Only whole blocks are
    // processed: 40 bytes write 32 and leave an 8-byte tail, 10 bytes write nothing, 0 writes
    // nothing, and 16 writes exactly one block. Mode 7 is none of the named modes.
    const Bytes key = sequence(16);
    const Bytes chain(16, 0);
    const Bytes plain = sequence(40);
    const struct
    {
        std::size_t n;
        std::size_t written;
    } cases[] = {{40, 32}, {10, 0}, {0, 0}, {16, 16}};
    for (const auto& c : cases) {
        for (int mode : {int(CRijndael::ECB), int(CRijndael::CBC), int(CRijndael::CFB), 7}) {
            for (bool encrypt : {true, false}) {
                CRijndael cipher;
                cipher.makeKey(chars(key), chars(chain), 16, 16);
                Bytes out(40, 0xAA);
                if (encrypt) {
                    cipher.encrypt(chars(plain), chars(out), c.n, mode);
                } else {
                    cipher.decrypt(chars(plain), chars(out), c.n, mode);
                }
                for (std::size_t i = c.written; i < out.size(); ++i) {
                    ASSERT_EQ(out[i], 0xAA) << "n " << c.n << " mode " << mode << " byte " << i;
                }
                // Written bytes are checked only for having changed from the fill.
                if (c.written > 0) {
                    EXPECT_NE(Bytes(out.begin(), out.begin() + c.written), Bytes(c.written, 0xAA));
                }
            }
        }
    }
}

// A mode number other than CBC and CFB works as ECB.
TEST(Rijndael, UnknownModeWorksAsEcb)
{
    // Mode 9 must give the same bytes as ECB under the same key and chain.
    const Bytes key = sequence(16);
    const Bytes chain = sequence(16);
    const Bytes plain = sequence(32);
    CRijndael a;
    a.makeKey(chars(key), chars(chain), 16, 16);
    Bytes ecb(32);
    a.encrypt(chars(plain), chars(ecb), 32, CRijndael::ECB);
    CRijndael b;
    b.makeKey(chars(key), chars(chain), 16, 16);
    Bytes other(32);
    b.encrypt(chars(plain), chars(other), 32, 9);
    EXPECT_EQ(other, ecb);
}

// Catches: a division by a zero block size or use of unset round keys.
TEST(Rijndael, WithoutAValidKeyNothingIsWritten)
{
    // An object never given a key must write nothing from encrypt or decryptBlock, and a key
    // length of 20, none of 16, 24 or 32, must leave the object writing nothing as well.
    const Bytes plain = sequence(32);
    CRijndael fresh;
    Bytes out(32, 0xAA);
    fresh.encrypt(chars(plain), chars(out), 32, CRijndael::CBC);
    fresh.decryptBlock(chars(plain), chars(out));
    EXPECT_EQ(out, Bytes(32, 0xAA));

    CRijndael badLength;
    badLength.makeKey(chars(plain), chars(plain), 20, 16);
    badLength.encryptBlock(chars(plain), chars(out));
    EXPECT_EQ(out, Bytes(32, 0xAA));
}

TEST(RijndaelHelpers, HexConverters)
{
    // charToHex writes two uppercase digits and a terminator, hence three chars.
    char hex[3];
    charToHex(0x7F, hex);
    EXPECT_STREQ(hex, "7F");
    charToHex(0x0A, hex);
    EXPECT_STREQ(hex, "0A");

    // The table pins that only digits and uppercase A to F count and that reading stops at the
    // first other character: "7f" yields 0x07, "G1" yields 0, and a lone "A" yields 0x0A.
    const struct
    {
        const char* digits;
        unsigned char expected;
    } cases[] = {{"7F", 0x7F}, {"7f", 0x07}, {"G1", 0x00}, {"0A", 0x0A}, {"A", 0x0A}, {"FF", 0xFF}};
    for (const auto& c : cases) {
        char out = 0x55;
        hexToChar(c.digits, &out);
        EXPECT_EQ(static_cast<unsigned char>(out), c.expected) << c.digits;
    }

    // Three bytes take six digits plus a terminator, and hexToBytes must restore them, leading
    // zero byte included.
    const unsigned char data[] = {0x00, 0xAB, 0x10};
    char text[7];
    bytesToHex(data, text, 3);
    EXPECT_STREQ(text, "00AB10");
    char back[3];
    hexToBytes(text, back, 3);
    EXPECT_EQ(std::memcmp(back, data, 3), 0);
}

TEST(RijndaelHelpers, Pkcs7Padding)
{
    // Padding adds n bytes, each of value n, for n from 1 to 16: "abc" gets 13 bytes of 0x0D, 15
    // bytes get one 0x01, and a full 16-byte block gets a whole extra block of 0x10. The input
    // ends at its first zero byte, so "ab\0cd" pads as "ab" with 14 bytes of 0x0E.
    const struct
    {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", std::string(16, '\x10')},
        {"abc", "abc" + std::string(13, '\x0D')},
        {std::string(16, 'x'), std::string(16, 'x') + std::string(16, '\x10')},
        {std::string(15, 'x'), std::string(15, 'x') + "\x01"},
        {std::string("ab\0cd", 5), "ab" + std::string(14, '\x0E')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(padPkcs7(c.text), c.expected) << testing::PrintToString(c.text);
    }
}

// The builtin key and chain are process-wide, so TearDown puts back the defaults to keep a test
// that changes them from affecting the next one.
class BuiltinKeyTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setBuiltinKey(kDefaultBuiltinKeyHex);
        setBuiltinChain(kDefaultBuiltinChain);
    }

    static Bytes keyBytes(const std::string& hex) { return fromHex(hex); }
};

// Writes two uppercase digits per byte, high nibble first, so 0xAB gives "AB", the form that
// encryptWithBuiltinKey is compared against.
std::string upperHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// AES-192 CBC with PKCS#7: OpenSSL with its own padding gives the same text.
// Catches also the old 150-byte work buffer (texts over 143 bytes).
TEST_F(BuiltinKeyTest, EncryptMatchesOpenSsl)
{
    // The chain's characters are used as the IV bytes as they stand, not decoded from hex.
    const std::string chain = kDefaultBuiltinChain;
    const Bytes iv(chain.begin(), chain.end());
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 143u, 144u, 1000u}) {
        const std::string text(length, 'q');
        std::string out;
        encryptWithBuiltinKey(text, out);
        const Bytes expected = evpRun(true, CRijndael::CBC, keyBytes(kDefaultBuiltinKeyHex), iv,
                                      Bytes(text.begin(), text.end()), true);
        EXPECT_EQ(out, upperHex(expected)) << length << " bytes";
        // Padding always adds at least one byte and each byte becomes two digits: 17 bytes give
        // (17 / 16 + 1) * 32 = 64 characters, and 16 bytes give 64 too.
        EXPECT_EQ(out.size(), (length / 16 + 1) * 32);
    }
}

TEST_F(BuiltinKeyTest, TextEndsAtItsFirstZeroByte)
{
    std::string withZero;
    std::string plain;
    // Seven bytes go in, but the text ends at the zero, so the result equals that of "abc".
    encryptWithBuiltinKey(std::string("abc\0def", 7), withZero);
    encryptWithBuiltinKey("abc", plain);
    EXPECT_EQ(withZero, plain);
}

TEST_F(BuiltinKeyTest, SettingsReplaceTheDefaults)
{
    EXPECT_EQ(builtinKey(), kDefaultBuiltinKeyHex);
    EXPECT_EQ(builtinChain(), kDefaultBuiltinChain);
    std::string before;
    encryptWithBuiltinKey("secret", before);

    // Forty-eight hex digits make a 24-byte key, and setBuiltinKey stores the digits in uppercase,
    // as the comparison with otherKey shows.
    const std::string otherKey = "00112233445566778899AABBCCDDEEFF0011223344556677";
    ASSERT_TRUE(setBuiltinKey("00112233445566778899aabbccddeeff0011223344556677"))
        << "lower case is accepted";
    EXPECT_EQ(builtinKey(), otherKey);
    ASSERT_TRUE(setBuiltinChain("0000000000000000"));
    std::string after;
    encryptWithBuiltinKey("secret", after);
    EXPECT_NE(after, before);
    // The chain "0000000000000000" becomes sixteen ASCII '0' bytes of IV, which Bytes(16, '0')
    // reproduces.
    const Bytes expected = evpRun(true, CRijndael::CBC, fromHex(otherKey), Bytes(16, '0'),
                                  Bytes{'s', 'e', 'c', 'r', 'e', 't'}, true);
    EXPECT_EQ(after, upperHex(expected));

    // Keys shorter than 48 digits or with a non-hex digit are refused, as are chains shorter than
    // 16 characters or with a non-digit. Each refusal returns false and leaves the previous
    // setting in place.
    EXPECT_FALSE(setBuiltinKey("00112233")) << "too short";
    EXPECT_FALSE(setBuiltinKey(std::string(47, 'A') + "G")) << "not hex";
    EXPECT_FALSE(setBuiltinChain("123")) << "too short";
    EXPECT_FALSE(setBuiltinChain("123456789012345x")) << "not digits";
    EXPECT_EQ(builtinKey(), otherKey) << "a refused value changes nothing";
}

} // namespace
