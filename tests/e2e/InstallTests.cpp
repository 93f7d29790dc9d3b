// `cmake --install` into a prefix of the test's own, the installed program
// started the way the menu entry starts it, and the install undone again;
// the user service it installs, as systemd sees it.

#include "RecorderFixture.h"

#include "TestHome.h"
#include "TestPaths.h"

#include <iostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace
{
    // Reads "Key=Value" lines of the [Desktop Entry] group.
    juce::StringPairArray desktopEntry (const juce::File& file)
    {
        juce::StringPairArray keys;
        bool inGroup = false;

        for (auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
        {
            if (line.startsWith ("["))
                inGroup = line.trim() == "[Desktop Entry]";
            else if (inGroup && line.contains ("="))
                keys.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        }

        return keys;
    }

    // The ExecStart= line of a unit, without its key; empty when none.
    juce::String execStart (const juce::File& unit)
    {
        for (auto& line : juce::StringArray::fromLines (unit.loadFileAsString()))
            if (line.startsWith ("ExecStart="))
                return line.fromFirstOccurrenceOf ("=", false, false);

        return {};
    }

    // The text of a gzipped file.
    juce::String gunzipped (const juce::File& file)
    {
        juce::GZIPDecompressorInputStream in (new juce::FileInputStream (file), true, juce::GZIPDecompressorInputStream::gzipFormat);
        return in.readEntireStreamAsString();
    }
}

TEST_F (RecorderTest, InstallPutsAWorkingMenuEntryInPlaceAndCanBeUndone)
{
    const auto prefix = juce::File (testhome::home()).getChildFile ("install-prefix");
    // Installing only our component keeps build/install_manifest.txt (of a real
    // install by the person running the tests) as it is.
    const auto manifest = buildFolder().getChildFile ("install_manifest_recorder.txt");
    manifest.deleteFile();

    const juce::StringArray install { cmakeCommand(), "--install", buildFolder().getFullPathName(),
                                      "--component", "recorder", "--prefix", prefix.getFullPathName() };
    const auto installed = runCommand (install, 60000);
    ASSERT_TRUE (installed.finished && installed.exitCode == 0) << describe (install) << "\n" << installed.output;

    // Exactly these files, all listed in the manifest.
    const std::set<juce::String> expected {
        "bin/veltra-recorder",
        "share/applications/veltra-recorder.desktop",
        "share/icons/hicolor/256x256/apps/veltra-recorder.png",
        "share/doc/veltra-recorder/LICENSE",
        "share/doc/veltra-recorder/Vera-LICENSE.txt",
        "share/man/man1/veltra-recorder.1.gz",
        "share/systemd/user/veltra-recorder.service",
    };

    std::set<juce::String> listed, onDisk;

    for (auto& line : juce::StringArray::fromLines (manifest.loadFileAsString()))
        if (line.isNotEmpty())
            listed.insert (juce::File (line).getRelativePathFrom (prefix));

    for (auto& f : prefix.findChildFiles (juce::File::findFiles, true))
        onDisk.insert (f.getRelativePathFrom (prefix));

    EXPECT_EQ (listed, expected);
    EXPECT_EQ (onDisk, expected);

    const auto program = prefix.getChildFile ("bin/veltra-recorder");
    EXPECT_TRUE (program.hasIdenticalContentTo (appExecutable()));
    EXPECT_EQ (access (program.getFullPathName().toRawUTF8(), X_OK), 0) << "the program is not executable";
    EXPECT_TRUE (prefix.getChildFile ("share/doc/veltra-recorder/LICENSE").loadFileAsString()
                     .contains ("GNU GENERAL PUBLIC LICENSE\n                       Version 3"));

    // The menu entry: valid, and naming the program and icon that were installed.
    const auto desktopFile = prefix.getChildFile ("share/applications/veltra-recorder.desktop");
    const auto validation = runCommand ({ "desktop-file-validate", desktopFile.getFullPathName() });
    ASSERT_TRUE (validation.finished) << "desktop-file-validate did not finish";
    EXPECT_EQ (validation.exitCode, 0) << "desktop-file-validate (package desktop-file-utils): " << validation.output;
    EXPECT_TRUE (validation.output.trim().isEmpty()) << validation.output;

    const auto entry = desktopEntry (desktopFile);
    EXPECT_EQ (entry["Type"], "Application");
    EXPECT_EQ (entry["Name"], "Veltra Recorder");
    EXPECT_EQ (entry["Exec"], "veltra-recorder");
    EXPECT_EQ (entry["Icon"], "veltra-recorder");
    EXPECT_EQ (entry["Categories"], "AudioVideo;Audio;Recorder;");
    EXPECT_EQ (entry["Terminal"], "false");

    // The icon: our icon art centred on a transparent 256 x 256 square.
    const auto iconFile = prefix.getChildFile ("share/icons/hicolor/256x256/apps/veltra-recorder.png");
    const auto icon = juce::ImageFileFormat::loadFrom (iconFile);
    const auto art = juce::ImageFileFormat::loadFrom (juce::File (testpaths::sourceFolder).getChildFile ("resources/ico_new.png"));
    ASSERT_TRUE (icon.isValid() && art.isValid());
    EXPECT_EQ (icon.getWidth(), 256);
    EXPECT_EQ (icon.getHeight(), 256);
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (icon.getPixelAt (255, 255).getAlpha(), 0);

    int differences = 0;
    for (int y = 0; y < art.getHeight(); ++y)
        for (int x = 0; x < art.getWidth(); ++x)
            if (icon.getPixelAt (x + 3, y + 3) != art.getPixelAt (x, y))
                ++differences;
    EXPECT_EQ (differences, 0) << "the icon is not our icon art";

    // Started as the menu does (by its Exec name on PATH), the installed copy
    // shows its window and ends with the close button.
    {
        AppHome home;
        const auto resolved = runCommand ({ "sh", "-c", "PATH=" + prefix.getChildFile ("bin").getFullPathName().quoted ('\'')
                                                          + ":/usr/bin:/bin command -v " + entry["Exec"] });
        ASSERT_EQ (resolved.exitCode, 0) << entry["Exec"] << " is not found on PATH";
        ASSERT_EQ (juce::File (resolved.output.trim()), program);

        App app (home, resultsFolder().getChildFile (currentTestName() + "-installed.log"), program);
        const auto window = waitForWindow (mainWindowRegex, app.pid(), 20000);
        ASSERT_NE (window, 0u) << "the installed program shows no window";
        screenshot (window, currentTestName() + "-installed");

        const auto g = windowGeometry (window);
        ASSERT_TRUE (g.has_value());
        const int border = (g->width - view::width) / 2;
        const int titleBar = g->height - view::height - 2 * border;
        ASSERT_TRUE (click (window, g->width - border - 17, border + titleBar / 2));

        const auto exitCode = app.waitForExit (20000);
        ASSERT_TRUE (exitCode.has_value()) << "the installed program did not end with the close button";
        EXPECT_EQ (*exitCode, 0);
    }

    // Undo, as the README says: remove every file the manifest lists.
    const juce::StringArray undo { "sh", "-c", "xargs rm < " + manifest.getFullPathName().quoted ('\'') };
    const auto undone = runCommand (undo);
    EXPECT_EQ (undone.exitCode, 0) << undone.output;
    EXPECT_TRUE (prefix.findChildFiles (juce::File::findFiles, true).isEmpty()) << "files are left after the undo";

    manifest.deleteFile();
}

// The user service after `cmake --install` into a prefix standing for
// ~/.local and one standing for /usr/local: it starts the program that
// install put there, by its full path (a user's systemd looks for a bare
// name only in /usr/local/bin and /usr/bin, never in ~/.local/bin), and
// `systemd-analyze --user verify` accepts it, its manual page included. A
// unit naming the program without its folder, as the unit once did, fails
// that check. Staged with DESTDIR, as a package is made, the unit names the
// program where it will be, not where it is staged.
TEST_F (RecorderTest, TheInstalledUserServiceStartsTheInstalledProgramAndSystemdAcceptsIt)
{
    const auto root = juce::File (testhome::home()).getChildFile ("service-installs").getNonexistentSibling();
    const auto manifest = buildFolder().getChildFile ("install_manifest_recorder.txt");
    const auto unitPath = "share/systemd/user/veltra-recorder.service";
    const auto options = " --headless $VELTRA_RECORDER_OPTIONS";

    // systemd-analyze runs here with no systemd running: it needs a runtime
    // folder, and finds the manual page through MANPATH.
    const auto runtime = root.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory().wasOk());
    ASSERT_EQ (chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);

    const auto verify = [&] (const juce::File& unit, const juce::File& manFolder)
    {
        return runCommand ({ "env", "XDG_RUNTIME_DIR=" + runtime.getFullPathName(), "MANPATH=" + manFolder.getFullPathName(),
                             "systemd-analyze", "--user", "verify", unit.getFullPathName() }, 60000);
    };

    const auto install = [&] (const juce::StringArray& environment, const juce::String& prefix)
    {
        juce::StringArray command { "env" };
        command.addArray (environment);
        command.addArray ({ cmakeCommand(), "--install", buildFolder().getFullPathName(), "--component", "recorder",
                            "--prefix", prefix });
        const auto installed = runCommand (command, 60000);
        EXPECT_TRUE (installed.finished && installed.exitCode == 0) << describe (command) << "\n" << installed.output;
        return installed.finished && installed.exitCode == 0;
    };

    for (auto* standsFor : { "home/.local", "usr/local" })
    {
        SCOPED_TRACE (standsFor);
        const auto prefix = root.getChildFile (standsFor);
        ASSERT_TRUE (install ({}, prefix.getFullPathName()));

        const auto unit = prefix.getChildFile (unitPath);
        const auto program = prefix.getChildFile ("bin/veltra-recorder");
        ASSERT_TRUE (unit.existsAsFile());
        EXPECT_EQ (execStart (unit), program.getFullPathName() + options);
        EXPECT_EQ (access (program.getFullPathName().toRawUTF8(), X_OK), 0);

        // The page the unit's Documentation= names.
        const auto manPage = prefix.getChildFile ("share/man/man1/veltra-recorder.1.gz");
        ASSERT_TRUE (manPage.existsAsFile()) << "no manual page installed";
        EXPECT_TRUE (gunzipped (manPage).startsWith (".TH VELTRA-RECORDER 1 ")) << gunzipped (manPage).substring (0, 200);

        const auto verified = verify (unit, prefix.getChildFile ("share/man"));
        ASSERT_TRUE (verified.finished) << "systemd-analyze did not finish";
        EXPECT_EQ (verified.exitCode, 0) << verified.output;
        EXPECT_TRUE (verified.output.trim().isEmpty()) << verified.output;

        // The same unit with the program's bare name: systemd does not find
        // it (unless a copy is installed system-wide on this machine).
        if (prefix.getFileName() == ".local")
        {
            const auto bare = root.getChildFile ("bare-name").getChildFile ("veltra-recorder.service");
            ASSERT_TRUE (bare.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (bare.replaceWithText (unit.loadFileAsString().replace ("ExecStart=" + program.getFullPathName() + " ",
                                                                                 "ExecStart=veltra-recorder ")));
            ASSERT_EQ (execStart (bare), juce::String ("veltra-recorder") + options);

            bool installedSystemWide = false;

            for (auto* folder : { "/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin" })
                installedSystemWide = installedSystemWide || juce::File (folder).getChildFile ("veltra-recorder").exists();

            if (installedSystemWide)
            {
                std::cout << "note: veltra-recorder is installed on this machine, so a bare name in ExecStart is found\n";
            }
            else
            {
                const auto failed = verify (bare, prefix.getChildFile ("share/man"));
                EXPECT_NE (failed.exitCode, 0) << failed.output;
                EXPECT_TRUE (failed.output.contains ("Command veltra-recorder is not executable")) << failed.output;
            }
        }
    }

    // Staged under DESTDIR for /usr/local, as CPack stages the package for /usr.
    const auto staging = root.getChildFile ("staging");
    ASSERT_TRUE (install ({ "DESTDIR=" + staging.getFullPathName() }, "/usr/local"));
    const auto staged = staging.getChildFile ("usr/local").getChildFile (unitPath);
    ASSERT_TRUE (staged.existsAsFile());
    EXPECT_EQ (execStart (staged), juce::String ("/usr/local/bin/veltra-recorder") + options);
    EXPECT_TRUE (staging.getChildFile ("usr/local/bin/veltra-recorder").existsAsFile());

    manifest.deleteFile();
    root.deleteRecursively();
}
