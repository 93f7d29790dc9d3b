// The card check on small real volumes (tmpfs of a set size): it never fills
// the volume, leaves no file behind, and either judges what it wrote or
// finds too little room to judge, never failing on a full disk.

#include "engine/CardCheck.h"
#include "SlowFs.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{
    // A tmpfs of `size` over a folder for the length of a test (needs root).
    struct Volume
    {
        Volume (const juce::File& where, const char* size) : folder (where)
        {
            folder.createDirectory();
            mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0,
                               (juce::String ("size=") + size).toRawUTF8()) == 0;
            error = mounted ? 0 : errno;
        }

        ~Volume()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        struct Room { juce::int64 total = 0, free = 0; };

        Room room() const
        {
            struct statvfs s {};
            ::statvfs (folder.getFullPathName().toRawUTF8(), &s);
            return { (juce::int64) s.f_blocks * (juce::int64) s.f_frsize, (juce::int64) s.f_bavail * (juce::int64) s.f_frsize };
        }

        juce::File folder;
        bool mounted = false;
        int error = 0;
    };
}

// Volumes of 20 MB, 50 MB (empty, and with 40 MB taken) and 1 GB: while the
// check runs the volume is never more than a tenth fuller than it was (and
// never above 90 %), it writes at most the smaller of 64 MiB and a tenth of
// the free room, and with too little room for the least it must write it
// writes nothing and says so.
TEST (CardCheck, NeverFillsTheVolumeAndSaysWhenThereIsTooLittleRoomToJudge)
{
    struct Case { const char* size; juce::int64 taken; bool judged; };
    const Case cases[] = {
        { "20m", 0, false },
        { "50m", 0, true },
        { "50m", 40 * 1024 * 1024, false },
        { "1g", 0, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + " volume, " + juce::String (c.taken) + " bytes taken");
        const Volume volume (juce::File (testhome::home()).getChildFile ("card").getNonexistentSibling(), c.size);

        if (! volume.mounted)
            GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << std::strerror (volume.error);

        if (c.taken > 0)
        {
            juce::FileOutputStream filler (volume.folder.getChildFile ("filler"));
            ASSERT_TRUE (filler.writeRepeatedByte (1, (size_t) c.taken));
        }

        const auto before = volume.room();
        ASSERT_GT (before.total, 0);

        CardCheck check;
        ASSERT_TRUE (check.start (volume.folder));

        // The fullest the volume gets while the check writes, as another
        // program would see it.
        juce::int64 leastFree = before.free;

        while (! check.isFinished())
        {
            leastFree = juce::jmin (leastFree, volume.room().free);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        const auto r = check.getResult();
        const auto limit = juce::jmin (CardCheck::maxBytes, before.free / CardCheck::roomShare);

        EXPECT_TRUE (r.error.isEmpty()) << "a write error: " << r.error;
        EXPECT_EQ (r.freeBytes, before.free);
        EXPECT_EQ (r.tooLittleRoom, ! c.judged);
        EXPECT_LE (r.bytesWritten, limit);
        EXPECT_LE (before.free - leastFree, limit + CardCheck::chunkBytes) << "it filled more than a tenth of the free room";
        EXPECT_LE ((double) (before.total - leastFree), 0.9 * (double) before.total) << "the volume got more than 90 % full";

        if (c.judged)
        {
            EXPECT_GE (r.bytesWritten, CardCheck::minBytes);
            EXPECT_GT (r.bytesPerSecond, 0.0);
        }
        else
        {
            EXPECT_EQ (r.bytesWritten, 0) << "with too little room it writes nothing";
        }

        EXPECT_FALSE (volume.folder.getChildFile (CardCheck::fileName).exists()) << "the test file is deleted";
        EXPECT_EQ (volume.room().free, before.free) << "all its room is given back";
    }
}

// A disk that fills up while the check writes (something else takes all its
// room; here the check writes slowly through a FUSE file system over a
// tmpfs): the check stops, deletes its file and judges what it wrote, or
// finds too little room to judge; it never ends in a write error.
TEST (CardCheck, ADiskThatFillsUpUnderTheCheckEndsInAVerdictNotAnError)
{
    const auto base = juce::File (testhome::home()).getChildFile ("filling").getNonexistentSibling();
    ASSERT_TRUE (base.createDirectory().wasOk());
    const Volume volume (base.getChildFile ("backing"), "200m");

    if (! volume.mounted)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << std::strerror (volume.error);

    SlowFs slow (base);

    if (! slow.isMounted())
        GTEST_SKIP() << "no FUSE here";

    slow.throttleTo (1'000'000);

    CardCheck check;
    ASSERT_TRUE (check.start (slow.mountPoint));

    // Once its first chunk is on the disk, the rest of the room goes.
    const auto testFile = volume.folder.getChildFile (CardCheck::fileName);

    while (! check.isFinished() && testFile.getSize() == 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const auto filler = volume.folder.getChildFile ("filler");
    const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0);
    const std::vector<char> block (1024 * 1024, 1);

    while (::write (fd, block.data(), block.size()) > 0)
    {
    }

    ::close (fd);

    while (! check.isFinished())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    const auto r = check.getResult();
    EXPECT_TRUE (r.error.isEmpty()) << "a write error: " << r.error;

    if (r.tooLittleRoom)
        EXPECT_LT (r.bytesWritten, CardCheck::minBytes);
    else
        EXPECT_GE (r.bytesWritten, CardCheck::minBytes) << "judged on too little";

    EXPECT_FALSE (testFile.exists()) << "the test file is deleted";
    filler.deleteFile();
}
