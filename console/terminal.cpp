// SPDX-License-Identifier: MIT
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "base/cp437.h"
#include "base/fatal.h"
#include "base/stop_signals.h"

// Last: curses and terminfo define many short macros (clear, move, lines, ...).
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#undef bell  // a terminfo capability macro, and the backend's own bell()

namespace zortools {

namespace {

// At most some tens of frames a second reach the terminal while a program
// works; the model itself is exact at every moment.
constexpr suseconds_t DRAW_INTERVAL_US = 33000;
// A bare ESC acts after this many milliseconds instead of ncurses' second.
constexpr int ESCAPE_DELAY_MS = 25;
// Reads that find the terminal readable but give nothing, in a row, before
// the terminal counts as gone.
constexpr int DEAD_READS = 100;
// The smallest terminal that can show the screen: all of it, or rows 2 to 25.
constexpr int SMALLEST_ROWS = SCREEN_ROWS - 1;
constexpr const char* TOO_SMALL_TEXT = "Please make this terminal at least 80 x 24.";
constexpr const char* WHAT_WORKS =
    "run it in xterm, tmux or the Linux console, or with TERM=xterm-256color or TERM=vt100";

volatile sig_atomic_t g_stop_signal = 0;
int g_wake_pipe[2] = {-1, -1};
// Set by SIGIO when the terminal has input, and by a resize: the poll reads
// only then. Starts set, for keys typed before the program took over.
volatile sig_atomic_t g_input_ready = 1;
// Set by the frame timer: the next change may be drawn.
volatile sig_atomic_t g_frame_due = 1;
// ncurses' own resize handler, which ours passes the signal on to.
struct sigaction g_curses_resize {};

// The terminal the program runs on: stdin and stdout, or the controlling
// terminal when either of them is not one.
int g_input_fd = STDIN_FILENO;
int g_output_fd = STDOUT_FILENO;
FILE* g_output = stdout;

// What the way out after a fault needs, ready beforehand, as nothing may be
// looked up or built then: the modes the terminal had before the program
// took it over, stdin's flags and owner to give back, and the bytes that take
// the terminal out of the program's modes (drawn afresh after a resize, into
// the copy not in use).
termios g_shell_modes{};
bool g_have_shell_modes = false;
volatile sig_atomic_t g_async_input = 0;
int g_input_flags = 0;
int g_input_owner = 0;
constexpr size_t RESET_MAX = 256;
char g_reset[2][RESET_MAX];
size_t g_reset_length[2] = {0, 0};
volatile sig_atomic_t g_reset_in_use = 0;

// Wakes a blocking wait that the signal might otherwise miss, coming just
// before the wait begins.
void wake_the_wait() {
    const int saved_errno = errno;
    if (g_wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
    }
    errno = saved_errno;
}

extern "C" void on_stop_signal(int signal_number) {
    if (g_stop_signal == 0) g_stop_signal = signal_number;
    wake_the_wait();
}

extern "C" void on_input_signal(int) {
    g_input_ready = 1;
}

extern "C" void on_frame_signal(int) {
    g_frame_due = 1;
}

extern "C" void on_resize_signal(int signal_number, siginfo_t* info, void* context) {
    if (g_curses_resize.sa_flags & SA_SIGINFO) {
        if (g_curses_resize.sa_sigaction != nullptr) {
            g_curses_resize.sa_sigaction(signal_number, info, context);
        }
    } else if (g_curses_resize.sa_handler != SIG_DFL && g_curses_resize.sa_handler != SIG_IGN) {
        g_curses_resize.sa_handler(signal_number);
    }
    g_input_ready = 1;  // the poll reads, and ncurses gives KEY_RESIZE
    wake_the_wait();
}

void set_stop_handlers(bool install) {
    if (install) {
        take_stop_signals(on_stop_signal, 0);  // no restart: a blocking wait must wake up
    } else {
        give_back_stop_signals();
    }
}

// SIGIO and the frame timer's SIGALRM only set flags; they restart what they
// interrupt, so file reads and writes never see them.
void set_flag_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

// Once, not periodic: a frame is only due after a drawn one, so an idle
// program gets no signals. 0 turns the timer off.
void arm_frame_timer(suseconds_t microseconds) {
    itimerval timer{};
    timer.it_value.tv_usec = microseconds;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

// Keeps SIGIO and the frame timer off while ncurses reads: a signal would cut
// its wait for the rest of an escape sequence short and split a key.
class InputSignalsHeld {
  public:
    InputSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGIO);
        sigaddset(&held, SIGALRM);
        ::sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~InputSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    InputSignalsHeld(const InputSignalsHeld&) = delete;
    InputSignalsHeld& operator=(const InputSignalsHeld&) = delete;

  private:
    sigset_t before_{};
};

void open_wake_pipe() {
    if (g_wake_pipe[0] >= 0) return;
    if (::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
}

void drain_wake_pipe() {
    char buffer[64];
    while (g_wake_pipe[0] >= 0 && ::read(g_wake_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

// Terminfo strings go out through tputs, which acts on the padding marks
// ("$<5>") that would otherwise show on the screen.
int put_byte(int c) {
    return std::putc(c, g_output);
}

const char* capability(const char* name) {
    const char* s = ::tigetstr(const_cast<char*>(name));
    return s == nullptr || s == reinterpret_cast<char*>(-1) || *s == '\0' ? nullptr : s;
}

void send(const char* terminfo_string) {
    if (terminfo_string != nullptr) ::tputs(terminfo_string, 1, put_byte);
}

// A terminfo string as the bytes that send() would write.
std::string g_rendering;
int collect_byte(int c) {
    g_rendering += static_cast<char>(c);
    return c;
}
std::string rendered(const char* terminfo_string) {
    g_rendering.clear();
    if (terminfo_string != nullptr) ::tputs(terminfo_string, 1, collect_byte);
    return g_rendering;
}

// The bytes for the way out after a fault: the keypad, the character set,
// the colours and the cursor as the shell has them, and the cursor on a new
// line below the terminal's last row, where the shell goes on.
void prepare_reset() {
    std::string reset;
    for (const char* name : {"rmkx", "rmacs", "sgr0", "op", "cnorm"}) {
        reset += rendered(capability(name));
    }
    if (const char* move = capability("cup")) reset += rendered(::tiparm(move, LINES - 1, 0));
    reset += "\r\n";
    if (reset.size() > RESET_MAX) return;  // no terminal has strings that long
    const int spare = 1 - g_reset_in_use;
    std::memcpy(g_reset[spare], reset.data(), reset.size());
    g_reset_length[spare] = reset.size();
    g_reset_in_use = spare;
}

// The terminal given back after a fault, from a signal handler: system calls
// that are safe there and bytes made beforehand. Keys typed ahead are
// dropped, as at every other ending.
void restore_after_fault() noexcept {
    const int saved_errno = errno;
    if (g_stop_signal != SIGHUP) {  // nothing may reach a hung-up terminal
        const int in_use = g_reset_in_use;
        [[maybe_unused]] const ssize_t ignored =
            ::write(g_output_fd, g_reset[in_use], g_reset_length[in_use]);
    }
    if (g_have_shell_modes) ::tcsetattr(g_input_fd, TCSANOW, &g_shell_modes);
    if (g_async_input) {
        const int flags = ::fcntl(g_input_fd, F_GETFL);
        if (flags != -1)
            ::fcntl(g_input_fd, F_SETFL, (flags & ~O_ASYNC) | (g_input_flags & O_ASYNC));
        ::fcntl(g_input_fd, F_SETOWN, g_input_owner);
        g_async_input = 0;
    }
    ::tcflush(g_input_fd, TCIFLUSH);
    errno = saved_errno;
}

// The PC palette (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 grey, 8..15 their bright forms) in the terminal's ANSI order.
constexpr short ANSI_OF_PC[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::optional<ExtendedKey> extended_key(wint_t code) {
    if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(12))) {
        return static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::F1) + (code - KEY_F(1)));
    }
    // Shifted function keys come as F13 to F22 on xterm-like terminals.
    if (code >= static_cast<wint_t>(KEY_F(13)) && code <= static_cast<wint_t>(KEY_F(22))) {
        return static_cast<ExtendedKey>(static_cast<int>(ExtendedKey::SHIFT_F1) +
                                        (code - KEY_F(13)));
    }
    switch (code) {
        case KEY_UP:
            return ExtendedKey::UP;
        case KEY_DOWN:
            return ExtendedKey::DOWN;
        case KEY_LEFT:
            return ExtendedKey::LEFT;
        case KEY_RIGHT:
            return ExtendedKey::RIGHT;
        case KEY_HOME:
        case KEY_FIND:
            return ExtendedKey::HOME;
        case KEY_END:
        case KEY_SELECT:
            return ExtendedKey::END;
        case KEY_PPAGE:
            return ExtendedKey::PAGE_UP;
        case KEY_NPAGE:
            return ExtendedKey::PAGE_DOWN;
        case KEY_IC:
            return ExtendedKey::INSERT;
        case KEY_DC:
            return ExtendedKey::DEL;
        case KEY_BTAB:
            return ExtendedKey::SHIFT_TAB;
        default:
            return std::nullopt;
    }
}

bool locale_is_utf8() {
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The character in the locale's encoding, or nothing when it has none.
std::optional<std::string> in_locale(char32_t c) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
    if (length == static_cast<size_t>(-1)) return std::nullopt;
    return std::string(bytes, length);
}

// Whether the terminal's line-drawing set has the character of the VT100's
// that ncurses' ACS_ name stands for ('a' the shade, 'h' the lighter board,
// '0' the block); without it ncurses draws a plain stand-in such as '#'.
bool terminal_draws(char vt100) {
    const char* pairs = capability("acsc");
    if (pairs == nullptr) return false;
    for (size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2) {
        if (pairs[i] == vt100) return true;
    }
    return false;
}

// The line-drawing character that stands for a PC glyph, or 0. Double and
// mixed box lines become single ones; the shades and blocks the nearest the
// terminal has.
chtype line_drawing(uint8_t code) {
    switch (code) {
        case 176:
            return terminal_draws('h') ? ACS_BOARD : ACS_CKBOARD;
        case 177:
        case 178:
            return ACS_CKBOARD;
        case 219:
        case 220:
        case 221:
        case 222:
        case 223:
            return terminal_draws('0') || !terminal_draws('a') ? ACS_BLOCK : ACS_CKBOARD;
        case 196:
        case 205:
            return ACS_HLINE;
        case 179:
        case 186:
            return ACS_VLINE;
        case 218:
        case 201:
        case 213:
        case 214:
            return ACS_ULCORNER;
        case 191:
        case 187:
        case 183:
        case 184:
            return ACS_URCORNER;
        case 192:
        case 200:
        case 211:
        case 212:
            return ACS_LLCORNER;
        case 217:
        case 188:
        case 189:
        case 190:
            return ACS_LRCORNER;
        case 195:
        case 198:
        case 199:
        case 204:
            return ACS_LTEE;
        case 180:
        case 181:
        case 182:
        case 185:
            return ACS_RTEE;
        case 194:
        case 203:
        case 209:
        case 210:
            return ACS_TTEE;
        case 193:
        case 202:
        case 207:
        case 208:
            return ACS_BTEE;
        case 197:
        case 206:
        case 215:
        case 216:
            return ACS_PLUS;
        case 4:
            return ACS_DIAMOND;
        case 24:
            return ACS_UARROW;
        case 25:
            return ACS_DARROW;
        case 26:
            return ACS_RARROW;
        case 27:
            return ACS_LARROW;
        case 7:
        case 249:
        case 250:
            return ACS_BULLET;
        case 156:
            return ACS_STERLING;
        case 227:
            return ACS_PI;
        case 241:
            return ACS_PLMINUS;
        case 242:
            return ACS_GEQUAL;
        case 243:
            return ACS_LEQUAL;
        case 248:
            return ACS_DEGREE;
        default:
            return 0;
    }
}

bool is_shade(uint8_t code) {
    return code >= 176 && code <= 178;
}

// Whether keys are read byte by byte: in a locale without UTF-8. There
// ncurses, gathering the bytes of a character, drops what came in one burst
// behind a byte the locale has no character for (a terminal that sends
// UTF-8 all the same: "bücher" typed fast or pasted would leave "b").
bool g_bytewise_keys = false;

// As wget_wch: OK and a character, KEY_CODE_YES and a key, or ERR. Read byte
// by byte, each byte is the locale's character for it, or U+FFFD where the
// locale has none, which no program takes.
int read_character(wint_t* code) {
    if (!g_bytewise_keys) return ::wget_wch(stdscr, code);
    const int c = ::wgetch(stdscr);
    if (c == ERR) return ERR;
    if (c >= KEY_MIN) {
        *code = static_cast<wint_t>(c);
        return KEY_CODE_YES;
    }
    const wint_t wide = ::btowc(c);
    *code = wide == WEOF ? 0xFFFD : wide;
    return OK;
}

// The next character ncurses holds or the terminal sends, waiting at most
// wait_ms for it (0: only what has come already); a key ncurses decoded
// comes as KEY_CODE_YES.
struct Next {
    int got = ERR;
    wint_t code = 0;
    bool is(wint_t c) const { return got == OK && code == c; }
    bool in(wint_t low, wint_t high) const { return got == OK && code >= low && code <= high; }
};

Next next_input(int wait_ms) {
    Next next;
    ::wtimeout(stdscr, wait_ms);
    next.got = read_character(&next.code);
    ::wtimeout(stdscr, 0);  // the poll's mode again
    return next;
}

// Leaves a character that is no part of a sequence for the next read.
void give_back(const Next& next) {
    if (next.got == OK) {
        ::unget_wch(static_cast<wchar_t>(next.code));
    } else if (next.got == KEY_CODE_YES) {
        ::ungetch(static_cast<int>(next.code));
    }
}

// After an ESC that ncurses matched to no key: whether a sequence follows
// it, which is then read to its end. ncurses gives ESC alone once nothing
// followed it within the escape delay; an unknown sequence it gives back
// whole, so what follows an ESC that begins one has come already. Read here:
// CSI (ESC [, parameters, a final byte; the Linux console's ESC [ [ and a
// letter), SS3 (ESC O and a letter), and ESC with one more character or key
// (Alt and a letter). ESC twice is the ESC key twice, unless the second
// begins a sequence (Alt and an arrow key on some terminals).
bool read_rest_of_sequence() {
    Next next = next_input(0);
    if (next.got == ERR) return false;                          // the ESC key
    if (next.got == KEY_CODE_YES && next.code == KEY_RESIZE) {  // no key: ESC, then a resize
        give_back(next);
        return false;
    }
    if (next.is(ESC_CODE)) {
        const Next after = next_input(0);
        if (after.got == ERR || after.is(ESC_CODE)) {
            give_back(after);
            give_back(next);
            return false;
        }
        next = after;  // Alt with a key that sends a sequence: read that one
    }
    if (next.is('[') || next.is('O')) {
        const bool csi = next.is('[');
        Next byte = next_input(ESCAPE_DELAY_MS);
        if (csi && byte.is('[')) byte = next_input(ESCAPE_DELAY_MS);
        while (byte.in(0x20, 0x3F)) byte = next_input(ESCAPE_DELAY_MS);  // parameters
        if (!byte.in(0x40, 0x7E)) give_back(byte);  // no final byte: not the sequence's
    }
    return true;
}

// What the poll and the waits pass on while the screen cannot be shown: the
// ways out, nothing that would act unseen.
bool acts_unseen(const InputEvent& event) {
    return event.kind == InputEvent::Kind::STOP ||
           (event.kind == InputEvent::Kind::CHARACTER && event.character == ESC_CODE) ||
           (event.kind == InputEvent::Kind::EXTENDED && event.key == ExtendedKey::F10);
}

}  // namespace

TerminalBackend::TerminalBackend() {
    FILE* input = stdin;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) open_controlling_terminal(&input);
    // The character set only: numbers are read and shown the same everywhere.
    std::setlocale(LC_CTYPE, "");
    g_bytewise_keys = !locale_is_utf8();

