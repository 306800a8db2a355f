/*
 * Reads a user-chosen file into memory up to a byte limit, refusing anything that is not a regular
 * file and reporting why with a UserFileRefusal. On POSIX systems readUserFile checks the path
 * with stat, opens it without blocking, checks the open descriptor again with fstat and reads
 * through readOpened; elsewhere it uses juce::File checks and a FileInputStream. describe turns a
 * refusal into the end of a sentence about the file.
 */
#include "plugin/state/UserFile.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    #define ZINTAR_POSIX_FILES 1
    #include <cerrno>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#else
    #define ZINTAR_POSIX_FILES 0
#endif

#include <algorithm>

namespace qz
{
namespace
{
#if ZINTAR_POSIX_FILES
// Shared by the stat and fstat checks; a negative size counts as too large.
UserFileRefusal refusalOf (const struct stat& st, size_t limit)
{
    if (! S_ISREG (st.st_mode))
        return UserFileRefusal::notPlainFile;
    if (st.st_size < 0 || static_cast<unsigned long long> (st.st_size) > limit)
        return UserFileRefusal::tooLarge;
    return UserFileRefusal::none;
}

// Reads at most `limit` + 1 bytes, so that a file grown since its size was taken is caught.
UserFileRead readOpened (int fd, size_t expected, size_t limit)
{
    UserFileRead result;
    // One byte more than the stated size lets an unchanged file hit end of file without growing
    // the buffer.
    result.bytes.setSize (std::min (expected, limit) + 1, false);
    size_t total = 0;
    while (total <= limit)
    {
        // The buffer doubles when full but never beyond limit + 1 bytes.
        if (total == result.bytes.getSize())
            result.bytes.setSize (std::min (total * 2, limit + 1), false);
        const auto n = ::read (fd, static_cast<char*> (result.bytes.getData()) + total, result.bytes.getSize() - total);
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return { {}, UserFileRefusal::unreadable };
        if (n == 0)
            break;
        total += static_cast<size_t> (n);
    }
    // More than limit bytes means the file grew past the limit after its size was taken.
    if (total > limit)
        return { {}, UserFileRefusal::tooLarge };
    // Trimmed to the bytes read, so a file that shrank gives its shorter content.
    result.bytes.setSize (total, false);
    return result;
}
#endif
} // namespace

bool isPlainUserFile (const juce::File& file)
{
#if ZINTAR_POSIX_FILES
    struct stat st
    {};
    // stat follows symbolic links, so a link to a regular file counts as plain.
    return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
#else
    return file.existsAsFile();
#endif
}

UserFileRead readUserFile (const juce::File& file, size_t limit)
{
#if ZINTAR_POSIX_FILES
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return { {}, UserFileRefusal::missing };

    // Looked at before opening, so a device is never opened at all...
    struct stat st
    {};
    if (::stat (path.toRawUTF8(), &st) != 0)
        return { {}, errno == ENOENT || errno == ENOTDIR ? UserFileRefusal::missing : UserFileRefusal::unreadable };
    if (const auto refusal = refusalOf (st, limit); refusal != UserFileRefusal::none)
        return { {}, refusal };

    // ...and checked again on what was opened, in case the path changed in between. Opening without
    // waiting keeps a pipe put there meanwhile from blocking the open.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return { {}, UserFileRefusal::unreadable };
    UserFileRead result;
    if (::fstat (fd, &st) != 0)
        result.refusal = UserFileRefusal::unreadable;
    else if (const auto refusal = refusalOf (st, limit); refusal != UserFileRefusal::none)
        result.refusal = refusal;
    else
        result = readOpened (fd, static_cast<size_t> (st.st_size), limit);
    ::close (fd);
    return result;
#else
    if (! file.exists())
        return { {}, UserFileRefusal::missing };
    if (! file.existsAsFile())
        return { {}, UserFileRefusal::notPlainFile };
    if (file.getSize() > static_cast<juce::int64> (limit))
        return { {}, UserFileRefusal::tooLarge };
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return { {}, UserFileRefusal::unreadable };
    UserFileRead result;
    // Reading limit + 1 bytes catches a file that grew since getSize.
    in.readIntoMemoryBlock (result.bytes, static_cast<ssize_t> (limit + 1));
    if (result.bytes.getSize() > limit)
        return { {}, UserFileRefusal::tooLarge };
    return result;
#endif
}

// Each text completes a sentence that names the file first.
juce::String describe (UserFileRefusal refusal)
{
    switch (refusal)
    {
        case UserFileRefusal::none: return "was read.";
        case UserFileRefusal::missing: return "could not be found.";
        case UserFileRefusal::notPlainFile:
            return "is not a plain file (it is a folder, a pipe or a device), so it was not read.";
        case UserFileRefusal::tooLarge: return "is too large to be read.";
        case UserFileRefusal::unreadable: return "could not be read.";
    }
    // Reached only for a value outside the listed enumerators.
    return "could not be read.";
}
} // namespace qz
