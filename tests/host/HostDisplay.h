#pragma once

namespace zintar_tests
{
// Makes data arrive on every framework X connection in the process (the host's and a plug-in's
// own), as a desktop's constant events would: the framework's X11 event loop reads its connection
// only when data arrives on it, and events that its own round trips pulled in wait in Xlib's queue
// until then. On a bare virtual display nothing else arrives, and a long session would keep every
// such event. A window of our own connection is made and destroyed under the root window, whose
// children each framework connection watches.
void wakeXConnections();
} // namespace zintar_tests