    // The terminal's description is checked before anything is sent to it.
    const char* term_variable = std::getenv("TERM");
    const std::string term = term_variable != nullptr ? term_variable : "";
    const std::string named = "the terminal type '" + term + "' (TERM=" + term + ")";
    if (term.empty()) throw TerminalError(std::string("TERM is not set: ") + WHAT_WORKS);
    int found = 0;
    bool addressable = false;
    if (::setupterm(nullptr, g_output_fd, &found) == OK) {
        addressable = capability("cup") != nullptr;
        ::del_curterm(cur_term);
    } else if (found != 1) {  // 1: a hard-copy terminal, known but not addressable
        throw TerminalError(named + " is not known here: " + WHAT_WORKS);
    }
    if (!addressable) {
        throw TerminalError(
            named + " cannot place the cursor, which a full-screen program needs: " + WHAT_WORKS);
    }

    g_have_shell_modes = ::tcgetattr(g_input_fd, &g_shell_modes) == 0;
    if (::newterm(nullptr, g_output, input) == nullptr) {
        throw TerminalError("cannot drive " + named + ": " + WHAT_WORKS);
    }
    ::cbreak();
    ::noecho();
    ::nonl();
    ::intrflush(stdscr, FALSE);
    ::keypad(stdscr, TRUE);
    ::nodelay(stdscr, TRUE);
    ::set_escdelay(ESCAPE_DELAY_MS);
    // A frame goes out whole: ncurses would otherwise look for typed keys
    // while it draws, with a system call, and leave a frame half drawn.
    ::typeahead(-1);
    ::curs_set(1);
    if (::has_colors()) {
        ::start_color();
        // Also keeps ncurses from blanking the bottom row in the terminal's
        // default colours when it ends.
        ::use_default_colors();
        colours_ = COLORS;
    }
    choose_glyphs();
    define_function_keys();
    find_window_title();
    stay_on_main_screen();
    open_wake_pipe();
    set_stop_handlers(true);
    take_over_input();
    set_flag_handler(SIGALRM, on_frame_signal);
    set_layout();
    fatal::set_terminal_restorer(restore_after_fault);
    if (too_small_) draw_too_small();
}

// Dialog-style: the screen and the keys go through the controlling terminal,
// so that stdout can be a file or a pipe that receives the summary line
// alone. Two streams over one device, as ncurses reads and writes through
// stdio; both stay open until the program ends.
void TerminalBackend::open_controlling_terminal(FILE** input) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw TerminalError(
            "needs a terminal to run on: standard input and output are not one, and there is no "
            "controlling terminal");
    }
    const int output_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE* in = ::fdopen(fd, "r");
    FILE* out = output_fd >= 0 ? ::fdopen(output_fd, "w") : nullptr;
    if (in == nullptr || out == nullptr) {
        const int error = errno;
        if (in != nullptr)
            std::fclose(in);
        else
            ::close(fd);
        if (out != nullptr)
            std::fclose(out);
        else if (output_fd >= 0)
            ::close(output_fd);
        throw TerminalError(std::string("cannot use the terminal /dev/tty: ") +
                            std::strerror(error));
    }
    g_input_fd = fd;
    g_output_fd = output_fd;
    g_output = out;
    *input = in;
}

