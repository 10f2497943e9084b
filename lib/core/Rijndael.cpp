/*
 * Implements the Rijndael block cipher for 16-, 24- and 32-byte keys and blocks, with hex helpers,
 * PKCS#7 padding and a mutex-guarded built-in key and chain. makeKey expands the key into
 * per-round encryption keys and reversed, InvMixColumns-adjusted decryption keys, then marks the
 * cipher ready; until then every block and buffer call returns without writing. encrypt and
 * decrypt cut a buffer into whole blocks and apply ECB, CBC or CFB, carrying the running chain in
 * m_chain between calls. Block work selects a specialisation of encryptWords or decryptWords by
 * block size, driven by tables built at compile time.
 */
#include "Rijndael.h"

#include "BuiltinSecrets.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace {

// Multiplies by 2 in GF(2^8): shift left and, if the top bit fell off, xor 0x1B, so 0x80 gives
// 0x1B.
constexpr std::uint8_t xtime(std::uint8_t x)
{
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication: a is doubled each step and added wherever b has a set bit, e.g.
// gmul(0x57, 0x13) gives 0xFE.
constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    while (b) {
        if (b & 1) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr std::uint8_t rotl8(std::uint8_t x, int n)
{
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// Called only with 8, 16 or 24; a shift of 0 would make the left shift by 32 undefined, which is
// why the table loops handle row 0 apart.
constexpr std::uint32_t rotr32(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// Big-endian packing: b0 becomes the top byte, matching the byte order of loadWord and storeWord.
constexpr std::uint32_t word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return (std::uint32_t(b0) << 24) | (std::uint32_t(b1) << 16) | (std::uint32_t(b2) << 8) |
           std::uint32_t(b3);
}

// The constant tables of the Rijndael definition, computed at compile time
// from the field arithmetic rather than typed in.
struct Tables
{
    std::uint8_t sbox[256] = {};
    std::uint8_t inverseSbox[256] = {};
    std::uint32_t te[4][256] = {};         // SubBytes + MixColumns, one per row
    std::uint32_t td[4][256] = {};         // InvSubBytes + InvMixColumns
    std::uint32_t inverseMix[4][256] = {}; // InvMixColumns of round-key words
    // Thirty entries are enough: the index used by makeKey, i / nk - 1, peaks at 28 (120 words
    // with a 4-word key).
    std::uint8_t rcon[30] = {};
};

constexpr Tables makeTables()
{
    Tables t;
    std::uint8_t exp[256] = {};
    std::uint8_t log[256] = {};
    std::uint8_t p = 1;
    // Powers of 3 run through all 255 nonzero bytes once each, so every nonzero byte gets exactly
    // one log.
    for (int i = 0; i < 255; ++i) {
        exp[i] = p;
        log[p] = static_cast<std::uint8_t>(i);
        p = static_cast<std::uint8_t>(p ^ xtime(p)); // times the generator 3
    }
    for (int x = 0; x < 256; ++x) {
        // The inverse is exp of the negated log; 0 has no inverse and is mapped to 0. For x = 1
        // the log is 0, so the inverse is exp[0] = 1.
        const std::uint8_t inverse = x == 0 ? 0 : exp[(255 - log[x]) % 255];
        // The affine step xors the inverse with its four left rotations and 0x63; for x = 0 this
        // gives 0x63, as the static_assert checks.
        const std::uint8_t s = static_cast<std::uint8_t>(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2) ^
                                                         rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
        t.sbox[x] = s;
        t.inverseSbox[s] = static_cast<std::uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = t.sbox[x];
        const std::uint8_t si = t.inverseSbox[x];
        const std::uint8_t b = static_cast<std::uint8_t>(x);
        // One MixColumns column (2, 1, 1, 3) of the S-box output; rows 1 to 3 are its byte
        // rotations, so one lookup per state byte does SubBytes and MixColumns together.
        const std::uint32_t te0 = word(gmul(s, 2), s, s, gmul(s, 3));
        const std::uint32_t td0 = word(gmul(si, 14), gmul(si, 9), gmul(si, 13), gmul(si, 11));
        // InvMixColumns of the raw byte with no substitution, used by makeKey to adjust the middle
        // decryption round keys.
        const std::uint32_t u0 = word(gmul(b, 14), gmul(b, 9), gmul(b, 13), gmul(b, 11));
        for (int r = 0; r < 4; ++r) {
            t.te[r][x] = r == 0 ? te0 : rotr32(te0, 8 * r);
            t.td[r][x] = r == 0 ? td0 : rotr32(td0, 8 * r);
            t.inverseMix[r][x] = r == 0 ? u0 : rotr32(u0, 8 * r);
        }
    }
    // Successive powers of 2 in the field: 1, 2, 4, and so on up to 0x80, then 0x1B, 0x36.
    std::uint8_t rc = 1;
    for (auto& r : t.rcon) {
        r = rc;
        rc = xtime(rc);
    }
    return t;
}

constexpr Tables kTables = makeTables();

static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED && kTables.inverseSbox[0x63] == 0x00,
              "S-box differs from FIPS-197");

// ShiftRows offsets of rows 1..3 per number of block columns.
template <int Nb> struct Shift;
template <> struct Shift<4>
{
    static constexpr int s1 = 1, s2 = 2, s3 = 3;
};
template <> struct Shift<6>
{
    static constexpr int s1 = 1, s2 = 2, s3 = 3;
};
// With 4 or 6 columns row r shifts by r; with 8 columns rows 2 and 3 shift by 3 and 4.
template <> struct Shift<8>
{
    static constexpr int s1 = 1, s2 = 3, s3 = 4;
};

// Read through unsigned char so bytes above 0x7F are not sign-extended into the word.
std::uint32_t loadWord(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return word(b[0], b[1], b[2], b[3]);
}

void storeWord(std::uint32_t w, char* bytes)
{
    bytes[0] = static_cast<char>(w >> 24);
    bytes[1] = static_cast<char>(w >> 16);
    bytes[2] = static_cast<char>(w >> 8);
    bytes[3] = static_cast<char>(w);
}

std::uint32_t subWord(std::uint32_t w)
{
    return word(kTables.sbox[w >> 24], kTables.sbox[(w >> 16) & 0xFF], kTables.sbox[(w >> 8) & 0xFF],
                kTables.sbox[w & 0xFF]);
}

bool validLength(int length)
{
    return length == 16 || length == 24 || length == 32;
}

// Upper case only; setBuiltinKey folds lower-case digits before checking them here.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One mutex guards both settings, so a reader never sees a string halfway through being replaced.
std::mutex g_builtinMutex;
std::string g_builtinKey = kDefaultBuiltinKeyHex;
std::string g_builtinChain = kDefaultBuiltinChain;

} // namespace

CRijndael::CRijndael() = default;

CRijndael::~CRijndael() = default;

void CRijndael::makeKey(const char* key, const char* chain, int keyLength, int blockSize)
{
    // Cleared first, so a rejected call leaves the cipher unusable rather than running with old
    // round keys.
    m_keyReady = false;
    if (!key || !chain || !validLength(keyLength) || !validLength(blockSize)) {
        return;
    }
    m_keyLength = keyLength;
    m_blockSize = blockSize;
    std::memcpy(m_initialChain, chain, blockSize);
    std::memcpy(m_chain, chain, blockSize);
    // Six plus the larger of key and block size in words: 16 and 16 give 10 rounds, a 24-byte key
    // with 16-byte blocks gives 12, and anything with 32 gives 14.
    m_rounds = 6 + (keyLength > blockSize ? keyLength : blockSize) / 4;

    const int nk = keyLength / 4;
    const int nb = blockSize / 4;
    // One block of words per round plus the initial whitening, e.g. 11 × 4 = 44 for a 16-byte key
    // and block, at most 15 × 8 = 120, the size of w.
    const int total = (m_rounds + 1) * nb;
    std::uint32_t w[(kMaxRounds + 1) * kMaxBlockColumns];
    for (int i = 0; i < nk; ++i) {
        w[i] = loadWord(key + 4 * i);
    }
    for (int i = nk; i < total; ++i) {
        std::uint32_t temp = w[i - 1];
        // Every nk-th word is rotated left by a byte, substituted, and gets the round constant in
        // its top byte.
        if (i % nk == 0) {
            temp = subWord((temp << 8) | (temp >> 24)) ^ (std::uint32_t(kTables.rcon[i / nk - 1]) << 24);
        } else if (nk == 8 && i % nk == 4) {
            temp = subWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    // Zeroed in full so no words from an earlier key with more rounds or wider blocks remain.
    for (auto& row : m_encKey) {
        std::fill(std::begin(row), std::end(row), 0u);
    }
    for (auto& row : m_decKey) {
        std::fill(std::begin(row), std::end(row), 0u);
    }
    for (int j = 0; j < total; ++j) {
        m_encKey[j / nb][j % nb] = w[j];
        // Decryption keys are stored in reverse round order, so decryptWords walks them from round
        // 0 upward just as encryption does.
        m_decKey[m_rounds - j / nb][j % nb] = w[j];
    }
    // The equivalent inverse cipher: the middle decryption round keys pass
    // through InvMixColumns so that decryption has the shape of encryption.
    for (int r = 1; r < m_rounds; ++r) {
        for (int c = 0; c < nb; ++c) {
            const std::uint32_t k = m_decKey[r][c];
            m_decKey[r][c] = kTables.inverseMix[0][k >> 24] ^ kTables.inverseMix[1][(k >> 16) & 0xFF] ^
                             kTables.inverseMix[2][(k >> 8) & 0xFF] ^ kTables.inverseMix[3][k & 0xFF];
        }
    }
    std::fill(std::begin(w), std::end(w), 0u);
    m_keyReady = true;
}

template <int Nb> void CRijndael::encryptWords(const char* in, char* out) const
{
    constexpr int s1 = Shift<Nb>::s1, s2 = Shift<Nb>::s2, s3 = Shift<Nb>::s3;
    std::uint32_t a[Nb];
    std::uint32_t t[Nb];
    for (int j = 0; j < Nb; ++j) {
        a[j] = loadWord(in + 4 * j) ^ m_encKey[0][j];
    }
    // Column j of the next state takes row 0 from column j and rows 1 to 3 from columns j + s1, j
    // + s2, j + s3, which folds ShiftRows into the lookups.
    for (int r = 1; r < m_rounds; ++r) {
        for (int j = 0; j < Nb; ++j) {
            t[j] = kTables.te[0][a[j] >> 24] ^ kTables.te[1][(a[(j + s1) % Nb] >> 16) & 0xFF] ^
                   kTables.te[2][(a[(j + s2) % Nb] >> 8) & 0xFF] ^ kTables.te[3][a[(j + s3) % Nb] & 0xFF] ^
                   m_encKey[r][j];
        }
        for (int j = 0; j < Nb; ++j) {
            // The new state goes through t because each new column reads four old columns.
            a[j] = t[j];
        }
    }
    // The last round has no MixColumns, so it uses the plain S-box instead of the te tables.
    for (int j = 0; j < Nb; ++j) {
        const std::uint32_t v =
            word(kTables.sbox[a[j] >> 24], kTables.sbox[(a[(j + s1) % Nb] >> 16) & 0xFF],
                 kTables.sbox[(a[(j + s2) % Nb] >> 8) & 0xFF], kTables.sbox[a[(j + s3) % Nb] & 0xFF]);
        storeWord(v ^ m_encKey[m_rounds][j], out + 4 * j);
    }
}

template <int Nb> void CRijndael::decryptWords(const char* in, char* out) const
{
    // Inverse ShiftRows moves the other way, so the offsets are Nb minus the forward ones: 3, 2
    // and 1 with four columns.
    constexpr int s1 = Nb - Shift<Nb>::s1, s2 = Nb - Shift<Nb>::s2, s3 = Nb - Shift<Nb>::s3;
    std::uint32_t a[Nb];
    std::uint32_t t[Nb];
    for (int j = 0; j < Nb; ++j) {
        a[j] = loadWord(in + 4 * j) ^ m_decKey[0][j];
    }
    for (int r = 1; r < m_rounds; ++r) {
        for (int j = 0; j < Nb; ++j) {
            t[j] = kTables.td[0][a[j] >> 24] ^ kTables.td[1][(a[(j + s1) % Nb] >> 16) & 0xFF] ^
                   kTables.td[2][(a[(j + s2) % Nb] >> 8) & 0xFF] ^ kTables.td[3][a[(j + s3) % Nb] & 0xFF] ^
                   m_decKey[r][j];
        }
        for (int j = 0; j < Nb; ++j) {
            a[j] = t[j];
        }
    }
    for (int j = 0; j < Nb; ++j) {
        const std::uint32_t v =
            word(kTables.inverseSbox[a[j] >> 24], kTables.inverseSbox[(a[(j + s1) % Nb] >> 16) & 0xFF],
                 kTables.inverseSbox[(a[(j + s2) % Nb] >> 8) & 0xFF],
                 kTables.inverseSbox[a[(j + s3) % Nb] & 0xFF]);
        storeWord(v ^ m_decKey[m_rounds][j], out + 4 * j);
    }
}

void CRijndael::encryptBlock16(const char* in, char* out)
{
    encryptWords<4>(in, out);
}

void CRijndael::decryptBlock16(const char* in, char* out)
{
    decryptWords<4>(in, out);
}

void CRijndael::encryptBlockGeneral(const char* in, char* out)
{
    // Any block size other than 16 that gets here is 24 or 32, since makeKey accepts nothing else.
    if (m_blockSize == 24) {
        encryptWords<6>(in, out);
    } else {
        encryptWords<8>(in, out);
    }
}

void CRijndael::decryptBlockGeneral(const char* in, char* out)
{
    if (m_blockSize == 24) {
        decryptWords<6>(in, out);
    } else {
        decryptWords<8>(in, out);
    }
}

void CRijndael::encryptBlock(const char* in, char* out)
{
    if (!m_keyReady) {
        return;
    }
    if (m_blockSize == 16) {
        encryptBlock16(in, out);
    } else {
        encryptBlockGeneral(in, out);
    }
}

void CRijndael::decryptBlock(const char* in, char* out)
{
    if (!m_keyReady) {
        return;
    }
    if (m_blockSize == 16) {
        decryptBlock16(in, out);
    } else {
        decryptBlockGeneral(in, out);
    }
}

void CRijndael::encrypt(const char* in, char* out, std::size_t n, int mode)
{
    if (!m_keyReady) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(m_blockSize);
    const std::size_t blocks = n / size;
    char work[32];
    char* chain = reinterpret_cast<char*>(m_chain);
    for (std::size_t b = 0; b < blocks; ++b, in += size, out += size) {
        // CBC: plaintext xor chain goes through work, is encrypted, and that ciphertext becomes
        // the next chain.
        if (mode == CBC) {
            for (std::size_t k = 0; k < size; ++k) {
                work[k] = static_cast<char>(chain[k] ^ in[k]);
            }
            encryptBlock(work, out);
            std::memcpy(chain, out, size);
        } else if (mode == CFB) {
            // CFB: the chain is encrypted and xored with the plaintext, and the resulting
            // ciphertext feeds back as the next chain.
            encryptBlock(chain, work);
            for (std::size_t k = 0; k < size; ++k) {
                out[k] = static_cast<char>(work[k] ^ in[k]);
            }
            std::memcpy(chain, out, size);
        } else {
            encryptBlock(in, out);
        }
    }
}

void CRijndael::decrypt(const char* in, char* out, std::size_t n, int mode)
{
    if (!m_keyReady) {
        return;
    }
    const std::size_t size = static_cast<std::size_t>(m_blockSize);
    const std::size_t blocks = n / size;
    char work[32];
    char cipher[32];
    char* chain = reinterpret_cast<char*>(m_chain);
    for (std::size_t b = 0; b < blocks; ++b, in += size, out += size) {
        if (mode == CBC) {
            // The ciphertext is copied out first because it becomes the chain for the next block.
            std::memcpy(cipher, in, size);
            decryptBlock(cipher, work);
            for (std::size_t k = 0; k < size; ++k) {
                out[k] = static_cast<char>(work[k] ^ chain[k]);
            }
            std::memcpy(chain, cipher, size);
        } else if (mode == CFB) {
            // CFB runs the cipher forwards in both directions.
            encryptBlock(chain, work);
            std::memcpy(cipher, in, size);
            for (std::size_t k = 0; k < size; ++k) {
                out[k] = static_cast<char>(work[k] ^ cipher[k]);
            }
            std::memcpy(chain, cipher, size);
        } else {
            decryptBlock(in, out);
        }
    }
}

void charToHex(unsigned char c, char* out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out[0] = digits[c >> 4];
    out[1] = digits[c & 0x0F];
    out[2] = '\0';
}

void bytesToHex(const unsigned char* data, char* out, int n)
{
    // Terminated even when n is 0; otherwise each pair's NUL is overwritten by the next pair,
    // leaving one after the last digit.
    out[0] = '\0';
    for (int i = 0; i < n; ++i) {
        charToHex(data[i], out + 2 * i);
    }
}

void hexToChar(const char* digits, char* out)
{
    // E.g. "3F" gives 0x3F, "3g" stops after '3' and gives 3, and "a1" gives 0.
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        const int d = hexDigit(digits[i]);
        if (d < 0) {
            break;
        }
        value = value * 16 + d;
    }
    *out = static_cast<char>(value);
}

void hexToBytes(const char* hex, char* out, int n)
{
    for (int i = 0; i < n; ++i) {
        hexToChar(hex + 2 * i, out + i);
    }
}

std::string padPkcs7(const std::string& text)
{
    // Built from c_str(), so the text is cut at its first zero byte before padding.
    std::string padded(text.c_str());
    // Always 1 to 16 bytes: a 16-byte text gets sixteen bytes of 0x10, a 5-byte text eleven bytes
    // of 0x0B.
    const std::size_t count = 16 - padded.size() % 16;
    padded.append(count, static_cast<char>(count));
    return padded;
}

bool setBuiltinKey(const std::string& hex48)
{
    if (hex48.size() != 48) {
        return false;
    }
    // Lower-case digits are folded to upper case because hexDigit and hexToChar read upper case
    // only.
    std::string normalized = hex48;
    for (char& c : normalized) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (hexDigit(c) < 0) {
            return false;
        }
    }
    // Locked only after the whole value has passed the checks, so a refused value never touches
    // the stored key.
    const std::lock_guard<std::mutex> lock(g_builtinMutex);
    g_builtinKey = normalized;
    return true;
}

std::string builtinKey()
{
    const std::lock_guard<std::mutex> lock(g_builtinMutex);
    return g_builtinKey;
}

bool setBuiltinChain(const std::string& digits16)
{
    if (digits16.size() != 16) {
        return false;
    }
    for (char c : digits16) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const std::lock_guard<std::mutex> lock(g_builtinMutex);
    g_builtinChain = digits16;
    return true;
}

std::string builtinChain()
{
    const std::lock_guard<std::mutex> lock(g_builtinMutex);
    return g_builtinChain;
}

void initBuiltinKey(CRijndael& cipher)
{
    const std::string hex = builtinKey();
    const std::string chain = builtinChain();
    char key[24];
    // The 48 digits become the 24 raw key bytes.
    hexToBytes(hex.c_str(), key, 24);
    // chain.c_str() passes the 16 ASCII digit characters themselves as the 16 chain bytes, not
    // their numeric value.
    cipher.makeKey(key, chain.c_str(), 24, 16);
    // The raw key bytes are wiped from the stack once the cipher holds its round keys.
    std::memset(key, 0, sizeof key);
}

void encryptWithBuiltinKey(const std::string& text, std::string& out)
{
    try {
        const std::string padded = padPkcs7(text);
        CRijndael cipher;
        initBuiltinKey(cipher);
        std::string encrypted(padded.size(), '\0');
        // The padded length is a multiple of 16, so every byte is encrypted and none is left as a
        // tail.
        cipher.encrypt(padded.data(), encrypted.data(), padded.size(), CRijndael::CBC);
        // One byte more for the terminator bytesToHex writes; it is trimmed off below.
        std::string hex(encrypted.size() * 2 + 1, '\0');
        bytesToHex(reinterpret_cast<const unsigned char*>(encrypted.data()), hex.data(),
                   static_cast<int>(encrypted.size()));
        hex.resize(encrypted.size() * 2);
        out = hex;
    } catch (const std::exception& e) {
        out = e.what();
    }
}
