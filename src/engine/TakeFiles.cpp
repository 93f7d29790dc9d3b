/*
 * Lists the takes in a recording folder as JSON and opens one file of a take for reading. Both
 * entry points check names first, then go down from the recording folder through descriptors, so
 * that what is examined is what was opened. Each also reads the take's log and weighs it with the
 * BusyTake the caller hands in: takesJson() reports the resulting state, while openTakeFile()
 * refuses a take that is still being recorded or closed. Nothing is kept between calls, so every
 * answer reflects the disk as it was read then.
 */
#include "engine/TakeFiles.h"

#include "logic/StatusText.h"
#include "logic/TakeFolder.h"
#include "engine/TakeLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace takefiles
{
namespace
{
    // Shared by the 404 answers, so a name that is refused and a file that is not there read
    // alike.
    const std::string missingFileReason = "No such file in a take of the recording folder.";

    // The test for 0 is needed because strchr also finds the terminator of its string, which would
    // let a NUL through. An empty string passes here; isTakeName() rejects it.
    bool onlyTakeCharacters (const std::string& s)
    {
        return std::all_of (s.begin(), s.end(), [] (char c) { return c != 0 && std::strchr (takeNameCharacters, c) != nullptr; });
    }

    // The take log in a take's folder, when it holds one that reads as such.
    bool readTakeLog (int takeFd, TakeLog& log)
    {
        Fd fd (::openat (takeFd, TakeLog::fileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};

        if (! fd.ok() || ::fstat (fd.fd, &st) != 0 || ! S_ISREG (st.st_mode))
            return false;

        // A running take's log holds its room as blank lines after its text.
        constexpr size_t most = 1 << 20;
        // At most 1 MiB is read, whatever the file's size; the text of a longer log is cut there.
        std::string text (std::min ((size_t) st.st_size, most), '\0');
        size_t got = 0;

        while (got < text.size())
        {
            const auto n = ::pread (fd.fd, text.data() + got, text.size() - got, (off_t) got);

            if (n < 0 && errno == EINTR)
                continue;

            // The end of the file (it shrank after the fstat) or an error: what was read so far is
            // still parsed.
            if (n <= 0)
                break;

            got += (size_t) n;
        }

        // Drops the NULs that the string was filled with beyond the bytes read.
        text.resize (got);
        return TakeLog::fromText (juce::String::fromUTF8 (text.data(), (int) text.size()), juce::File(), log);
    }

    // Where a take's file goes in its list: its input's file, the parts it
    // went on in after it (Track01.wav, Track01-2.wav, ..., Track02.wav),
    // and the log last.
    struct FileOrder
    {
        bool isLog = false;
        juce::String first;     // the name of the first part, without ".wav"
        int part = 1;
    };

    // Splits a file name into its sort keys. For "Track01-2.wav" the stem is "Track01-2", so first
    // is "Track01" and part is 2, provided "Track01.wav" is itself a valid file name of this take.
    // Otherwise the whole stem counts as a first part.
    FileOrder orderOf (const std::string& take, const std::string& name)
    {
        if (TakeLog::isFileName (juce::String::fromUTF8 (name.data(), (int) name.size())))
            return { true, {}, 0 };

        // Without a "-" in the stem, JUCE returns the whole stem for both pieces, so the
        // containsChar() test below keeps a purely numeric name from passing as a part.
        const auto stem = juce::String::fromUTF8 (name.data(), (int) name.size()).upToLastOccurrenceOf (".", false, false);
        const auto part = stem.fromLastOccurrenceOf ("-", false, false);
        const auto first = stem.upToLastOccurrenceOf ("-", false, false);

        // "Track-201" is input 1 of the prefix "Track-2", not a part.
        if (stem.containsChar ('-') && part.containsOnly ("0123456789") && part.getIntValue() >= 2
            && takefolder::isTakeFileName (first + ".wav", juce::String (take)))
            return { false, first, part.getIntValue() };

        return { false, stem, 1 };
    }

    // The strict ordering std::sort needs. Inputs compare naturally, so "Track2" comes before
    // "Track10", and parts compare as numbers, so part 2 comes before part 10. The raw names
    // settle what is left, so two different names never tie.
    bool madeBefore (const std::string& take, const std::string& a, const std::string& b)
    {
        const auto x = orderOf (take, a), y = orderOf (take, b);

        if (x.isLog != y.isLog)
            return y.isLog;

        if (const int byInput = x.first.compareNatural (y.first); byInput != 0)
            return byInput < 0;

        return x.part != y.part ? x.part < y.part : a < b;
    }

    // Tells whether two folders are the same one by device and inode, however their paths are
    // spelled. An unknown identity equals nothing, not even another unknown one, so with no busy
    // folder no take matches.
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false;

        bool operator== (const Identity& o) const   { return known && o.known && device == o.device && inode == o.inode; }
    };

    Identity identityOf (const struct stat& st)            { return { st.st_dev, st.st_ino, true }; }

    // Follows symbolic links, so a busy folder given through a link still matches the real one. An
    // empty path or a failed stat gives an unknown identity.
    Identity identityOf (const std::string& path)
    {
        struct stat st {};
        return ! path.empty() && ::stat (path.c_str(), &st) == 0 ? identityOf (st) : Identity();
    }

    enum class Busy { no, recording, closing };

    // Whether a take is recorded or its files closed now. The status names
    // that take; its log says so too, also for a take that started after the
    // status this server last had.
    Busy busyState (const Identity& take, const Identity& busyFolder, bool busyRecording, const TakeLog* log)
    {
        // Recording is tested first, so a log without an ending outweighs a status that says
        // closing. With no readable log the status alone decides.
        if ((take == busyFolder && busyRecording) || (log != nullptr && log->ending.isEmpty()))
            return Busy::recording;

        // The recorder's writeLog() sets closing once an ending is known but the files are not
        // finished, and clears it in the last log.
        if ((take == busyFolder && ! busyRecording) || (log != nullptr && log->closing))
            return Busy::closing;

        return Busy::no;
    }
}

//==============================================================================
// The names in a folder (by descriptor, which stays open), without "." and "..".
std::vector<std::string> namesIn (int folderFd)
{
    std::vector<std::string> names;
    // closedir() closes the descriptor it works on, so it gets a copy. The copy shares its read
    // position with folderFd: a second listing through the same descriptor would start where the
    // first stopped, so list each opened folder once.
    const int copy = ::dup (folderFd);

    if (copy < 0)
        return names;

    DIR* dir = ::fdopendir (copy);

    // On failure fdopendir() has not taken over the copy, so it is closed here.
    if (dir == nullptr)
    {
        ::close (copy);
        return names;
    }

    while (auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);

        if (name != "." && name != "..")
            names.push_back (name);
    }

    ::closedir (dir);
    return names;
}

