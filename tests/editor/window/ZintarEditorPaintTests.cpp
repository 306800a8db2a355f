// The window painted headless: solid areas checked exactly, the rest against Linux-made golden
// images (text blanked out, reduced to a quarter of the size, compared with a tolerance).

#include "../GoldenImage.h"
#include "../TemporaryHome.h"

#include "EditorProbe.h"

#include "../../plugin/ProcessorHarness.h"

using zintar_tests::expectMatchesGolden;
using zintar_tests::over;

namespace
{
// What a painted window yields: the image plus the layout facts taken from the same editor before
// it is deleted, since the pixel checks run afterwards.
struct Painted
{
    juce::Image image;
    juce::Colour windowFill;
    int boardBottom;
    juce::Rectangle<int> logoLine;
    std::vector<juce::Rectangle<int>> textAreas;
};

// The window at a size and theme, painted with every child as the host would show it.
Painted paintWindow (int width, int height, int theme)
{
    // Presets go to the temporary home for the life of this function, and the harness below lives
    // inside it.
    zintar_tests::TemporaryHome home;
    ProcessorHarness h;
    // The theme is set before the editor is created, so the window is built in that theme.
    h.setParam ("theme", (float) theme);
    std::unique_ptr<ZintarEditor> e (dynamic_cast<ZintarEditor*> (h.proc.createEditorIfNeeded()));
    EditorProbe ui { *e };
    e->setSize (width, height);
    // A poll after setSize brings the controls up to the processor's state before anything is
    // painted.
    e->poll();

    Painted p;
    p.image = juce::Image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (p.image);
        // Paints the editor and every child into the image, with no window on the desktop.
        e->paintEntireComponent (g, false);
    }
    p.windowFill = ui.laf().windowFill();
    p.boardBottom = ui.boardArea().getBottom();
    const auto logo = ui.logoArea();
    // A band 13 pixels high that starts 11 above the logo's bottom, so it reaches 2 below it. A
    // bottom of 100 gives rows 89 to 101.
    p.logoLine = { logo.getX(), logo.getBottom() - 11, logo.getWidth(), 13 };
    // Everything that carries text (glyphs differ between font versions).
    std::vector<juce::Component*> texts { &ui.drawButton(), &ui.gridButton(),   &ui.saveButton(),   &ui.fxButton(),
                                          &ui.penButton(),  &ui.eraserButton(), &ui.selectButton(), &ui.playButton(),
                                          &ui.midiChip(),   &ui.audioChip(),    &ui.tray() };
    for (auto* label : ui.labels())
        texts.push_back (label);
    for (auto* box : ui.boxes())
        texts.push_back (box);
    for (auto* c : texts)
        p.textAreas.push_back (c->getBounds());
    // Widened by 2 pixels up and down so that antialiased edges of the glyphs are masked as well.
    p.textAreas.push_back (p.logoLine.expanded (0, 2));
    // The processor is told first, before the unique_ptr deletes the editor, which is the order a
    // host follows.
    h.proc.editorBeingDeleted (e.get());
    return p;
}

struct PaintCase
{
    int width, height, theme;
};

class WindowPaint : public ::testing::TestWithParam<PaintCase>
{};

