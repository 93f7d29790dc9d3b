// The recording engine's files on the disk thread: opened, split into parts
// at the volume's size limit, synced, watched for removal, closed whole, and
// the take's log kept beside them.
#include "engine/RecordingEngine.h"
#include "engine/BroadcastWavFiles.h"
#include "engine/CheckedOutputStream.h"
#include "engine/TakeRecovery.h"
#include "engine/WavRepair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

juce::int64 RecordingEngine::fileSizeLimitFor (const juce::File& folder)
{
    // The mount that holds the folder: the longest mount point its path begins with.
    const auto path = folder.getLinkedTarget().getFullPathName() + "/";
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/mounts").loadFileAsString());
    juce::String type;
    int longest = -1;

    for (auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");

        if (fields.size() < 3)
            continue;

        // Spaces and such in a mount point are written as octal escapes.
        auto mountPoint = fields[1].replace ("\\040", " ").replace ("\\011", "\t").replace ("\\134", "\\");

        if (! mountPoint.endsWith ("/"))
            mountPoint << "/";

        if (path.startsWith (mountPoint) && mountPoint.length() > longest)
        {
            longest = mountPoint.length();
            type = fields[2];
        }
    }

    // FAT in the kernel, or through FUSE (fusefat); exFAT holds big files.
    const bool fat = type == "vfat" || type == "msdos" || type == "fat" || type == "umsdos"
                     || type == "fuse.fusefat" || type == "fuse.fatfs" || type == "fuseblk.fusefat";
    return fat ? (juce::int64) 0xffffffffLL : 0;
}

juce::File RecordingEngine::partFile (const juce::File& first, int part)
{
    if (part <= 1)
        return first;

    return first.getSiblingFile (first.getFileNameWithoutExtension() + "-" + juce::String (part) + first.getFileExtension());
}

// Disk thread (and start()): a new file. A file that cannot be removed is
// not recorded: it is made anew.
std::unique_ptr<RecordingEngine::CheckedOutputStream> RecordingEngine::openStream (const juce::File& file)
{
    int fd = -1;

    if (file.deleteFile() && ! file.exists())
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return {};

    return std::make_unique<CheckedOutputStream> (fd, *this);
}

// What part `part` of a slot's file says of itself: the take's stamp, the
// file's own name and id, and the time of its own first sample.
bwf::Stamp RecordingEngine::stampOf (size_t slot, int part) const
{
    auto stamp = takeStamp;
    stamp.track = stamp.takeTracks[slot];
    stamp.track.fileName = partFile (files[slot], part).getFileName();
    stamp.fileUid = juce::Uuid().toString().toUpperCase();
    const auto before = part >= 1 && (size_t) part <= partStarts.size() ? partStarts[(size_t) part - 1] : 0;
    stamp.firstSample = takeStamp.firstSample + juce::RelativeTime::milliseconds ((juce::int64) std::llround ((double) before * 1000.0 / takeRate));
    return stamp;
}

// Disk thread: the next part's file for a slot, with its writer.
bool RecordingEngine::openWriter (size_t slot, const juce::File& file, int part)
{
    writers[slot].reset();
    streams[slot] = nullptr;

    auto stream = openStream (file);

    if (stream == nullptr)
        return false;

    streams[slot] = stream.get();
    writers[slot] = std::make_unique<bwf::Writer> (stream.release(), stampOf (slot, part)); // owns the stream
    return true;
}

// Every file of the take is at the volume's limit: each is closed, whole,
// and goes on in its next part from the next frame. The note lists the parts.
bool RecordingEngine::nextPart()
{
    const int part = parts.load() + 1;
    partStarts.push_back (framesWritten);
    std::vector<juce::File> noted;

    for (size_t k = 0; k < writers.size(); ++k)
    {
        if (writers[k] == nullptr)
            continue;

        writers[k].reset();   // its header declares all it holds

        if (! openWriter (k, partFile (files[k], part), part))
        {
            if (! writeFailedFlag.load())
                writeFailureText = partFile (files[k], part).getFullPathName() + " could not be made";

            writeFailedFlag = true;
            return false;
        }
    }

    parts = part;
    partFrames = 0;

    if (note != juce::File())
    {
        for (int p = 1; p <= part; ++p)
            for (size_t k = 0; k < files.size(); ++k)
                if (slotInput[k] >= 0)
                    noted.push_back (partFile (files[k], p));

        takerecovery::writeNote (note, noted);
    }

    return true;
}

