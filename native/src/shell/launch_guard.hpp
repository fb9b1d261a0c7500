#pragma once
// A page process that ends before it has started must not end the program.
//
// The web engine learns the process id of each page or network process it
// starts from a socket the new process writes to first thing. Should the
// process end before it wrote (killed while its libraries load, as happens
// when a page process is killed again right after the shell replaced it),
// the engine reads nothing and aborts the whole program. This program's own
// `recvmsg` sees that one read come back empty and answers it with the id of
// a stand-in process of ours that only waits: the engine then finds the page
// process gone the ordinary way (its connection closes at once) and reports
// it as ended, which the window handles like any other end. The engine may
// kill the stand-in; nothing else is ever signalled.
//
// Every other read passes through unchanged.

namespace talvo::shell {

// Keeps the guard in the program. Main thread, before the first web view.
void install_launch_guard();

// How many starts the guard has stood in for, since the program started.
// Any thread.
int launches_ended_early();

}  // namespace talvo::shell
