// polkit's text agent for ravelin-cli's own process, as udisksctl starts it: where the system's
// policy wants a password for a UDisks2 call, polkit asks for it on the terminal.
#pragma once

// Starts `pkttyagent --process PID --fallback` for this process (--fallback: a desktop's own
// agent, where one serves the session, keeps asking) and waits until it has registered. It
// is stopped when the program exits. Without pkttyagent nothing is started, and polkit finds
// nobody to ask.
void StartTerminalAgent();