// Describes a symbolic link itself rather than its target, so the callers' S_ISDIR and S_ISREG
// tests turn links away.
bool statNoFollow (int folderFd, const std::string& name, struct stat& st)
{
    return ::fstatat (folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isTakeName (const std::string& name)
{
    return ! name.empty() && name.size() <= 40 && onlyTakeCharacters (name);
}

// The log's names pass before the take's name is looked at, so a caller must check that itself.
// For other names NAME_MAX counts bytes, not letters, and the forbidden set is built with an
// explicit length of 2 so that it holds the NUL as well as the slash.
bool isTakeFileName (const std::string& take, const std::string& name)
{
    if (name == TakeLog::fileName || (name.size() < 20 && TakeLog::isFileName (juce::String (name))))
        return true;

    // A name as the recorder makes it: one name, in UTF-8 (an input's name
    // may hold letters beyond ASCII).
    if (! isTakeName (take) || name.empty() || name.size() > NAME_MAX || name.find_first_of (std::string ("/\0", 2)) != std::string::npos
        || ! juce::CharPointer_UTF8::isValidString (name.data(), (int) name.size()))
        return false;

    return takefolder::isTakeFileName (juce::String::fromUTF8 (name.data(), (int) name.size()), juce::String (take));
}

std::string takesJson (const std::string& recordingFolder, const BusyTake& busy)
{
    struct Listed
    {
        juce::var json;
        juce::int64 when = 0;
    };

    std::vector<Listed> takes;
    Fd root (::open (recordingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto busyFolder = identityOf (busy.folder);

    // A recording folder that cannot be opened gives an empty list, not an error.
    for (auto& name : root.ok() ? namesIn (root.fd) : std::vector<std::string>())
    {
        struct stat st {};

        if (! isTakeName (name) || ! statNoFollow (root.fd, name, st) || ! S_ISDIR (st.st_mode))
            continue;

        Fd take (::openat (root.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

        // Overwrites the earlier result with that of the folder actually opened, so the identity
        // below belongs to the descriptor the files are read through.
        if (! take.ok() || ::fstat (take.fd, &st) != 0)
            continue;

        const auto identity = identityOf (st);
        juce::Array<juce::var> files;
        juce::int64 bytes = 0, newest = 0;
        auto names = namesIn (take.fd);
        std::sort (names.begin(), names.end(), [&name] (const std::string& a, const std::string& b) { return madeBefore (name, a, b); });

        for (auto& fileName : names)
        {
            struct stat fs {};

            if (! isTakeFileName (name, fileName) || ! statNoFollow (take.fd, fileName, fs) || ! S_ISREG (fs.st_mode))
                continue;

            auto* f = new juce::DynamicObject();
            f->setProperty ("name", juce::String (fileName));
            f->setProperty ("size", (juce::int64) fs.st_size);
            files.add (juce::var (f));
            bytes += (juce::int64) fs.st_size;
            newest = std::max (newest, (juce::int64) fs.st_mtime * 1000);
        }

        // A folder without a single take file is not listed, even if its name fits.
        if (files.isEmpty())
            continue;

        TakeLog log;
        const bool hasLog = readTakeLog (take.fd, log);
        const auto state = busyState (identity, busyFolder, busy.recording, hasLog ? &log : nullptr);

        auto* t = new juce::DynamicObject();
        // The var shares ownership of the object, so the properties set through t below appear in
        // listed.json. Without a log, the newest file's modification time stands in for the start.
        Listed listed { juce::var (t), hasLog ? log.started.toMilliseconds() : newest };

        t->setProperty ("name", juce::String (name));
        t->setProperty ("started", juce::Time (listed.when).formatted ("%Y-%m-%d %H:%M:%S"));
        // Samples to milliseconds: 480000 samples at 48000 Hz give 10000. The cap keeps the
        // conversion to 32 bits in range, at about 49.7 days.
        t->setProperty ("length", hasLog && log.sampleRate > 0
                                      ? status::elapsedText ((juce::uint32) juce::jmin ((double) UINT32_MAX, (double) log.samples * 1000.0 / log.sampleRate))
                                      : juce::String());
        t->setProperty ("size", bytes);
        // -1 says that no log could be read, as opposed to 0 for a take without dropouts.
        t->setProperty ("dropouts", hasLog ? (int) log.dropouts.size() + log.unlistedDropouts : -1);
        t->setProperty ("state", state == Busy::recording ? "recording" : state == Busy::closing ? "closing" : "done");
        t->setProperty ("files", files);
        takes.push_back (std::move (listed));
    }

    // Newest first, and sorted before the cut below, so that the oldest takes are the ones left
    // out.
    std::sort (takes.begin(), takes.end(), [] (const Listed& a, const Listed& b) { return a.when > b.when; });

    if (takes.size() > maxListedTakes)
        takes.resize (maxListedTakes);

    juce::Array<juce::var> list;

    for (auto& t : takes)
        list.add (t.json);

    auto* o = new juce::DynamicObject();
    o->setProperty ("folder", juce::String (recordingFolder));
    o->setProperty ("takes", list);
    return juce::JSON::toString (juce::var (o), true).toStdString();
}

TakeFile openTakeFile (const std::string& recordingFolder, const BusyTake& busy, const std::string& takeName, const std::string& fileName)
{
    TakeFile result;
    // Returns a copy of the result with the descriptor not yet set, as each refusal comes before
    // the file is handed over.
    auto refuse = [&result] (int status, const std::string& why) { result.status = status; result.reason = why; return result; };

    if (! isTakeName (takeName) || ! isTakeFileName (takeName, fileName))
        return refuse (404, missingFileReason);

    // Step by step from the recording folder, following no symbolic link:
    // what opens is a file directly inside a take's folder.
    Fd root (::open (recordingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd take (root.ok() ? ::openat (root.fd, takeName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
    struct stat st {};

    if (! take.ok() || ::fstat (take.fd, &st) != 0)
        return refuse (404, missingFileReason);

    TakeLog log;
    const bool hasLog = readTakeLog (take.fd, log);

    switch (busyState (identityOf (st), identityOf (busy.folder), busy.recording, hasLog ? &log : nullptr))
    {
        case Busy::recording:   return refuse (409, "This take is being recorded: download it once it has stopped.");
        case Busy::closing:     return refuse (409, "This take's files are still being closed: try again in a moment.");
        case Busy::no:          break;
    }

    Fd file (::openat (take.fd, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));

    // Reuses st, which held the take's folder until here; the size and time below are those of the
    // opened file.
    if (! file.ok() || ::fstat (file.fd, &st) != 0 || ! S_ISREG (st.st_mode))
        return refuse (404, missingFileReason);

    result.size = (std::int64_t) st.st_size;
    result.modified = st.st_mtime;
    // From here the descriptor belongs to the caller, through the result.
    result.fd = file.release();
    return result;
}
}
