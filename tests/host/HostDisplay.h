#pragma once

namespace zintar_tests
{
// Sends a harmless event to a window of the host, as a desktop's constant events would: the
// framework's X11 event loop reads its connection only when data arrives on it, and events that
// its own round trips pulled in wait in Xlib's queue until then. On a bare virtual display nothing
// else arrives, and a long session would keep every such event.
void wakeXWindow (unsigned long window);
} // namespace zintar_tests