// Every header declares what was written, then the take's files (data,
// headers and sizes) reach the device together: one syncfs for their volume
// rather than one fsync per file.
bool RecordingEngine::syncFiles()
{
    for (size_t k = 0; k < writers.size(); ++k)
    {
        if (writers[k] != nullptr)
        {
            writers[k]->flush();   // the header
            streams[k]->flush();   // to the system, unsynced
        }
    }

    syncVolume();

    if (writeFailedFlag.load())
    {
        failWrite();
        return false;
    }

    return true;
}

void RecordingEngine::takeHandedLog()
{
    if (auto* handed = pendingLog.exchange (nullptr))
        logContent.reset (handed);
}

void RecordingEngine::syncVolume()
{
    if (syncFd >= 0 && ::syncfs (syncFd) != 0 && ! writeFailedFlag.load())
    {
        writeFailureText = juce::String (std::strerror (errno));
        writeFailedFlag = true;
    }
}

// Disk thread: whether each open file of the take is still there, one fstat
// of its descriptor each (and of the take's folder). A file that was removed
// ends the take: what would be written to it goes nowhere. It is closed at
// once, so that its room goes back to the disk, and the others go on to the
// end of what the FIFO holds. True when it found one removed now.
bool RecordingEngine::findRemovedFiles()
{
    bool removedNow = false;

    for (size_t k = 0; k < streams.size() && k < removedSlots.size(); ++k)
    {
        if (streams[k] != nullptr && ! removedSlots[k] && streams[k]->wasRemoved())
        {
            removedSlots[k] = true;
            removedNow = true;
            writers[k].reset();
            streams[k] = nullptr;
        }
    }

    if (removedNow && failureState.load() == Failure::none)
    {
        // Published with the failure, and never changed after it.
        for (size_t k = 0; k < removedSlots.size(); ++k)
            if (removedSlots[k])
                removedFiles.add (partFile (files[k], parts.load()).getFullPathName());

        struct stat st {};
        folderRemoved = syncFd >= 0 && ::fstat (syncFd, &st) == 0 && st.st_nlink == 0;
        fail (Failure::filesRemoved);
    }

    return removedNow;
}

// Disk thread, once the files are closed and their headers declare what
// reached the disk: every file is cut to the frames of the shortest. A full
// disk cuts one file's last write short while another's went through (each
// file writes through a buffer of its own), and the files of a take must stay
// in step, with one length in the log. A take that ends at a given sample
// (endAt()) is cut there.
void RecordingEngine::cutToShortest()
{
    const int numParts = parts.load();
    std::vector<std::vector<juce::int64>> lengths (files.size());
    auto shortest = std::numeric_limits<juce::int64>::max();

    for (size_t k = 0; k < files.size() && k < slotInput.size(); ++k)
    {
        // A file that is not there (removed) holds no frame that could stay in step.
        if (slotInput[k] < 0 || removedSlots[k] || ! files[k].existsAsFile())
            continue;

        juce::int64 total = 0;

        for (int p = 1; p <= numParts; ++p)
        {
            const auto part = partFile (files[k], p);
            const auto frames = part.existsAsFile() ? wavrepair::framesDeclared (part) : (juce::int64) -1;

            if (frames < 0)
                break;

            lengths[k].push_back (frames);
            total += frames;
        }

        shortest = juce::jmin (shortest, total);
    }

    // A take that ends at a given sample ends there in every file.
    if (const auto end = endSamples.load(); end >= 0)
        shortest = juce::jmin (shortest, end);

    for (size_t k = 0; k < lengths.size(); ++k)
    {
        auto left = shortest;

        for (size_t p = 0; p < lengths[k].size(); ++p)
        {
            if (lengths[k][p] > left)
                wavrepair::cutToFrames (partFile (files[k], (int) p + 1), left);

            left -= juce::jmin (left, lengths[k][p]);
        }
    }
}

