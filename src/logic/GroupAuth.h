#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

// The group's key and what it signs. Boards of one group share a 128-bit key,
// handed from board to board as a join code a person types; every command
// and every answer between them carries an HMAC-SHA256 under that key (from
// libsodium), over what it says and when and with which nonce it was sent,
// so that a board with another key, or none, can neither command a board of
// the group nor pass an altered or replayed message for one.
namespace groupauth
{
    constexpr size_t keyBytes = 16;
    using Key = std::string;    // keyBytes raw bytes

    // A fresh key from the kernel's CSPRNG; empty if none could be read.
    Key makeKey();

    // The join code: the key in 26 characters of Crockford's base32 and a
    // check character, 27 in all, in groups of five ("7KQ2M-...-4X"). The
    // check (see GroupAuth.cpp) refuses any one character typed wrong and
    // any two neighbours swapped, rather than take them for another group.
    std::string joinCode (const Key& key);
    constexpr size_t keyCharacters = 26, joinCodeCharacters = keyCharacters + 1;

    // A typed join code read back, forgiving case, spaces, dashes and the
    // letters I, L and O typed for 1, 1 and 0: its key, or (key empty) why
    // it is not a code, in a sentence for the user: a typo, a length other
    // than a code's, a code of earlier versions (26 characters, no check).
    struct TypedCode
    {
        Key key;
        std::string problem;
    };

    TypedCode readJoinCode (const std::string& typed);

    constexpr const char* typoText = "This code has a typo: check it against the board that made it.";

    // What the group's key file holds: the key alone in 26 characters of
    // Crockford's base32, in groups of five (as earlier versions showed it
    // for a join code); and back, with the same forgiveness. Empty when the
    // text is not a key.
    std::string keyText (const Key& key);
    Key keyFromText (const std::string& text);

    // What the group is called in announcements and answers: 16 hex digits
    // derived from the key, which tell boards of one group apart from others
    // and give nothing of the key away.
    std::string groupId (const Key& key);

    // A random nonce of 128 bits, as 32 hex digits.
    std::string makeNonce();

    // The HMAC-SHA256 of a request (method, path, sender, time, nonce, body)
    // and of its answer (the request's nonce, the status code, the times it
    // was received and sent, body), as 64 hex digits.
    struct Request
    {
        std::string method, path, sender;
        int64_t timeMicros = 0;    // the sender's wall clock when it sent it
        std::string nonce, body;
    };

    struct Answer
    {
        std::string requestNonce;
        int status = 0;
        int64_t receivedMicros = 0, sentMicros = 0;    // the answering board's wall clock
        std::string body;
    };

    std::string sign (const Key& key, const Request& request);
    std::string sign (const Key& key, const Answer& answer);

    // Compares a signature with the one it should be, in constant time.
    bool signatureMatches (const std::string& expected, const std::string& given);

    // Refuses a request that is too old or too new for the receiver's clock,
    // or whose nonce came before within that window. Holds at most maxNonces
    // nonces; past that it refuses until old ones expire (never forgets one
    // that could still be replayed).
    class ReplayGuard
    {
    public:
        static constexpr int64_t windowMicros = 60 * 1000 * 1000;
        static constexpr size_t maxNonces = 20000;

        enum class Verdict { fresh, tooOld, tooNew, replayed, full };
        Verdict check (int64_t sentMicros, const std::string& nonce, int64_t nowMicros);

    private:
        std::multimap<int64_t, std::string> byExpiry;    // when each nonce could no longer pass the time check
        std::unordered_set<std::string> nonces;
    };

    // What a refused request is told, in a sentence.
    std::string verdictText (ReplayGuard::Verdict);
}
