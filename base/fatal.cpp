// SPDX-License-Identifier: MIT
#include "base/fatal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace zortools::fatal {

namespace {

// Few files are open at once: a program's data file, at most two.
constexpr int FILE_PLACES = 8;
constexpr int FATAL_SIGNALS[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// Lock-free atomics are safe to read in a signal handler.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<TerminalRestorer>::is_always_lock_free);

std::atomic<int> g_files[FILE_PLACES] = {-1, -1, -1, -1, -1, -1, -1, -1};
std::atomic<TerminalRestorer> g_restorer{nullptr};
std::terminate_handler g_default_terminate = nullptr;

void restore_terminal() noexcept {
    // Taken out before the call: a second fault while restoring does not
    // restore again.
    if (const TerminalRestorer restorer = g_restorer.exchange(nullptr)) restorer();
}

extern "C" void on_fatal_signal(int signal_number) {
    die(signal_number);
}

// The terminal back before the reason is printed on stderr; then what the
// library does by default (print the exception, abort), which dies by SIGABRT.
[[noreturn]] void on_terminate() {
    restore_terminal();
    if (g_default_terminate != nullptr) g_default_terminate();
    std::abort();
}

}  // namespace

void set_terminal_restorer(TerminalRestorer restorer) {
    g_restorer.store(restorer);
}

bool add_file(int fd) noexcept {
    for (std::atomic<int>& place : g_files) {
        int empty = -1;
        if (place.compare_exchange_strong(empty, fd)) return true;
    }
    return false;
}

void remove_file(int fd) noexcept {
    for (std::atomic<int>& place : g_files) {
        int expected = fd;
        if (place.compare_exchange_strong(expected, -1)) return;
    }
}

void install_handlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_fatal_signal;
    // Once: a fault inside the handler itself ends the program at once.
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (const int s : FATAL_SIGNALS) ::sigaction(s, &action, nullptr);
    const std::terminate_handler before = std::set_terminate(on_terminate);
    if (before != on_terminate) g_default_terminate = before;
}

void die(int signal_number) noexcept {
    restore_terminal();
    for (std::atomic<int>& place : g_files) {
        const int fd = place.load();
        if (fd >= 0) ::fdatasync(fd);
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    ::raise(signal_number);
    // A signal whose default action does not end the program (never one of
    // the fatal ones), or one the system holds back: end all the same.
    ::_exit(128 + signal_number);
}

}  // namespace zortools::fatal