void RecordingEngine::closeFiles()
{
    syncFiles();
    findRemovedFiles();   // while the descriptors can still tell

    // The device's rate over the take, as the last log handed over says it,
    // goes into the iXML of the files (the last part's) as they close.
    takeHandedLog();

    for (auto& w : writers)
    {
        if (w != nullptr && logContent != nullptr && logContent->measuredRate.isNotEmpty())
            w->setMeasuredRate (logContent->measuredRate);

        w.reset(); // completes the header and closes the file
    }

    syncVolume();   // the last headers too

    if (syncFd >= 0)
        ::close (syncFd);

    syncFd = -1;

    if (writeFailedFlag.load())
        failWrite();

    // After a failed write a header can claim more than reached the disk;
    // then the files are brought to one length. A removed file's name is
    // left alone: what may be there now is not the take's.
    for (int p = 1; p <= parts.load(); ++p)
        for (size_t k = 0; k < files.size(); ++k)
            if (const auto part = partFile (files[k], p); ! removedSlots[k] && part.existsAsFile())
                wavrepair::trimToFileLength (part);

    cutToShortest();

    // The markers pressed during the take, as the last log handed over has
    // them, follow the audio of every file.
    takeHandedLog();

    // On a volume with a file size limit, each part gets the markers that
    // fall into it, from its own first sample.
    if (logContent != nullptr && ! logContent->markers.empty())
    {
        const auto takeEnd = endSamples.load();
        const auto all = logContent->cuePoints (takeEnd >= 0 ? takeEnd : -1);

        for (int p = 1; p <= parts.load() && (size_t) p <= partStarts.size(); ++p)
        {
            const auto start = partStarts[(size_t) p - 1];
            const auto end = (size_t) p < partStarts.size() ? partStarts[(size_t) p] : std::numeric_limits<juce::int64>::max();
            std::vector<bwf::Marker> inPart;

            for (auto& m : all)
                if (m.position >= start && m.position < end)
                    inPart.push_back ({ m.position - start, m.label });

            for (size_t k = 0; k < files.size() && k < slotInput.size(); ++k)
                if (const auto file = partFile (files[k], p); slotInput[k] >= 0 && ! removedSlots[k] && ! inPart.empty() && file.existsAsFile())
                    bwf::appendMarkers (file, inPart);
        }
    }

    std::fill (streams.begin(), streams.end(), nullptr);
}

// The log as the files are now: their length, overs and dropouts, and the
// ending (a failure's own, else the one handed over). The last one, once the
// files are closed, takes each file's length from its header.
void RecordingEngine::writeLog (bool last)
{
    takeHandedLog();

    if (logContent == nullptr || logOutput == nullptr || ! logOutput->isOpen())
        return;

    auto log = *logContent;
    log.samples = framesWritten;
    log.preRecorded = preRecordedFrames.load();

    for (size_t k = 0; k < log.files.size() && k < slotInput.size(); ++k)
    {
        log.files[k].opened = slotInput[k] >= 0;
        log.files[k].removed = removedSlots[k];
        log.files[k].overs = getOvers (k);
        log.files[k].parts = parts.load();
    }

    loggedDropouts = getDropoutCount();
    const int listed = juce::jmin (loggedDropouts, maxListedDropouts);
    std::vector<TakeLog::DropoutDetail> places;
    places.reserve ((size_t) listed);

    for (int i = 0; i < listed; ++i)
        places.push_back (getDropout (i));

    log.setDropouts (std::move (places), loggedDropouts - listed);

    log.gaps.assign (writtenGaps.begin(), writtenGaps.begin() + (std::ptrdiff_t) juce::jmin (writtenGaps.size(), (size_t) TakeLog::maxListedGaps));
    log.gapCount = (int) writtenGaps.size();
    log.gapSamples = 0;

    for (auto& g : writtenGaps)
        log.gapSamples += g.length;

    log.highestBufferFill = juce::roundToInt (getHighestBufferFill() * 100.0f);

    // A failure's own words, unless the ending handed over already begins
    // with them (and says what follows).
    if (failure() != Failure::none && ! log.ending.startsWith (getFailureEnding()))
        log.ending = getFailureEnding();

    if (! last)
    {
        log.closing = log.ending.isNotEmpty();
        logOutput->write (log.toText(), true);
        return;
    }

    std::vector<std::pair<juce::File, juce::int64>> lengths;
    juce::WavAudioFormat wav;

    for (size_t k = 0; k < files.size() && k < slotInput.size(); ++k)
    {
        if (slotInput[k] < 0 || removedSlots[k])
            continue;

        // A file that went on in parts holds them all.
        juce::int64 length = 0;

        for (int p = 1; p <= parts.load() && length >= 0; ++p)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (partFile (files[k], p)), true));
            length = reader != nullptr ? length + reader->lengthInSamples : (juce::int64) -1;
        }

        lengths.emplace_back (files[k], length);
    }

    log.setLengths (lengths);
    log.closing = false;

    if (log.ending.isEmpty())
        log.ending = "the recording was stopped";

    logOutput->finish (log.toText(), true);
}
