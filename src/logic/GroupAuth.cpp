/*
 * Makes a group's secret key, turns it into a code that people can type and back, and uses it to
 * sign the messages between boards with HMAC-SHA256. joinCode and readJoinCode are each other's
 * inverse, with a check character against typing errors; both sides then hold the same key and
 * compute equal signatures, which signatureMatches compares. ReplayGuard remembers the nonces it
 * has accepted for as long as their messages count as recent. Failures come back as empty keys or
 * strings, so callers must test for those.
 */
#include "logic/GroupAuth.h"

#include <sodium.h>

#include <cctype>
#include <vector>

namespace groupauth
{
    namespace
    {
        // Crockford's Base32: a symbol's place is its value, 5 bits each, and I, L, O and U are
        // left out. Changing the order would change the meaning of every code already written
        // down.
        const char* const crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

        bool sodiumReady()
        {
            // A static, so it runs once, even with several threads calling; sodium_init gives 1
            // when the library was already set up, which is fine too.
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
            // The empty result never verifies, because signatureMatches refuses an empty expected
            // signature.
            if (! sodiumReady() || key.size() != keyBytes)
                return {};

            unsigned char out[crypto_auth_hmacsha256_BYTES];
            crypto_auth_hmacsha256_state state;
            // The multi-part form takes the key's length; the one-call form expects a key of 32
            // bytes.
            crypto_auth_hmacsha256_init (&state, reinterpret_cast<const unsigned char*> (key.data()), key.size());
            crypto_auth_hmacsha256_update (&state, reinterpret_cast<const unsigned char*> (message.data()), message.size());
            crypto_auth_hmacsha256_final (&state, out);
            return hex (out, sizeof (out));
        }

        int crockfordValue (char c)
        {
            // The cast keeps std::toupper defined for characters that are negative as char.
            c = (char) std::toupper ((unsigned char) c);

            // Letters easily misread are taken as the digits they resemble; U has no such digit
            // and gives -1.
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

        // 16 random bytes become 32 hex characters.
        unsigned char n[16];
        randombytes_buf (n, sizeof (n));
        return hex (n, sizeof (n));
    }

    namespace
    {
        // The check character: Damm's scheme over the 32 symbols, with the
        // quasigroup x * y = 2x + y in GF(32) (x^5 + x^2 + 1; 2 is not 1, so
        // it is totally anti-symmetric). Every character steps the interim
        // value, and the check character brings it back to 0. As a
        // quasigroup's rows and columns are permutations, any one character
        // changed changes the end; as it is totally anti-symmetric,
        // (c * x) * y = (c * y) * x only for x = y, so any two neighbours
        // swapped, the check character one of them, change it too.
        unsigned dammStep (unsigned interim, unsigned digit)
        {
            interim <<= 1;

            // Doubling can leave the 5-bit range, and the polynomial 0x25 brings it back: 16
            // becomes 32, then 5.
            if ((interim & 32) != 0)
                interim ^= 0x25;

            return interim ^ digit;
        }

        unsigned checkOf (const std::vector<int>& digits)
        {
            unsigned interim = 0;

            for (int d : digits)
                interim = dammStep (interim, (unsigned) d);

            // Stepping with 0 gives the doubled interim value, and that value XORed with itself is
            // 0. For the single digit 1 the check is 2, and stepping from 1 with 2 ends at 0.
            return dammStep (interim, 0);   // the digit that ends at 0
        }

        std::vector<int> digitsOf (const Key& key)
        {
            std::vector<int> digits;
            unsigned bits = 0, value = 0;

            for (unsigned char b : key)
            {
                // Old bits may run off the top of value: at most 12 bits are waiting at a time,
                // and only those are read.
                value = (value << 8) | b;
                bits += 8;

                while (bits >= 5)
                {
                    digits.push_back ((int) ((value >> (bits - 5)) & 31));
                    bits -= 5;
                }
            }

            // A key's 128 bits fill 25 digits and leave 3 bits, which become the 26th digit with
            // two zero bits after them.
            if (bits > 0)
                digits.push_back ((int) ((value << (5 - bits)) & 31));

            return digits;
        }

        // 26 digits back to the key; empty if the last one's spare bits (zero
        // in what this program writes) are not.
        Key keyOf (const std::vector<int>& digits)
        {
            Key key;
            unsigned bits = 0, value = 0;

            for (int d : digits)
            {
                // The digits must be 0 to 31: a -1 would set every bit, so callers turn away
                // strays first.
                value = (value << 5) | (unsigned) d;
                bits += 5;

                if (bits >= 8)
                {
                    key += (char) ((value >> (bits - 8)) & 255);
                    bits -= 8;
                }
            }

            // 26 digits hold 130 bits, two more than the key. Without the test on those two, four
            // different last characters would read as one key.
            if (key.size() != keyBytes || (value & ((1u << bits) - 1)) != 0)
                return {};

            return key;
        }

        std::string grouped (const std::vector<int>& digits)
        {
            std::string text;

            for (size_t i = 0; i < digits.size(); ++i)
            {
                // No dash goes before a lone last character: 26 digits end in a group of six,
                // while 27 end in a group of two.
                if (i > 0 && i % 5 == 0 && i + 1 < digits.size())
                    text += '-';

                text += crockford[digits[i]];
            }

            return text;
        }