// In a UTF-8 locale every PC glyph shows as itself; elsewhere those the
// locale lacks are drawn with the terminal's line-drawing set where one fits.
void TerminalBackend::choose_glyphs() {
    const bool utf8 = locale_is_utf8();
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<uint8_t>(code);
        const char32_t unicode = cp437_to_unicode(byte);
        Glyph& glyph = glyphs_[byte];
        if (utf8 || unicode < 127 || in_locale(unicode)) {
            glyph = {static_cast<wchar_t>(unicode), 0};
        } else if (const chtype drawing = line_drawing(byte); drawing != 0) {
            glyph = {static_cast<wchar_t>(drawing & A_CHARTEXT),
                     static_cast<unsigned>(drawing & A_ATTRIBUTES)};
        } else {
            glyph = {L'?', 0};
        }
    }
}

// Terminals described without some function keys (vt100 has no F6 as xterm
// sends it) still get xterm's and the VT220's sequences through tmux and most
// emulators: ncurses learns those its description leaves unbound.
void TerminalBackend::define_function_keys() {
    struct Sequence {
        const char* text;
        int key;
    };
    static const Sequence SEQUENCES[] = {
        {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
        {"\033[14~", KEY_F(4)}, {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},
        {"\033OR", KEY_F(3)},   {"\033OS", KEY_F(4)},    {"\033[15~", KEY_F(5)},
        {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
        {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)},
    };
    for (const Sequence& sequence : SEQUENCES) {
        if (::key_defined(sequence.text) == 0) ::define_key(sequence.text, sequence.key);
    }
}

// Only what terminfo offers: a terminal described without a status line may
// not understand any title sequence at all.
void TerminalBackend::find_window_title() {
    title_start_ = capability("tsl");
    title_end_ = capability("fsl");
    if (title_start_ == nullptr || title_end_ == nullptr) title_start_ = title_end_ = nullptr;
}

// SIGIO tells the poll when the terminal has input, so that it reads exactly
// then and makes no system call otherwise. Without it every poll reads.
void TerminalBackend::take_over_input() {
    set_flag_handler(SIGIO, on_input_signal);
    struct sigaction resize {};
    ::sigaction(SIGWINCH, nullptr, &g_curses_resize);
    sigemptyset(&resize.sa_mask);
    resize.sa_sigaction = on_resize_signal;
    resize.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(SIGWINCH, &resize, nullptr);

    g_input_flags = ::fcntl(g_input_fd, F_GETFL);
    g_input_owner = ::fcntl(g_input_fd, F_GETOWN);
    if (g_input_flags == -1) return;
    if (::fcntl(g_input_fd, F_SETOWN, ::getpid()) != 0) return;
    if (::fcntl(g_input_fd, F_SETFL, g_input_flags | O_ASYNC) != 0) {
        ::fcntl(g_input_fd, F_SETOWN, g_input_owner);
        return;
    }
    g_async_input = 1;
}

// The descriptor is shared with the shell: it gets its flags and owner back.
void TerminalBackend::give_back_input() {
    if (g_async_input) {
        const int flags = ::fcntl(g_input_fd, F_GETFL);
        if (flags != -1) {
            ::fcntl(g_input_fd, F_SETFL, (flags & ~O_ASYNC) | (g_input_flags & O_ASYNC));
        }
        ::fcntl(g_input_fd, F_SETOWN, g_input_owner);
        g_async_input = 0;
    }
    ::sigaction(SIGWINCH, &g_curses_resize, nullptr);
    set_flag_handler(SIGIO, SIG_DFL);
}

// xterm-like terminals switch to an alternate screen when ncurses starts and
// back when it ends, which would wipe what the program last showed. ncurses
// has already sent the switch; flush it, switch back at once, and empty the
// two capability strings in place (ncurses keeps its own copies of the
// pointers, not of the text) so that no later step switches again.
void TerminalBackend::stay_on_main_screen() {
    char* enter = ::tigetstr(const_cast<char*>("smcup"));
    char* leave = ::tigetstr(const_cast<char*>("rmcup"));
    const auto usable = [](const char* s) {
        return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0';
    };
    if (!usable(enter) || !usable(leave)) return;
    ::wrefresh(stdscr);  // sends the switch that ncurses holds back
    send(leave);
    std::fflush(g_output);
    *enter = '\0';
    *leave = '\0';
    ::clearok(curscr, TRUE);  // the main screen still shows the shell: draw afresh
}

TerminalBackend::~TerminalBackend() {
    restore(nullptr);
}

int TerminalBackend::current_stop_signal() {
    return g_stop_signal;
}

// A flag, not a clock: the console asks before every text it puts.
bool TerminalBackend::frame_due() const {
    return !drawn_once_ || g_frame_due != 0;
}

// What poll would find: nothing to draw, no input announced, no stop.
bool TerminalBackend::quiet() const {
    return g_stop_signal == 0 && g_async_input != 0 && g_input_ready == 0 && drawn_once_ &&
           g_frame_due == 0;
}

void TerminalBackend::bell() {
    if (!restored_ && g_stop_signal != SIGHUP) ::beep();
}

short TerminalBackend::colour_pair(uint8_t foreground, uint8_t background) {
    if (colours_ == 0) return 0;
    const size_t slot = static_cast<size_t>((foreground & 15) * 16 + (background & 15));
    if (pairs_[slot] != 0) return pairs_[slot];
    if (next_pair_ >= COLOR_PAIRS) return 0;
    const bool sixteen = colours_ >= 16;
    const auto colour = [sixteen](uint8_t pc) {
        const short ansi = ANSI_OF_PC[pc & 7];
        return static_cast<short>(sixteen && (pc & 8) ? ansi + 8 : ansi);
    };
    ::init_pair(next_pair_, colour(foreground), colour(background));
    pairs_[slot] = next_pair_;
    return next_pair_++;
}

// 80 x 25 and more: the whole screen. Exactly 24 rows: rows 2 to 25, the
// title bar being the one row a program never reads from.
void TerminalBackend::set_layout() {
    too_small_ = LINES < SMALLEST_ROWS || COLS < SCREEN_COLUMNS;
    first_row_ = LINES >= SCREEN_ROWS ? 1 : 2;
    prepare_reset();  // the terminal's last row moved
}

// On 24 rows, a screen whose row 1 is no title bar and whose row 25 is
// empty (twinpurge's closing screen, which says on row 1 how the check
// ended) is shown from row 1 instead, so that nothing it says is left out.
int TerminalBackend::first_row_for(const Screen& screen) const {
    if (LINES >= SCREEN_ROWS) return 1;
    const bool title_bar = is_shade(screen.cell(1, 1).character);
    const bool row_25_empty =
        screen.row_text(SCREEN_ROWS).find_first_not_of(' ') == std::string::npos;
    return !title_bar && row_25_empty ? 1 : 2;
}

void TerminalBackend::draw(const Screen& screen, bool now) {
    if (restored_ || g_stop_signal == SIGHUP) return;  // nothing may reach a hung-up terminal
    if (drawn_once_ && screen.version() == drawn_version_) return;
    if (too_small_) return;
    // Paced: a frame, then none until the timer says the next is due. The
    // forced frames (before a wait, at the end) leave the pace alone.
    if (!now && drawn_once_) {
        if (g_frame_due == 0) return;
        g_frame_due = 0;
        arm_frame_timer(DRAW_INTERVAL_US);
    }

    if (const int first = first_row_for(screen); first != first_row_) {
        // Every row moves: all of them go into the window, and ncurses sends
        // what differs from what the terminal shows. Not a cleared screen,
        // which many terminals (tmux, VTE) first push into the scrollback.
        first_row_ = first;
        drawn_once_ = false;
    }
    const int last_row =
        first_row_ + LINES - 1 < SCREEN_ROWS ? first_row_ + LINES - 1 : SCREEN_ROWS;
    for (int row = first_row_; row <= last_row; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const Cell& cell = screen.cell(row, column);
            if (drawn_once_ && cell == drawn_.cell(row, column)) continue;
            const uint8_t fg = cell.colours.foreground;
            const uint8_t bg = cell.colours.background;
            const Glyph& glyph = glyphs_[cell.character];
            attr_t attributes = glyph.attributes;
            if ((fg & 8) && colours_ < 16) attributes |= A_BOLD;
            if (colours_ == 0 && (bg & 7) == 7) attributes |= A_REVERSE;
            const wchar_t text[2] = {glyph.character, 0};
            cchar_t shown;
            ::setcchar(&shown, text, attributes, colour_pair(fg, bg), nullptr);
            mvwadd_wch(stdscr, row - first_row_, column - 1, &shown);
        }
    }
    const int cursor_row = std::clamp(screen.cursor_row() - first_row_, 0, LINES - 1);
    ::wmove(stdscr, cursor_row, screen.cursor_column() - 1);
    ::wrefresh(stdscr);
    if (first_row_ > 1) show_window_title(screen);
    drawn_ = screen;
    drawn_version_ = screen.version();
    drawn_once_ = true;
}

