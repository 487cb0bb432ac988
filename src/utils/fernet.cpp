/*
 * Encrypts and signs byte strings as Fernet tokens and reads them back, with its own base64 codec
 * underneath. Encryption builds header and cipher text, signs both, appends the MAC and encodes
 * the result; decryption undoes this from the outside in and checks the MAC before the cipher
 * runs. The constructor splits the key into its two halves, and both directions refuse to work
 * unless that succeeded. Failures reported by OpenSSL come back as an empty string or nullopt, so
 * callers must test the result.
 */
#include "utils/fernet.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace fernet_base64 {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Gives the position in kAlphabet. '=' yields -1, which is how decode() refuses padding anywhere
// but at the end.
int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
}
}  // namespace

std::string encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four groups of six: "Man" becomes "TWFu". Without the
        // casts to unsigned char, a byte above 0x7F could be negative and spill set bits over its
        // neighbours.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte left fills two characters, two bytes fill three, with zero bits at the end: "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // At most two '=' count as padding; a third stays among the data characters and is refused
    // there.
    if (!text.empty() && text.back() == '=') padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    const size_t data_chars = text.size() - padding;
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < data_chars; ++i) {
        const int v = value_of(text[i]);
        if (v < 0) return std::nullopt;
        // The mask drops old bits that have already been written out. For "TQ==" the values 19 and
        // 16 give 1232 with 12 bits; shifted right by 4 that is 77, 'M', and the four bits left
        // over are ignored.
        acc = ((acc << 6) | static_cast<unsigned>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace fernet_base64

namespace {

constexpr unsigned char kVersion = 0x80;
constexpr size_t kHeader = 1 + 8 + 16;  // version, time stamp, IV
constexpr size_t kMac = 32;

// These deleters let unique_ptr free the OpenSSL objects on each early return.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

bool hmac_sha256(const unsigned char* key, size_t key_len, const unsigned char* data, size_t len,
                 unsigned char out[kMac]) {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return false;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) return false;
    // A writable array, since the OSSL_PARAM constructor takes a non-const char pointer. Size 0
    // makes it measure the string itself, and the array must outlive the EVP_MAC_init() call that
    // reads it.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    size_t out_len = 0;
    return EVP_MAC_init(ctx.get(), key, key_len, params) == 1 && EVP_MAC_update(ctx.get(), data, len) == 1 &&
           EVP_MAC_final(ctx.get(), out, &out_len, kMac) == 1 && out_len == kMac;
}

const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string Fernet::generate_key() {
    std::string raw(32, '\0');
    // An empty key means the random generator failed; is_valid_key() refuses it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), 32) != 1) return {};
    return fernet_base64::encode(raw);
}

bool Fernet::is_valid_key(const std::string& key) {
    const auto raw = fernet_base64::decode(key);
    return raw && raw->size() == 32;
}

// With a bad key, valid_ stays false and the zeroed halves go unused, since encrypt_at() and
// decrypt() test it first.
Fernet::Fernet(const std::string& key) {
    const auto raw = fernet_base64::decode(key);
    if (!raw || raw->size() != 32) return;
    std::copy(raw->begin(), raw->begin() + 16, signing_key_.begin());
    std::copy(raw->begin() + 16, raw->end(), encryption_key_.begin());
    valid_ = true;
}

std::string Fernet::encrypt(const std::string& data) const {
    Iv iv{};
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) return {};
    const std::time_t now = std::time(nullptr);
    // std::time() reports failure as -1, which would turn into a huge unsigned stamp; it becomes 0
    // instead.
    return encrypt_at(data, now > 0 ? static_cast<std::uint64_t>(now) : 0, iv);
}

std::string Fernet::encrypt_at(const std::string& data, std::uint64_t timestamp, const Iv& iv) const {
    if (!valid_) return {};
    std::string token;
    token.reserve(kHeader + data.size() + 16 + kMac);
    token += static_cast<char>(kVersion);
    // Highest byte first: a stamp of 0x0102 is written as six zero bytes, then 01 and 02.
    for (int shift = 56; shift >= 0; shift -= 8) token += static_cast<char>((timestamp >> shift) & 0xFF);
    token.append(reinterpret_cast<const char*>(iv.data()), iv.size());

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(), iv.data()) != 1)
        return {};
    // PKCS7 padding adds 1 to 16 bytes, so 16 more are enough: 5 bytes become 16, and 16 become
    // 32.
    std::string cipher(data.size() + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    if (EVP_EncryptUpdate(ctx.get(), out, &n1, bytes_of(data), static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + n1, &n2) != 1)
        return {};
    cipher.resize(static_cast<size_t>(n1 + n2));
    token += cipher;

    unsigned char mac[kMac];
    // The MAC covers the raw bytes of header and cipher text, so it has to be computed after the
    // cipher text is appended and before the base64 step.
    if (!hmac_sha256(signing_key_.data(), signing_key_.size(), bytes_of(token), token.size(), mac)) return {};
    token.append(reinterpret_cast<const char*>(mac), kMac);
    return fernet_base64::encode(token);
}

std::optional<std::string> Fernet::decrypt(const std::string& token) const {
    if (!valid_) return std::nullopt;
    const auto raw = fernet_base64::decode(token);
    if (!raw) return std::nullopt;
    const std::string& data = *raw;
    // Version, time stamp, IV, at least one cipher block, MAC; whole blocks only.
    if (data.size() < kHeader + 16 + kMac || static_cast<unsigned char>(data[0]) != kVersion) return std::nullopt;
    // Cannot wrap around, as the check above demands at least 25 + 16 + 32 = 73 bytes; a token of
    // exactly 73 leaves one cipher block.
    const size_t cipher_len = data.size() - kHeader - kMac;
    if (cipher_len % 16 != 0) return std::nullopt;

    unsigned char mac[kMac];
    const size_t signed_len = data.size() - kMac;
    if (!hmac_sha256(signing_key_.data(), signing_key_.size(), bytes_of(data), signed_len, mac)) return std::nullopt;
    // Unlike memcmp(), the time this takes does not depend on where the first difference lies.
    if (CRYPTO_memcmp(mac, bytes_of(data) + signed_len, kMac) != 0) return std::nullopt;

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // The IV starts after the version byte and the eight bytes of the time stamp.
    const unsigned char* iv = bytes_of(data) + 9;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(), iv) != 1)
        return std::nullopt;
    // One block more than the cipher text, the room EVP_DecryptUpdate() may need.
    std::string plain(cipher_len + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptUpdate(ctx.get(), out, &n1, bytes_of(data) + kHeader, static_cast<int>(cipher_len)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n1, &n2) != 1)  // fails on bad PKCS7 padding
        return std::nullopt;
    // Cuts off the padding and the spare room: a 5-byte message comes from one 16-byte block, with
    // n1 = 0 and n2 = 5.
    plain.resize(static_cast<size_t>(n1 + n2));
    return plain;
}