        // The typed characters without spaces and dashes, as the digits
        // they stand for (-1: none), and the first that stands for none.
        struct Typed
        {
            std::vector<int> digits;
            std::string characters, stray;
        };

        Typed typedDigits (const std::string& text)
        {
            Typed t;

            for (size_t i = 0; i < text.size(); ++i)
            {
                const char c = text[i];

                if (c == '-' || c == ' ' || c == '\t')
                    continue;

                // A character of UTF-8 beyond ASCII counts once, as typed.
                if ((unsigned char) c >= 0x80)
                {
                    // Counts the continuation bytes that follow, so that one typed letter of two
                    // bytes adds one digit and the length told to the user is right.
                    size_t n = 1;

                    while (i + n < text.size() && ((unsigned char) text[i + n] & 0xc0) == 0x80)
                        ++n;

                    if (t.stray.empty())
                        t.stray = text.substr (i, n);

                    t.digits.push_back (-1);
                    // The loop's own step moves past the last of the bytes.
                    i += n - 1;
                    continue;
                }

                const int d = crockfordValue (c);

                if (d < 0 && t.stray.empty())
                    t.stray = std::string (1, c);

                t.digits.push_back (d);
            }

            return t;
        }
    }

    std::string keyText (const Key& key)
    {
        return key.size() == keyBytes ? grouped (digitsOf (key)) : std::string();
    }

    Key keyFromText (const std::string& text)
    {
        const auto t = typedDigits (text);

        // This form has no check character, so only the length, the symbols and the spare bits are
        // tested.
        if (t.digits.size() != keyCharacters || ! t.stray.empty())
            return {};

        return keyOf (t.digits);
    }

    std::string joinCode (const Key& key)
    {
        if (key.size() != keyBytes)
            return {};

        auto digits = digitsOf (key);
        digits.push_back ((int) checkOf (digits));
        return grouped (digits);
    }

    TypedCode readJoinCode (const std::string& text)
    {
        const auto t = typedDigits (text);
        const auto count = t.digits.size();

        if (count == 0)
            return { {}, "Type the join code that the board that made the group shows." };

        // Tested before the length, which would otherwise answer with a mere count of characters.
        if (count == keyCharacters && t.stray.empty() && ! keyOf (t.digits).empty())
            return { {}, "This is a join code of an earlier version, with no check in it: make the code again on the board "
                         "that made the group (its page or window shows the new code, of "
                         + std::to_string (joinCodeCharacters) + " letters and digits)." };

        if (count != joinCodeCharacters)
            return { {}, "A join code has " + std::to_string (joinCodeCharacters) + " letters and digits; this one has "
                         + std::to_string (count) + "." };

        if (! t.stray.empty())
            return { {}, "This code has a typo (" + t.stray + " is in no join code): check it against the board that made it." };

        const std::vector<int> keyDigits (t.digits.begin(), t.digits.end() - 1);
        const auto key = keyOf (keyDigits);

        // An impossible last key digit and a wrong check character are both typos to the user, so
        // they share one answer.
        if (key.empty() || checkOf (keyDigits) != (unsigned) t.digits.back())
            return { {}, typoText };

        return { key, {} };
    }

    std::string groupId (const Key& key)
    {
        // The label differs from those of sign, so an id is never the start of a message's
        // signature. 16 hex characters are 64 bits; without a valid key the id is empty.
        const auto h = hmac (key, "veltra group id");
        return h.substr (0, 16);
    }

    std::string sign (const Key& key, const Request& r)
    {
        // Both boards must build this text byte for byte, so a change to its order or separators
        // breaks their understanding. The body comes last because it may hold line breaks itself.
        return hmac (key, "veltra-group-1 request\n" + r.method + "\n" + r.path + "\n" + r.sender + "\n"
                              + std::to_string (r.timeMicros) + "\n" + r.nonce + "\n" + r.body);
    }

    std::string sign (const Key& key, const Answer& a)
    {
        // The request's nonce ties the answer to that one request, and the label keeps an answer
        // from passing as a request.
        return hmac (key, "veltra-group-1 answer\n" + a.requestNonce + "\n" + std::to_string (a.status) + "\n"
                              + std::to_string (a.receivedMicros) + "\n" + std::to_string (a.sentMicros) + "\n" + a.body);
    }

    bool signatureMatches (const std::string& expected, const std::string& given)
    {
        // Lengths are compared first, as sodium_memcmp reads the same number of bytes from both;
        // its time does not tell where they differ.
        return ! expected.empty() && expected.size() == given.size()
            && sodium_memcmp (expected.data(), given.data(), expected.size()) == 0;
    }

    ReplayGuard::Verdict ReplayGuard::check (int64_t sentMicros, const std::string& nonce, int64_t nowMicros)
    {
        // A nonce is forgotten only once its message would be refused as too old, by the same
        // limit as the test below, so forgetting it lets nothing in twice.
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

        // When full, new messages are refused instead of old nonces dropped, since a dropped one
        // could be accepted again.
        if (nonces.size() >= maxNonces)
            return Verdict::full;

        nonces.insert (nonce);
        // Expiry counts from the sender's moment, not from arrival: a message sent one window
        // ahead is remembered for two. Both containers must be filled together, as the clearing
        // above relies on it.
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

        // Reached only by a value that is none of the verdicts.
        return {};
    }
}