// Row 1 left out, its text goes to the window title: the title bar without
// its shade, in the locale's encoding.
void TerminalBackend::show_window_title(const Screen& screen) {
    if (title_start_ == nullptr) return;
    std::string title;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        const uint8_t code = screen.cell(1, column).character;
        const char32_t unicode = is_shade(code) ? U' ' : cp437_to_unicode(code);
        title += in_locale(unicode).value_or("?");
    }
    const size_t first = title.find_first_not_of(' ');
    title = first == std::string::npos
                ? ""
                : title.substr(first, title.find_last_not_of(' ') + 1 - first);
    if (title == title_) return;
    title_ = title;
    send(::tiparm(title_start_, 0));
    std::fputs(title.c_str(), g_output);
    send(title_end_);
    std::fflush(g_output);
}

void TerminalBackend::draw_too_small() {
    ::werase(stdscr);
    mvwaddstr(stdscr, 0, 0, TOO_SMALL_TEXT);
    ::wrefresh(stdscr);
}

void TerminalBackend::on_resize(const Screen& screen) {
    set_layout();
    if (too_small_) {
        draw_too_small();
        return;
    }
    ::werase(stdscr);
    ::clearok(curscr, TRUE);
    drawn_once_ = false;
    draw(screen, true);
}

std::optional<InputEvent> TerminalBackend::read_event(const Screen& screen, bool* read_any) {
    wint_t code = 0;
    int got = ERR;
    bool sequence = false;
    {
        const InputSignalsHeld held;
        got = read_character(&code);
        if (got == OK && code == ESC_CODE) sequence = read_rest_of_sequence();
    }
    if (read_any != nullptr) *read_any = got != ERR;
    if (got == ERR || sequence) return std::nullopt;
    std::optional<InputEvent> event;
    if (got == KEY_CODE_YES) {
        if (code == KEY_RESIZE) {
            on_resize(screen);
            return std::nullopt;
        }
        if (code == KEY_BACKSPACE) {
            event = InputEvent::of(BACKSPACE_CODE);
        } else if (code == KEY_ENTER) {
            event = InputEvent::of(ENTER_CODE);
        } else if (const std::optional<ExtendedKey> key = extended_key(code)) {
            event = InputEvent::of(*key);
        }
    } else if (code == 127) {
        event = InputEvent::of(BACKSPACE_CODE);  // what most terminals send
    } else if (const std::optional<uint8_t> byte = unicode_to_cp437(static_cast<char32_t>(code))) {
        event = InputEvent::of(*byte);
    }  // else a character the PC set does not have
    if (event && too_small_ && !acts_unseen(*event)) return std::nullopt;
    return event;
}

