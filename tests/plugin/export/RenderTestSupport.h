#pragma once

#include "plugin/export/ExportFileWriter.h"
#include "plugin/PluginProcessor.h"
#include "../ProcessorProbe.h"

#include <gtest/gtest.h>

#include <string>

// A processor as a host leaves it after announcing its rate and block size, a private folder for the
// exports (so tests neither fill nor prune the shared export folder), and drawing helpers.
class RenderTest : public ::testing::Test
{
protected:
    ZintarProcessor proc;
    juce::File folder;

    void SetUp() override
    {
        folder = juce::File::createTempFile ("zintar-render-test");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        announce (48000.0, 512);
    }

    void TearDown() override { folder.deleteRecursively(); }

    void announce (double sampleRate, int blockSize) { proc.setRateAndBufferSizeDetails (sampleRate, blockSize); }

    void setParam (const char* id, float plainValue)
    {
        auto* p = proc.parameters.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    qz::ExportNamer namer (const juce::String& name = "export")
    {
        return [this, name] (const juce::String& ext) { return folder.getChildFile (name + ext); };
    }

    // Files in the export folder, hidden ones included (a left-over temporary file would be hidden).
    int filesInFolder() const { return folder.getNumberOfChildFiles (juce::File::findFiles, "*"); }

    void addCell (int column, int row, int colour = 0, int penKind = 0)
    {
        proc.document.grid.paint (column, row, colour, penKind);
    }

    // A horizontal line from x0 to x1 at height y, points 0.01 apart.
    void addLine (float x0, float x1, float y, int colour = 0, int penKind = 0, bool muted = false)
    {
        qz::Stroke s;
        s.colour = colour;
        s.tool = penKind;
        s.width = 0.012f;
        for (float x = x0; x <= x1 + 1e-6f; x += 0.01f)
            s.points.push_back ({ x, y, 0.0f });
        proc.document.composition.addStroke (s);
        if (muted)
        {
            // Only a key that is drawing keeps a stroke muted.
            ZintarProcessorProbe::midiPens (proc).push_back ({ 60, proc.document.composition.strokes.back().uid, x1 });
            proc.document.composition.strokes.back().muted = true;
        }
    }

    // A short horizontal dash of two points (a line of one or two columns).
    void addDot (float x, float y, int colour = 0, int penKind = 0)
    {
        qz::Stroke s;
        s.colour = colour;
        s.tool = penKind;
        s.points.push_back ({ x, y, 0.0f });
        proc.document.composition.addStroke (s);
    }
};

// The Python that can import `module` (Debian's, whose packages a user-level Python may not see), or
// an empty string when no Python on this machine can.
inline std::string pythonWith (const std::string& module)
{
    for (const char* candidate : { "/usr/bin/python3", "python3" })
    {
        juce::ChildProcess p;
        if (p.start (juce::StringArray { candidate, "-c", juce::String ("import " + module) })
            && p.waitForProcessToFinish (20000) && p.getExitCode() == 0)
            return candidate;
    }
    return {};
}

// Runs one of the checkers in tests/tools; returns its exit code and appends its report to `output`.
inline int runChecker (const std::string& python, const char* script, const juce::StringArray& args,
                       juce::String& output)
{
    juce::StringArray command {
        python.c_str(),
        juce::File (ZINTAR_SOURCE_DIR).getChildFile ("tests/tools").getChildFile (script).getFullPathName()
    };
    command.addArray (args);
    juce::ChildProcess p;
    if (! p.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    output += p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return (int) p.getExitCode();
}
