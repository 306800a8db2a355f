#include "plugin/export/ExportFolder.h"

#if ! JUCE_WINDOWS
    #include <cerrno>
    #include <dirent.h>
    #include <fcntl.h>
    #include <pwd.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qz
{
namespace
{
constexpr const char* kFolderName = "PelivornZintar";
constexpr juce::int64 kOneHourMs = 3600000;
constexpr int kKeepRecent = 24; // of 25 or more, only older files beyond the newest 24 go
constexpr int kKeepAlways = 96; // of 97 or more, everything beyond the newest 96 goes

struct Export
{
    juce::String name;
    juce::int64 modifiedMs;
};

juce::String exportName (const juce::String& timeOfDay, int number, const juce::String& extension)
{
    return "Zintar " + timeOfDay + (number > 1 ? " " + juce::String (number) : juce::String()) + extension;
}

// Counts are taken once, before anything is deleted; both steps walk the same sorted list. The
// names begin with the time of day, so the file-name order (ignoring case) is oldest first within
// a day, and numbered names of one second come before the unnumbered one.
template <typename Remove> void prune (std::vector<Export>& exports, juce::int64 nowMs, Remove&& remove)
{
    const auto count = static_cast<int> (exports.size());
    std::sort (exports.begin(), exports.end(),
               [] (const Export& a, const Export& b) { return a.name.compareIgnoreCase (b.name) < 0; });
    if (count > kKeepRecent)
        for (int i = 0; i < count - kKeepRecent; ++i)
            if (exports[static_cast<size_t> (i)].modifiedMs < nowMs - kOneHourMs)
                remove (exports[static_cast<size_t> (i)].name);
    if (count > kKeepAlways)
        for (int i = 0; i < count - kKeepAlways; ++i)
            remove (exports[static_cast<size_t> (i)].name);
}

#if ! JUCE_WINDOWS
juce::String absolutePathFromEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    return (value != nullptr && value[0] == '/') ? juce::String::fromUTF8 (value) : juce::String();
}

juce::String homeFromPasswordFile()
{
    std::vector<char> buffer (16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r (::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    return juce::String::fromUTF8 (found->pw_dir);
}

juce::String octal (mode_t mode)
{
    char text[8] {};
    std::snprintf (text, sizeof (text), "%04o", static_cast<unsigned> (mode & 07777));
    return text;
}

// What keeps the owner out of a folder whose owner bits are not all set, for the export's message.
juce::String ownerLockedOut (const juce::String& path, mode_t mode)
{
    return "the export folder " + path + ((mode & S_IWUSR) == 0 ? " is not writable" : " is not readable")
           + " (permissions " + octal (mode) + "); it was left as it is";
}

// Opens the export folder, creating it owner-only when missing. Refuses a link in its place, a
// folder that belongs to someone else and one its owner may not write to (permissions the user took
// away are never given back); a folder of ours that others may use is narrowed to 0700.
int openPrivateFolder (const juce::File& folder, juce::String& problem)
{
    const auto path = folder.getFullPathName();
    const auto parent = folder.getParentDirectory().getFullPathName();
    const auto name = folder.getFileName();
    ::mkdir (parent.toRawUTF8(), 0700); // a fresh account may have no cache folder yet
    const int parentFd = ::open (parent.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
    {
        problem = "the folder " + parent + " could not be opened (" + juce::String (std::strerror (errno)) + ")";
        return -1;
    }
    const bool made = ::mkdirat (parentFd, name.toRawUTF8(), 0700) == 0;
    const int madeError = errno;
    const int fd = ::openat (parentFd, name.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    ::close (parentFd);
    if (fd < 0)
    {
        struct stat st
        {};
        if (openError == ELOOP || openError == ENOTDIR)
            problem = path + " is a link or a file, not the export folder";
        else if (openError == EACCES && ::lstat (path.toRawUTF8(), &st) == 0 && S_ISDIR (st.st_mode))
            problem = ownerLockedOut (path, st.st_mode);
        else
            problem = "the export folder " + path + " could not be "
                      + (made || madeError == EEXIST ? "opened" : "created") + " ("
                      + juce::String (std::strerror (made || madeError == EEXIST ? openError : madeError)) + ")";
        return -1;
    }
    struct stat st
    {};
    if (::fstat (fd, &st) != 0 || ! S_ISDIR (st.st_mode) || st.st_uid != ::geteuid())
        problem = "the export folder " + path + " belongs to another user";
    else if ((st.st_mode & S_IRWXU) != S_IRWXU)
        problem = ownerLockedOut (path, st.st_mode);
    else if ((st.st_mode & 07777) != 0700 && ::fchmod (fd, 0700) != 0)
        problem = "the export folder " + path + " could not be made private to its owner";
    if (problem.isNotEmpty())
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// The regular files (never links) in the folder whose names the scheme makes for `extension`.
std::vector<Export> listExports (int folderFd, const juce::String& extension)
{
    std::vector<Export> exports;
    const int listFd = ::openat (folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return exports;
    DIR* dir = ::fdopendir (listFd);
    if (dir == nullptr)
    {
        ::close (listFd);
        return exports;
    }
    while (const dirent* e = ::readdir (dir))
    {
        if (std::strncmp (e->d_name, "Zintar ", 7) != 0
            || ! juce::CharPointer_UTF8::isValidString (e->d_name, static_cast<int> (std::strlen (e->d_name))))
            continue;
        const auto name = juce::String::fromUTF8 (e->d_name);
        struct stat st
        {};
        if (! isExportFileName (name, extension) || ::fstatat (folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0
            || ! S_ISREG (st.st_mode))
            continue;
        exports.push_back (
            { name, static_cast<juce::int64> (st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 });
    }
    ::closedir (dir);
    return exports;
}

// Anything but a folder takes the name, a link included: the caller must never write through one.
bool nameTaken (int folderFd, const juce::String& name)
{
    struct stat st
    {};
    return ::fstatat (folderFd, name.toRawUTF8(), &st, AT_SYMLINK_NOFOLLOW) == 0 && ! S_ISDIR (st.st_mode);
}
#endif
} // namespace

bool isExportFileName (const juce::String& fileName, const juce::String& extension)
{
    if (extension.isEmpty() || ! fileName.startsWith ("Zintar ") || ! fileName.endsWith (extension))
        return false;
    const auto rest = fileName.substring (7, fileName.length() - extension.length());
    if (rest.length() < 8)
        return false;
    for (int i = 0; i < 8; ++i)
    {
        const bool separator = i == 2 || i == 5;
        const auto c = rest[i];
        if (separator ? c != '-' : (c < '0' || c > '9'))
            return false;
    }
    if (rest.length() == 8)
        return true;
    const auto number = rest.substring (9);
    return rest[8] == ' ' && number.isNotEmpty() && number.containsOnly ("0123456789") && number[0] != '0'
           && (number.length() > 1 || number[0] >= '2');
}

juce::File exportFolderLocation()
{
#if JUCE_LINUX || JUCE_BSD
    auto base = absolutePathFromEnvironment ("XDG_CACHE_HOME");
    if (base.isEmpty())
    {
        auto home = absolutePathFromEnvironment ("HOME");
        if (home.isEmpty())
            home = homeFromPasswordFile();
        if (home.isNotEmpty())
            base = home + "/.cache";
    }
    if (base.isEmpty())
        base = absolutePathFromEnvironment ("XDG_RUNTIME_DIR");
    return base.isEmpty() ? juce::File() : juce::File (base).getChildFile (kFolderName);
#else
    // Elsewhere the temporary folder is the user's own.
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (kFolderName);
#endif
}

juce::File nameExportFile (const juce::File& folder, const juce::String& extension, juce::Time now,
                           juce::String* problem)
{
    juce::String why;
    const auto refuse = [&why, problem] {
        if (problem != nullptr)
            *problem = why;
        return juce::File();
    };
    if (folder == juce::File())
    {
        why = "there is no folder for exports (none of $XDG_CACHE_HOME, a home folder or $XDG_RUNTIME_DIR is set)";
        return refuse();
    }
    const auto timeOfDay = now.formatted ("%H-%M-%S");
    juce::String name;

#if ! JUCE_WINDOWS
    const int folderFd = openPrivateFolder (folder, why);
    if (folderFd < 0)
        return refuse();
    auto exports = listExports (folderFd, extension);
    prune (exports, now.toMilliseconds(),
           [folderFd] (const juce::String& n) { ::unlinkat (folderFd, n.toRawUTF8(), 0); });
    for (int number = 1;; ++number)
    {
        name = exportName (timeOfDay, number, extension);
        if (! nameTaken (folderFd, name))
            break;
    }
    ::close (folderFd);
#else
    if (! folder.createDirectory())
    {
        why = "the export folder " + folder.getFullPathName() + " could not be created";
        return refuse();
    }
    std::vector<Export> exports;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*" + extension))
        if (isExportFileName (f.getFileName(), extension))
            exports.push_back ({ f.getFileName(), f.getLastModificationTime().toMilliseconds() });
    prune (exports, now.toMilliseconds(), [&folder] (const juce::String& n) { folder.getChildFile (n).deleteFile(); });
    for (int number = 1;; ++number)
    {
        name = exportName (timeOfDay, number, extension);
        if (! folder.getChildFile (name).existsAsFile())
            break;
    }
#endif
    return folder.getChildFile (name);
}
} // namespace qz
