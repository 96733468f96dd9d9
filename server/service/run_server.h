#pragma once

// The whole application server process: reads its settings, opens the
// backend, takes "Tarniq.Bressolan" on the session bus, serves requests until
// its lifetime ends. Returns the process exit code: 0 after a clean stop,
// 1 when the server cannot run (name taken, no bus, bad backend), 2 for bad
// settings. Never throws. defaultDatabase is served when no config file or
// option names a database; empty for none.

namespace bressolan
{

int runServer(int argc, char **argv, const char *defaultDatabase);

} // namespace bressolan
