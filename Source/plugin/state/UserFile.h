#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Files that a user can put where the instrument reads them: preset files and saved states loaded
// from the Standalone's menu. Such a path may name anything: a named pipe (opening it waits for a
// writer, for good), a device (/dev/zero never ends), a link to either. Only regular files are read,
// after checking the type and size on the opened file itself, and the file is opened without
// waiting, so anything else is refused at once.
namespace qz
{
enum class UserFileRefusal
{
    none,
    missing,      // nothing at the path
    notPlainFile, // a folder, pipe, device or socket (links are followed)
    tooLarge,     // larger than the caller's limit
    unreadable    // exists but could not be opened or read
};

struct UserFileRead
{
    juce::MemoryBlock bytes;
    UserFileRefusal refusal = UserFileRefusal::none;

    bool ok() const noexcept { return refusal == UserFileRefusal::none; }
};

// Whether the path names a regular file (following links), without opening it.
bool isPlainUserFile (const juce::File& file);

// Reads the whole file when it is a regular file of at most `limit` bytes.
UserFileRead readUserFile (const juce::File& file, size_t limit);

// What a refusal means, as the end of a sentence that begins with the file's description, e.g.
// "The preset "Song" " + describe (refusal) gives "... is not a plain file."
juce::String describe (UserFileRefusal refusal);
} // namespace qz
