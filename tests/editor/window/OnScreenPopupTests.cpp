// A click that closes a popup (the settings menu, a combo box's list, the effects panel) only
// closes it, wherever it lands: on the board it draws nothing, on a control it does nothing. The
// click after it works as usual.

#include "OnScreenWindow.h"

#include "../controls/ToolTrayProbe.h"

#include <functional>
#include <ostream>

namespace
{
using zintar_tests::loopUntil;
using zintar_tests::OnScreenEditor;
namespace screen = zintar_tests::screen;

// What opens a popup: the control clicked.
struct Popup
{
    const char* name;
    std::function<juce::Component&(EditorProbe)> opener;
};

const Popup kPopups[] = {
    { "settings menu", [] (EditorProbe ui) -> juce::Component& { return ui.settingsButton(); } },
    { "theme list", [] (EditorProbe ui) -> juce::Component& { return ui.themeBox(); } },
    { "preset list", [] (EditorProbe ui) -> juce::Component& { return ui.presetBox(); } },
    { "effects panel", [] (EditorProbe ui) -> juce::Component& { return ui.fxButton(); } },
};

// The drawing as it is: its strokes and cells, and whether anything changed it.
struct Drawing
{
    size_t strokes, cells;
    int revision;
    bool operator== (const Drawing& o) const
    {
        return strokes == o.strokes && cells == o.cells && revision == o.revision;
    }
    friend std::ostream& operator<< (std::ostream& out, const Drawing& d)
    {
        return out << d.strokes << " strokes, " << d.cells << " cells, revision " << d.revision;
    }
};

Drawing drawingOf (ZintarProcessor& proc)
{
    return { proc.document.composition.strokes.size(), proc.document.grid.cells.size(), proc.document.revision };
}

bool popupOpen (ZintarEditor& editor) { return editor.isCurrentlyBlockedByAnotherModalComponent(); }

// Opens each popup and closes it with a click on `target`; the click changes nothing.
void closeEachPopupOn (OnScreenEditor& t, const std::function<juce::Point<int>()>& target,
                       const std::function<void()>& expectUnchanged)
{
    for (const auto& popup : kPopups)
    {
        SCOPED_TRACE (popup.name);
        t.click (popup.opener (t.ui()));
        ASSERT_TRUE (loopUntil ([&] { return popupOpen (*t.editor); }));
        t.settle (300); // a popup opened a moment ago ignores clicks for a little while
        const auto before = drawingOf (t.harness->proc);
        screen::click (target());
        ASSERT_TRUE (loopUntil ([&] { return ! popupOpen (*t.editor); }));
        t.settle();
        EXPECT_EQ (drawingOf (t.harness->proc), before);
        expectUnchanged();
    }
}

juce::Point<int> boardPoint (OnScreenEditor& t, float x, float y)
{
    auto& board = t.ui().board();
    return OnScreenEditor::on (board, { (int) ((float) board.getWidth() * x), (int) ((float) board.getHeight() * y) });
}

using OnScreenPopups = zintar_tests::OnScreenWindow;
using OnScreenPopupsInHost = zintar_tests::OnScreenInHost;

TEST_F (OnScreenPopups, AClickOnTheBoardThatClosesAPopupDrawsNothing)
{
    closeEachPopupOn (
        *this, [&] { return boardPoint (*this, 0.3f, 0.4f); }, [] {});

    // The next click draws.
    const auto before = drawingOf (harness->proc);
    screen::click (boardPoint (*this, 0.3f, 0.4f));
    EXPECT_TRUE (loopUntil ([&] { return harness->proc.document.composition.strokes.size() == before.strokes + 1; }));

    // Nor does it paint a cell on the grid, or erase with the eraser.
    screen::key ("g");
    ASSERT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
    closeEachPopupOn (
        *this, [&] { return boardPoint (*this, 0.6f, 0.6f); }, [] {});
    screen::key ("d");
    screen::key ("e");
    ASSERT_TRUE (loopUntil ([&] { return harness->proc.windowSettings.editTool == EditTool::eraser; }));
    closeEachPopupOn (
        *this, [&] { return boardPoint (*this, 0.3f, 0.4f); }, [] {});
    EXPECT_EQ (harness->proc.document.composition.strokes.size(), before.strokes + 1);
}

TEST_F (OnScreenPopups, AClickOnAControlThatClosesAPopupDoesNothing)
{
    auto& tray = ui().tray();
    const auto redPen = on (tray, { (int) tray.slotCentre (1), (int) ToolTrayProbe::shelfY (tray) - 12 });
    closeEachPopupOn (
        *this, [&] { return redPen; }, [&] { EXPECT_EQ (harness->proc.windowSettings.penColour.load(), 0); });
    closeEachPopupOn (
        *this, [&] { return centreOf (ui().gridButton()); }, [&] { EXPECT_EQ (choice ("canvas"), 0); });

    // The next click on a control works.
    screen::click (centreOf (ui().gridButton()));
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
}

TEST_F (OnScreenPopupsInHost, AClickOnTheBoardThatClosesAPopupDrawsNothing)
{
    closeEachPopupOn (
        *this, [&] { return boardPoint (*this, 0.3f, 0.4f); }, [] {});
    const auto before = drawingOf (harness->proc);
    screen::click (boardPoint (*this, 0.3f, 0.4f));
    EXPECT_TRUE (loopUntil ([&] { return harness->proc.document.composition.strokes.size() == before.strokes + 1; }));
}
} // namespace
