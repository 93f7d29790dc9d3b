#pragma once

#include <string>

// Files for secrets (the page's, the group's key): readable by their user
// only, and replaced whole.
namespace privatefile
{
    // Up to maxBytes of the file; empty when it cannot be read.
    std::string read (const std::string& path, size_t maxBytes);

    // Writes the text to that file at once (mode 0600, its folders made
    // private to the user, synced, replacing the old file whole). Returns an
    // empty string, or why it failed.
    std::string write (const std::string& path, const std::string& text);
}
