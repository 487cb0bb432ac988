#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Fernet tokens (version byte 0x80, 64-bit big-endian time stamp, 16-byte IV,
// AES-128-CBC cipher text with PKCS7 padding, HMAC-SHA256 over all of that; the
// whole in URL-safe base64). Keys are 32 bytes in URL-safe base64 (44 characters):
// the first half signs, the second half encrypts. Built on OpenSSL 3.
class Fernet {
public:
    using Iv = std::array<unsigned char, 16>;

    // A new random key, 44 characters of URL-safe base64.
    static std::string generate_key();
    // True when `key` decodes to exactly 32 bytes.
    static bool is_valid_key(const std::string& key);

    // An object with an invalid key refuses every operation (valid() is false).
    explicit Fernet(const std::string& key);
    bool valid() const { return valid_; }

    // Token of `data` stamped with the current time and a random IV; "" on failure.
    std::string encrypt(const std::string& data) const;
    // Token with a given time stamp and IV (reproducible, for tests).
    std::string encrypt_at(const std::string& data, std::uint64_t timestamp, const Iv& iv) const;

    // The plain bytes of a token, or nullopt when it is malformed, signed with
    // another key, or badly padded. The MAC is checked (in constant time) before
    // anything is decrypted. No age limit: the time stamp is not judged.
    std::optional<std::string> decrypt(const std::string& token) const;

private:
    std::array<unsigned char, 16> signing_key_{};
    std::array<unsigned char, 16> encryption_key_{};
    bool valid_ = false;
};

namespace fernet_base64 {
// URL-safe base64 with padding.
std::string encode(const std::string& bytes);
// Decoding: URL-safe alphabet (the standard "+" and "/" are accepted as well),
// length a multiple of four, padding only at the end; anything else is refused.
// Unused low bits of the last character are ignored (lenient decoding: a token
// whose padding bits are set still reads).
std::optional<std::string> decode(const std::string& text);
}  // namespace fernet_base64