TEST_P (WindowPaint, SolidAreasAndGolden)
{
    const auto c = GetParam();
    auto p = paintWindow (c.width, c.height, c.theme);
    // The points sampled below lie near the edges and at mid-height, outside the board and the
    // controls, where only the window fill should show.
    const auto& img = p.image;

    // The window's own background around the board and under the settings row.
    for (auto [x, y] : { std::pair { 4, 4 },
                         { c.width - 5, 4 },
                         { 6, c.height / 2 },
                         { 8, c.height - 8 },
                         { c.width / 2, c.height - 8 },
                         { c.width - 6, c.height / 2 } })
        EXPECT_EQ (img.getPixelAt (x, y), p.windowFill) << x << "," << y;

    // The board's shadow below it: black at 0x59 on the chalkboard, 0x1F elsewhere.
    const auto shadow = juce::Colours::black.withAlpha ((juce::uint8) (c.theme == 1 ? 0x59 : 0x1F));
    // Three pixels under the board the shadow is blended over the window fill, and over computes
    // the expected colour of that blend.
    EXPECT_EQ (img.getPixelAt (c.width / 2, p.boardBottom + 3), over (p.windowFill, shadow));

    // The line under the logo shows text.
    int inked = 0;
    // Counts pixels in the band that differ from the fill. More than 20 shows that glyphs were
    // drawn, so a machine with no font fails here and not at the golden comparison.
    for (int y = p.logoLine.getY(); y < p.logoLine.getBottom(); ++y)
        for (int x = p.logoLine.getX(); x < p.logoLine.getRight(); ++x)
            inked += img.getPixelAt (x, y) != p.windowFill;
    EXPECT_GT (inked, 20) << "no text drawn: is a font installed?";

    // Text areas are filled magenta on a copy, so differences between font versions never reach
    // the golden comparison.
    auto masked = img.createCopy();
    {
        juce::Graphics g (masked);
        g.setColour (juce::Colours::magenta);
        for (auto r : p.textAreas)
            g.fillRect (r);
    }
    // Quarter size on each side: 1320 × 862 becomes 330 × 215.
    const auto small = masked.rescaled (c.width / 4, c.height / 4, juce::Graphics::mediumResamplingQuality);
    // The last argument is the reduced image's pixel count divided by 200. For 1320 × 862 that is
    // 1137840 / 16 / 200 = 355, and for 1160 × 640 it is 232.
    expectMatchesGolden (
        small, "window-" + juce::String (c.width) + "x" + juce::String (c.height) + "-theme" + juce::String (c.theme),
        8, c.width * c.height / 16 / 200);
}

std::vector<PaintCase> paintCases()
{
    std::vector<PaintCase> cases;
    // Two sizes, the default and the smallest allowed, each in four themes: eight cases.
    for (auto [w, h] : { std::pair { 1320, 862 }, { 1160, 640 } })
        for (int theme = 0; theme < 4; ++theme)
            cases.push_back ({ w, h, theme });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (SizesAndThemes, WindowPaint, ::testing::ValuesIn (paintCases()),
                          [] (const ::testing::TestParamInfo<PaintCase>& caseInfo) {
                              // Builds names such as 1320x862_theme0, using only characters that
                              // gtest accepts in parameter names.
                              return std::to_string (caseInfo.param.width) + "x"
                                     + std::to_string (caseInfo.param.height) + "_theme"
                                     + std::to_string (caseInfo.param.theme);
                          });

TEST (WindowPaintCache, TheLogoIsRescaledOnlyAfterAThemeChange)
{
    zintar_tests::TemporaryHome home;
    ProcessorHarness h;
    std::unique_ptr<ZintarEditor> e (dynamic_cast<ZintarEditor*> (h.proc.createEditorIfNeeded()));
    EditorProbe ui { *e };
    juce::Image img (juce::Image::ARGB, 1320, 862, true);
    auto paint = [&] {
        juce::Graphics g (img);
        e->paintEntireComponent (g, false);
    };
    // The first paint builds the logo cache at the current logo width.
    paint();
    ASSERT_TRUE (ui.logoCache().isValid());
    EXPECT_EQ (ui.logoCacheWidth(), 176);
    // The logo fits into 176 x 93: the picture's aspect decides which side meets the limit.
    const double aspect = (double) ui.logo().getWidth() / ui.logo().getHeight();
    // Which side meets the limit depends on the aspect. With an aspect of 1.5, 176 / 1.5 = 117
    // exceeds 93, so the width becomes (int)(93 × 1.5) = 139.
    EXPECT_EQ (ui.logoCache().getWidth(), (int) (176 / aspect) > 93 ? (int) (93 * aspect) : 176);
    const auto cache = ui.logoCache();

    e->setSize (1800, 1000);
    paint();
    // juce::Image equality means the two refer to the same image data, so an equal cache was not
    // rebuilt.
    EXPECT_TRUE (ui.logoCache() == cache) << "a resize keeps the logo width, so the cache stays";

    h.setParam ("theme", 2);
    e->poll();
    // The poll marks the cache stale with a width of −1, and the next paint rebuilds it at 176.
    EXPECT_EQ (ui.logoCacheWidth(), -1);
    paint();
    EXPECT_EQ (ui.logoCacheWidth(), 176);
    EXPECT_FALSE (ui.logoCache() == cache);
    h.proc.editorBeingDeleted (e.get());
}
} // namespace