void TerminalBackend::show(const Screen& screen) {
    draw(screen, false);
}

std::optional<InputEvent> TerminalBackend::poll(const Screen& screen) {
    if (g_stop_signal != 0) return InputEvent::stop();
    draw(screen, false);
    // Flags only, until the terminal has signalled input; a read that gives
    // something leaves the flag set, as more may wait behind it.
    if (g_async_input && g_input_ready == 0) return std::nullopt;
    g_input_ready = 0;
    bool read_any = false;
    std::optional<InputEvent> event = read_event(screen, &read_any);
    if (read_any) g_input_ready = 1;
    return event;
}

InputEvent TerminalBackend::wait(const Screen& screen) {
    draw(screen, true);
    int dead_reads = 0;  // in a row
    for (;;) {
        if (g_stop_signal != 0) return InputEvent::stop();
        bool read_any = false;
        if (const std::optional<InputEvent> event = read_event(screen, &read_any)) {
            g_input_ready = 1;  // ncurses may hold more keys read with this one
            return *event;
        }
        if (read_any) {  // a key no program uses, or a resize
            dead_reads = 0;
            continue;  // ncurses may hold more keys, which no poll would announce
        }
        draw(screen, true);

        pollfd watched[2] = {{g_input_fd, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
        const int ready = ::poll(watched, g_wake_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;  // a resize, a stop signal, the frame timer
            g_stop_signal = SIGHUP;
            return InputEvent::stop();
        }
        if (watched[1].revents != 0) drain_wake_pipe();
        const bool gone = (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (gone || ((watched[0].revents & POLLIN) && ++dead_reads > DEAD_READS)) {
            if (g_stop_signal == 0) g_stop_signal = SIGHUP;  // the terminal went away
            return InputEvent::stop();
        }
    }
}

// The shell goes on right below the last row that shows text, with the rows
// under it cleared, so that a short last screen (a closing message on two
// rows) stays whole. When row 25 holds text on the terminal's last row, the
// terminal scrolls once, as the prompt would otherwise overwrite it. Below
// the request for more room when the screen could not be shown.
void TerminalBackend::leave_cursor_below(const Screen& screen) {
    int below = 1;  // the terminal row, from 0
    if (!too_small_) {
        int last = SCREEN_ROWS;
        while (last > 0 && screen.row_text(last).find_first_not_of(' ') == std::string::npos) {
            --last;
        }
        if (last == SCREEN_ROWS) {
            if (LINES <= SCREEN_ROWS - first_row_ + 1) std::fputs("\r\n", g_output);
            return;
        }
        below = last + 1 - first_row_;
        if (below < 0) below = 0;
    }
    const char* move = capability("cup");
    if (move == nullptr) return;
    send(::tiparm(move, below, 0));
    send(capability("sgr0"));
    send(capability("ed"));
}

void TerminalBackend::restore(const Screen* last_screen) {
    if (restored_) return;
    arm_frame_timer(0);  // off
    if (g_stop_signal == SIGHUP) {
        ::reset_shell_mode();  // the modes only: nothing is written to the terminal
    } else {
        if (last_screen != nullptr) draw(*last_screen, true);
        ::endwin();  // leaves the cursor on the terminal's last row
        if (last_screen != nullptr) leave_cursor_below(*last_screen);
        std::fflush(g_output);
    }
    fatal::set_terminal_restorer(nullptr);
    restored_ = true;
    // Keys typed ahead and not read would go to the shell, which would run
    // them as a command.
    ::tcflush(g_input_fd, TCIFLUSH);
    set_stop_handlers(false);
    give_back_input();
    set_flag_handler(SIGALRM, SIG_DFL);
}

}  // namespace zortools
