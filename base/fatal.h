// SPDX-License-Identifier: MIT
// The way out when the program dies of a fault: a fatal signal (SIGQUIT from
// Ctrl-\, SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS) or std::terminate. The
// terminal is given back first, the files registered here are flushed to the
// disk, and the program then dies by the signal, so that its caller sees how
// it ended (and a core dump is made where the system makes one).
//
// Everything that runs on the way out is async-signal-safe: it may run in the
// middle of any other code. Registering is done in normal code, and costs no
// system call, so that a file can be registered for as long as it is open.
#pragma once

namespace zortools::fatal {

// Gives the terminal back on the way out, with async-signal-safe calls only;
// called at most once. nullptr: nothing to give back (the terminal is back
// already, or was never taken).
using TerminalRestorer = void (*)() noexcept;
void set_terminal_restorer(TerminalRestorer restorer);

// The descriptor is handed to fdatasync on the way out, until it is removed
// again. False when all the places are taken (nothing is lost then but that
// last flush).
bool add_file(int fd) noexcept;
void remove_file(int fd) noexcept;

// Installs the handlers of the fatal signals and of std::terminate. A handler
// installed later for one of the signals (a guarded copy's SIGBUS) replaces
// this one; it can pass a signal that is not its own on to die().
void install_handlers();

// Gives the terminal back, flushes the registered files, then dies by the
// signal with its default action. Async-signal-safe.
[[noreturn]] void die(int signal_number) noexcept;

}  // namespace zortools::fatal
