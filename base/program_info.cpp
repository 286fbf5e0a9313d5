// SPDX-License-Identifier: MIT
#include "base/program_info.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "base/licence.h"
#include "base/version.h"

namespace zortools {

// Builds the texts a program gives about itself and turns a failed write into exit status 1 with a
// line on the error stream. answer() writes, flushes and only then tests the stream, since
// buffered text may fail as late as the flush, and hands errno to tell_output_failure(). The two
// functions at the end change the state of the whole process.
std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return "signal " + std::to_string(signal_number);
    }
}

std::string version_text(std::string_view program) {
    return std::string(program) + " (zortools) " + std::string(VERSION) + "\n" + LICENCE_LINE +
           "\n";
}

int answer(std::string_view program, std::string_view text, std::ostream& out, std::ostream& err) {
    // An older error must not pass for the cause of this failure.
    errno = 0;
    out << text;
    out.flush();
    if (out) return 0;
    tell_output_failure(program, errno, err);
    return 1;
}

void tell_output_failure(std::string_view program, int error, std::ostream& err) {
    err << program << ": cannot write to standard output"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
}

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

bool hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is the one just found closed.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened == -1) return false;
        // Counting up from 0 leaves no lower descriptor free, so another number means that the
        // table changed meanwhile.
        if (opened != fd) {
            ::close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace zortools
