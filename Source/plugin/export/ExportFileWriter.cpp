#include "plugin/export/ExportFileWriter.h"

namespace qz
{
namespace
{
RenderResult failure (const juce::File& target, const juce::String& why)
{
    return { {}, "Could not write " + target.getFullPathName() + ": " + why };
}
} // namespace

RenderResult writeExportFile (const juce::File& target, const juce::String& whyNoTarget, int bufferSize,
                              const ExportStreamWriter& write)
{
    if (target == juce::File())
        return { {},
                 "Could not write the export: "
                     + (whyNoTarget.isNotEmpty() ? whyNoTarget : juce::String ("no file name was given")) };
    // Replacing the target deletes what is there; a folder of that name is not ours to remove.
    if (target.isDirectory())
        return failure (target, "a folder has that name");

    // Hidden, so that a half-written file is neither offered in a file browser nor counted when the
    // export folder is pruned; the destructor deletes it if it never replaces the target.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const juce::File tempFile = temp.getFile();

    auto stream = std::make_unique<juce::FileOutputStream> (tempFile, bufferSize);
    if (stream->failedToOpen())
        return failure (target, stream->getStatus().getErrorMessage());

    const juce::int64 expectedSize = write (std::move (stream));
    if (expectedSize < 0)
        return failure (target, "the data could not be written");
    // The closing flush happens inside destructors, which report nothing: check what reached the disk.
    if (tempFile.getSize() != expectedSize)
        return failure (target, "the file is incomplete");
    if (! temp.overwriteTargetFileWithTemporary())
        return failure (target, "the finished file could not be moved into place");
    return { target, {} };
}

} // namespace qz
