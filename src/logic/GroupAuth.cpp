#include "GroupAuth.h"

#include <sodium.h>

#include <cctype>

namespace groupauth
{
    namespace
    {
        const char* const crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

        bool sodiumReady()
        {
            static const bool ready = sodium_init() >= 0;
            return ready;
        }

        std::string hex (const unsigned char* bytes, size_t n)
        {
            static const char* digits = "0123456789abcdef";
            std::string s;

            for (size_t i = 0; i < n; ++i)
            {
                s += digits[bytes[i] >> 4];
                s += digits[bytes[i] & 15];
            }

            return s;
        }

        std::string hmac (const Key& key, const std::string& message)
        {
            if (! sodiumReady() || key.size() != keyBytes)
                return {};

            unsigned char out[crypto_auth_hmacsha256_BYTES];
            crypto_auth_hmacsha256_state state;
            crypto_auth_hmacsha256_init (&state, reinterpret_cast<const unsigned char*> (key.data()), key.size());
            crypto_auth_hmacsha256_update (&state, reinterpret_cast<const unsigned char*> (message.data()), message.size());
            crypto_auth_hmacsha256_final (&state, out);
            return hex (out, sizeof (out));
        }

        int crockfordValue (char c)
        {
            c = (char) std::toupper ((unsigned char) c);

            if (c == 'I' || c == 'L')
                c = '1';
            else if (c == 'O')
                c = '0';

            for (int i = 0; i < 32; ++i)
                if (crockford[i] == c)
                    return i;

            return -1;
        }
    }

    Key makeKey()
    {
        if (! sodiumReady())
            return {};

        Key k (keyBytes, '\0');
        randombytes_buf (k.data(), k.size());
        return k;
    }

    std::string makeNonce()
    {
        if (! sodiumReady())
            return {};

        unsigned char n[16];
        randombytes_buf (n, sizeof (n));
        return hex (n, sizeof (n));
    }

    std::string joinCode (const Key& key)
    {
        if (key.size() != keyBytes)
            return {};

        std::string code;
        unsigned bits = 0, value = 0;

        for (unsigned char b : key)
        {
            value = (value << 8) | b;
            bits += 8;

            while (bits >= 5)
            {
                code += crockford[(value >> (bits - 5)) & 31];
                bits -= 5;
            }
        }

        if (bits > 0)
            code += crockford[(value << (5 - bits)) & 31];

        std::string grouped;

        for (size_t i = 0; i < code.size(); ++i)
        {
            if (i > 0 && i % 5 == 0 && i + 1 < code.size())
                grouped += '-';

            grouped += code[i];
        }

        return grouped;
    }

    Key keyFromJoinCode (const std::string& code)
    {
        std::string digits;

        for (char c : code)
        {
            if (c == '-' || c == ' ' || c == '\t')
                continue;

            if (crockfordValue (c) < 0)
                return {};

            digits += c;
        }

        if (digits.size() != (keyBytes * 8 + 4) / 5)
            return {};

        Key key;
        unsigned bits = 0, value = 0;

        for (char c : digits)
        {
            value = (value << 5) | (unsigned) crockfordValue (c);
            bits += 5;

            if (bits >= 8)
            {
                key += (char) ((value >> (bits - 8)) & 255);
                bits -= 8;
            }
        }

        // The last digit's spare bits are zero in a code this program made.
        if (key.size() != keyBytes || (value & ((1u << bits) - 1)) != 0)
            return {};

        return key;
    }

    std::string groupId (const Key& key)
    {
        const auto h = hmac (key, "veltra group id");
        return h.substr (0, 16);
    }

    std::string sign (const Key& key, const Request& r)
    {
        return hmac (key, "veltra-group-1 request\n" + r.method + "\n" + r.path + "\n" + r.sender + "\n"
                              + std::to_string (r.timeMicros) + "\n" + r.nonce + "\n" + r.body);
    }

    std::string sign (const Key& key, const Answer& a)
    {
        return hmac (key, "veltra-group-1 answer\n" + a.requestNonce + "\n" + std::to_string (a.status) + "\n"
                              + std::to_string (a.receivedMicros) + "\n" + std::to_string (a.sentMicros) + "\n" + a.body);
    }

    bool signatureMatches (const std::string& expected, const std::string& given)
    {
        return ! expected.empty() && expected.size() == given.size()
            && sodium_memcmp (expected.data(), given.data(), expected.size()) == 0;
    }

    ReplayGuard::Verdict ReplayGuard::check (int64_t sentMicros, const std::string& nonce, int64_t nowMicros)
    {
        while (! byExpiry.empty() && byExpiry.begin()->first < nowMicros)
        {
            nonces.erase (byExpiry.begin()->second);
            byExpiry.erase (byExpiry.begin());
        }

        if (sentMicros < nowMicros - windowMicros)
            return Verdict::tooOld;

        if (sentMicros > nowMicros + windowMicros)
            return Verdict::tooNew;

        if (nonces.count (nonce) > 0)
            return Verdict::replayed;

        if (nonces.size() >= maxNonces)
            return Verdict::full;

        nonces.insert (nonce);
        byExpiry.emplace (sentMicros + windowMicros, nonce);
        return Verdict::fresh;
    }

    std::string verdictText (ReplayGuard::Verdict v)
    {
        switch (v)
        {
            case ReplayGuard::Verdict::fresh:     return {};
            case ReplayGuard::Verdict::tooOld:    return "The command was sent more than a minute ago by the sender's clock: the boards' clocks disagree, or it was replayed.";
            case ReplayGuard::Verdict::tooNew:    return "The command was sent more than a minute ahead of this board's clock: the boards' clocks disagree.";
            case ReplayGuard::Verdict::replayed:  return "The command came before: it was replayed.";
            case ReplayGuard::Verdict::full:      return "Too many commands in the last minute.";
        }

        return {};
    }
}
