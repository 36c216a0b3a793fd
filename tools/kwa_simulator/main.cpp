// kwa-simulator: a Kwa 3000 register on a serial line, for the tests and for
// trying the program without a register. See README.md and --help.

#include "sim_line.h"
#include "sim_modem.h"
#include "sim_register.h"

#include "platform/registry/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Printed as it stands by --help. An option added to the program needs its text here, a branch in
// main or in apply, and an entry in takesNoValue when it stands alone.
const char *const Help = R"(Usage: kwa-simulator [options]

A Kwa 3000 register on a serial line. Without --device it opens a new
pseudo-terminal and prints its slave side as the first line of standard
output ("PTY /dev/pts/7"); the program under test opens that path.

It answers the commands of the register link: status (A0), clear report flag
(B0, answered by EOT), consolidation (C0/C1, answered by EOT), report read (D0),
get program (E0, the memory allocation table for code 0E) and send program
(F0). A NAK from the other side repeats the last frame; a frame with a bad
CRC is answered by NAK.

Line and data:
  --device PATH          use this serial device instead of a pseudo-terminal
  --com N                make the program's port COMN (its registry under
                         KWA_ROOT) stand for this simulator's line, so that a
                         machine on "Direct to COMN" reaches it
  --baud N               pace outgoing bytes at about N/10 bytes a second
                         (default: no pacing); with --device also the speed
  --data DIR             fixture folder: rpt_CC_A.blocks (report code CC in
                         hex, area A 0 daily or 1 periodic as the last
                         consolidation of that report asked), else
                         rpt_CC.blocks; prg_CC.blocks for programs
  --state DIR            received programs are written here as prg_CC.blocks,
                         and programs are served from here before --data
  --memalloc-length N    record length of the built-in memory allocation
                         table: 35, 36 (default), 37 or 40
  --status XX            answer every status poll with status byte XX (hex);
                         otherwise 20 after a consolidation, 60 after a flag
                         clearing, 00 else
  --log FILE             log every frame read (IN) and written (OUT) in hex,
                         and notes (# ...), one line each
  --stdin                read commands from standard input, one a line: any
                         option below (or --status) without its dashes, e.g.
                         "bad-crc 2", or "clear-faults"; each is answered
                         "OK <line>" or "ERROR <reason>" on standard output.
                         The simulator ends when standard input closes.
  --help                 this text

Faults (block numbers count the blocks of one transfer from 1):
  --bad-crc N[,K]        the first K sendings of block N (default 1; 0: every
                         one) carry a wrong CRC
  --nak-command CC[,K]   answer the first K commands CC (hex; default 1; 0:
                         every one) with NAK instead of their answer
  --error-reply CC:EE    answer command CC with an error reply of code EE
                         (both hex)
  --lose-block N         block N is never sent: the block after it follows the
                         one before it (EOT when it was the last)
  --late-block N:MS      send block N MS milliseconds late
  --silent-after N       write nothing more after N frames and control
                         sequences (0: never answer)
  --oversize-block N     send block N as a frame of more than 6001 bytes
  --repeat-block N[,K]   send block N again K times (default 1), each after
                         its ACK, as a register that missed the ACK does
  --nak-block N[,K]      answer block N of a received program (F0) K times
                         (default 1) with NAK, then with ACK
  --clear-faults         switch every fault off

Modem (a Hayes modem in front of the register):
  --modem                answer AT commands (OK, ERROR; echo until ATE0); a
                         dial (ATD) gets the next result of --modem-result,
                         and after CONNECT the line is the register's until
                         "+++" between two guard times of silence (answered
                         OK); then ATH hangs up and ATO goes back on line
  --modem-result LIST    results of the dials in turn, the last repeating:
                         connect, busy, no-carrier, no-answer, no-dialtone,
                         error, silent (no result); default connect
  --modem-speed N        the speed given with CONNECT (default 9600)
  --modem-guard MS       the escape's guard time (default 1000)
  With --stdin also "modem-drop": the other side hangs up (NO CARRIER).

The simulator ends cleanly on SIGTERM, SIGINT or SIGHUP.
)";

// The one thing the signal handler shares with the rest. Each loop that may wait (main, pauseMs,
// Line's paced writing and retries) tests it, so a new waiting loop must test it too or SIGTERM
// will seem to hang.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    // Only the flag is set here, since stdio, Qt and memory allocation are not allowed in a signal
    // handler; the closing is left to the end of main.
    g_stop = 1;
}

// What main itself needs to open the line and the log. The defaults stand for "not asked for": an
// empty device means a pseudo-terminal, baud 0 no pacing, an empty log no log file, com 0 no
// registry entry. Settings, faults and modem values are kept apart because most of them can also
// change while the simulator runs.
struct Options
{
    QString device;
    int baud = 0;
    QString log;
    bool readStdin = false;
    int com = 0;
};

int number(const QString &text, int base = 10)
{
    // Negative numbers are refused along with text that is no number, so callers can use -1 as a
    // mark that no input can produce. The exception ends the program with status 2 at startup, but
    // only gives an ERROR line for a command from standard input.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, base);
    if (!ok || value < 0)
        throw std::runtime_error(QStringLiteral("not a number: %1").arg(text).toStdString());
    return value;
}

// "A,B" / "A:B" into two numbers; the second defaults to `fallback`.
std::pair<int, int> numberPair(const QString &text, QChar sep, int base1, int base2, int fallback)
{
    // Each half has its own base: with bases 16 and 10, "d0,2" gives 208 and 2, and "d0" gives 208
    // and the fallback. Splitting an empty text still yields one empty part, so parts[0] exists
    // and number() rejects it; "2," fails the same way.
    const QStringList parts = text.split(sep);
    if (parts.size() > 2)
        throw std::runtime_error(QStringLiteral("bad value: %1").arg(text).toStdString());
    return {number(parts[0], base1), parts.size() > 1 ? number(parts[1], base2) : fallback};
}

// Applies one setting or fault; shared by the command line and --stdin.
void apply(const QString &name, const QString &value, sim::Settings &settings, sim::Faults &faults,
    sim::ModemSettings &modem)
{
    // Name and value come without dashes. A branch throws on a bad value, and main turns that into
    // its own kind of error message. Both numbers of a pair are parsed before either is assigned,
    // so a bad second number leaves the fault as it was.
    if (name == QLatin1String("bad-crc")) {
        std::tie(faults.badCrcBlock, faults.badCrcTimes) = numberPair(value, u',', 10, 10, 1);
    } else if (name == QLatin1String("nak-command")) {
        const auto [cmd, times] = numberPair(value, u',', 16, 10, 1);
        // A count of 0 on the command line means every time and is stored as -1: "d0" gives 1,
        // "d0,3" gives 3 and "d0,0" gives -1. Each command code has its own entry, so several
        // commands can be refused at once.
        faults.nakCommand[cmd] = times == 0 ? -1 : times;
    } else if (name == QLatin1String("error-reply")) {
        const auto [cmd, code] = numberPair(value, u':', 16, 16, -1);
        // The fallback -1 shows that the code after the colon was left out, as number() never
        // returns a negative value. "e0:05" stores 5 under 0xE0.
        if (code < 0)
            throw std::runtime_error("error-reply needs CC:EE");
        faults.errorReply[cmd] = code;
    } else if (name == QLatin1String("lose-block")) {
        faults.loseBlock = number(value);
    } else if (name == QLatin1String("late-block")) {
        std::tie(faults.lateBlock, faults.lateMs) = numberPair(value, u':', 10, 10, 0);
    } else if (name == QLatin1String("silent-after")) {
        faults.silentAfter = number(value);
    } else if (name == QLatin1String("oversize-block")) {
        faults.oversizeBlock = number(value);
    } else if (name == QLatin1String("repeat-block")) {
        std::tie(faults.repeatBlock, faults.repeatTimes) = numberPair(value, u',', 10, 10, 1);
    } else if (name == QLatin1String("nak-block")) {
        std::tie(faults.nakBlock, faults.nakTimes) = numberPair(value, u',', 10, 10, 1);
    } else if (name == QLatin1String("clear-faults")) {
        // A fresh object drops the per-command entries and the counts together. Settings such as a
        // fixed status or the data folder stay.
        faults = sim::Faults();
    } else if (name == QLatin1String("status")) {
        // Cut to one byte, as the status byte has no room for more: "45" gives 0x45, and so does
        // "145".
        settings.fixedStatus = number(value, 16) & 0xFF;
    } else if (name == QLatin1String("data")) {
        settings.dataDir = value;
    } else if (name == QLatin1String("state")) {
        settings.stateDir = value;
    } else if (name == QLatin1String("memalloc-length")) {
        settings.memAllocLength = number(value);
    } else if (name == QLatin1String("modem-result")) {
        const QStringList results = value.split(u',', Qt::SkipEmptyParts);
        // The whole list is checked before the old one is cleared, so a command with one unknown
        // result changes nothing. The new list replaces the former one, the default included, and
        // does not add to it.
        for (const QString &result : results) {
            if (!sim::isModemResult(result))
                throw std::runtime_error(QStringLiteral("unknown modem result: %1").arg(result).toStdString());
        }
        if (results.isEmpty())
            throw std::runtime_error("modem-result needs a result");
        modem.results.clear();
        for (const QString &result : results)
            modem.results << result.trimmed().toLower();
    } else if (name == QLatin1String("modem-speed")) {
        modem.speed = number(value);
    } else if (name == QLatin1String("modem-guard")) {
        modem.guardMs = number(value);
    } else {
        // Options that main handles itself, such as baud or log, have no branch above. Sent
        // through standard input they end here and are answered with an ERROR line.
        throw std::runtime_error(QStringLiteral("unknown option: %1").arg(name).toStdString());
    }
}

bool takesNoValue(const QString &name)
{
    // Names on the command line that must not take the next argument as their value. A flag
    // missing from this list would swallow the option after it, or fail as "needs a value" when it
    // comes last.
    return name == QLatin1String("clear-faults") || name == QLatin1String("stdin")
        || name == QLatin1String("help") || name == QLatin1String("modem");
}

speed_t speedOf(int baud)
{
    // termios takes its own speed constants and not plain numbers, so each supported rate needs a
    // case. Other rates are set as 9600.
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

void makeRaw(int fd, int baud)
{
    termios tio {};
    // A descriptor without terminal attributes is left as it is, without an error.
    if (::tcgetattr(fd, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect does not block or
    // hang up the line; CREAD switches the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // With baud 0 the speed found on the device stays in force.
    if (baud > 0)
        ::cfsetspeed(&tio, speedOf(baud));
    ::tcsetattr(fd, TCSANOW, &tio);
}

// Sleeps in short slices so that a signal ends the wait soon.
void pauseMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!g_stop && timer.elapsed() < ms)
        ::usleep(useconds_t(qMin<qint64>(20, ms - timer.elapsed()) * 1000));
}

// The outgoing side of the serial line together with the log. It owns neither the descriptor nor
// the log file: main opens both, must keep them open as long as the Line is used, and closes them
// at the end. A null log switches logging off.
class Line
{
public:
    Line(int fd, int baud, FILE *log)
        : m_fd(fd)
        , m_baud(baud)
        , m_log(log)
    { }

    // The "# " prefix keeps notes apart from the "IN " and "OUT " lines, so a reader can pick out
    // frames by the start of the line.
    void note(const QString &text) { logLine(QStringLiteral("# ") + text); }

    void logLine(const QString &text)
    {
        // Flushed line by line, so that another process can read the log while the simulator is
        // still running.
        if (m_log) {
            std::fputs(text.toLocal8Bit().constData(), m_log);
            std::fputc('\n', m_log);
            std::fflush(m_log);
        }
    }

    void write(const QByteArray &bytes)
    {
        // Logged before the first byte goes out, so the entry is already there when the other side
        // receives the frame. It shows what was to be sent, even if the write then fails or is cut
        // short by a signal.
        logLine(QStringLiteral("OUT ") + sim::hex(bytes));
        if (m_baud <= 0) {
            writeAll(bytes);
            return;
        }
        // Paced: pieces of a UART's receive FIFO, each handed over when the
        // line would have sent its last byte. The times are deadlines from
        // the start of the write on the monotonic clock, so that a wake-up
        // that comes late (a loaded machine) is made up by the next ones
        // instead of adding up over a long frame; the write ends when the
        // last bit is on the wire, before anything else is said.
        constexpr qsizetype Piece = 16;
        timespec start {};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (qsizetype at = 0; at < bytes.size() && !g_stop; at += Piece) {
            const qsizetype end = qMin(at + Piece, bytes.size());
            // Ten bits a byte, for start bit, eight data bits and stop bit. A frame of 40 bytes at
            // 9600 baud goes out in pieces ending at bytes 16, 32 and 40, due about 16.7, 33.3 and
            // 41.7 ms after the start. Multiplying before dividing keeps the fraction, and 64 bits
            // are needed because 16 bytes already give 160000000000.
            sleepUntil(start, end * 10LL * 1000000000 / m_baud);
            writeAll(bytes.mid(at, end - at));
        }
    }

private:
    // Sleeps until `ns` after `start` (monotonic clock); a signal ends it.
    static void sleepUntil(const timespec &start, qint64 ns)
    {
        timespec due = start;
        due.tv_sec += time_t(ns / 1000000000);
        due.tv_nsec += long(ns % 1000000000);
        // Both nanosecond parts are below one second, so one carry is enough: 0.9 s plus 0.2 s
        // gives 1100000000 ns, which becomes 100000000 ns and one more second. clock_nanosleep
        // rejects a nanosecond field outside that range.
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        // clock_nanosleep returns the error number and does not set errno. As the time is
        // absolute, calling it again after an interruption does not lengthen the wait.
        while (!g_stop && ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) { }
    }

    void writeAll(const QByteArray &bytes)
    {
        qsizetype done = 0;
        // The descriptor is non-blocking, so a write may take only part of the bytes; `done` marks
        // where the next one goes on.
        while (done < bytes.size() && !g_stop) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                note(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                return;
            } else {
                // The output queue is full or a signal came in. Waiting for room avoids a busy
                // loop, and the limit of 100 ms brings g_stop back into view even when the other
                // side never reads.
                pollfd p {m_fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    int m_fd;
    int m_baud;
    FILE *m_log;
};

} // namespace

// Reads the options, opens the line, then runs everything in one loop on one thread: bytes read go
// through the modem, if enabled, to the register, whose answers go out through Line. While a paced
// answer or a pause runs, nothing is read and input waits in the terminal's buffer. The exit
// status is 2 for bad options and 1 when the line or the log cannot be opened.
int main(int argc, char **argv)
{
    Options options;
    sim::Settings settings;
    sim::Faults faults;
    sim::ModemSettings modemSettings;
    try {
        for (int i = 1; i < argc; ++i) {
            QString arg = QString::fromLocal8Bit(argv[i]);
            if (!arg.startsWith(QLatin1String("--")))
                throw std::runtime_error(QStringLiteral("unexpected argument: %1").arg(arg).toStdString());
            arg = arg.mid(2);
            QString value;
            // Both "--bad-crc=2" and "--bad-crc 2" are accepted. Only the first "=" separates, so
            // "--log=a=b" names the file "a=b".
            if (const qsizetype eq = arg.indexOf(u'='); eq >= 0) {
                value = arg.mid(eq + 1);
                arg = arg.left(eq);
            } else if (!takesNoValue(arg)) {
                if (++i >= argc)
                    throw std::runtime_error(QStringLiteral("--%1 needs a value").arg(arg).toStdString());
                value = QString::fromLocal8Bit(argv[i]);
            }
            // Ends at once, so the arguments after it are not checked.
            if (arg == QLatin1String("help")) {
                std::fputs(Help, stdout);
                return 0;
            } else if (arg == QLatin1String("device")) {
                options.device = value;
            } else if (arg == QLatin1String("baud")) {
                options.baud = number(value);
            } else if (arg == QLatin1String("log")) {
                options.log = value;
            } else if (arg == QLatin1String("stdin")) {
                options.readStdin = true;
            } else if (arg == QLatin1String("com")) {
                options.com = number(value);
            } else if (arg == QLatin1String("modem")) {
                modemSettings.enabled = true;
            } else {
                apply(arg, value, settings, faults, modemSettings);
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kwa-simulator: %s (see --help)\n", e.what());
        return 2;
    }

    struct sigaction action
    {
    };
    // SIGPIPE is ignored further down so that an answer printed to a closed standard output fails
    // quietly and does not kill the process before its cleanup.
    action.sa_handler = onSignal; // no SA_RESTART: a signal wakes the poll
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    int fd = -1;
    int keepSlave = -1;
    if (options.device.isEmpty()) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the simulator,
        // where a hang-up of the line could raise signals. The slave can be opened only after
        // grantpt and unlockpt.
        fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
            std::perror("kwa-simulator: pseudo-terminal");
            return 1;
        }
        const char *slave = ::ptsname(fd);
        // Raw before anyone can write: no echo, no line editing. Holding the
        // slave open keeps the master readable while the program under test
        // closes and reopens its side.
        makeRaw(fd, 0);
        keepSlave = ::open(slave, O_RDWR | O_NOCTTY);
        // Failing to open the slave is not fatal: the loop below copes with the hang-up that the
        // master then reports while nobody has the other side open.
        if (keepSlave >= 0)
            makeRaw(keepSlave, 0);
        // Announced only after the terminal is raw, because the reader of this line may open the
        // path and write at once.
        std::printf("PTY %s\n", slave);
        if (options.com > 0) {
            // HKLM "Software\KwaParlan\Ports": "COMn" = the device.
            try {
                auto key = kwa::registry::Key::open(kwa::registry::Root::LocalMachine,
                    QStringLiteral("Software\\KwaParlan\\Ports"), true);
                // With --com 3 the value "COM3" gets the slave's path. A failure is only reported,
                // since the line can still be reached by the path printed above.
                key->writeString(QStringLiteral("COM%1").arg(options.com), QString::fromLocal8Bit(slave));
                std::printf("COM%d %s\n", options.com, slave);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "kwa-simulator: --com: %s\n", e.what());
            }
        }
    } else {
        fd = ::open(options.device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd < 0) {
            std::perror("kwa-simulator: device");
            return 1;
        }
        makeRaw(fd, options.baud);
        std::printf("DEVICE %s\n", options.device.toLocal8Bit().constData());
    }
    // Standard output is fully buffered on a pipe, so without the flush a program that started the
    // simulator would wait for the path in vain. The descriptor turns non-blocking next, which the
    // retry loop in Line::writeAll relies on.
    std::fflush(stdout);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    FILE *log = nullptr;
    if (!options.log.isEmpty()) {
        // Opened for appending: lines from earlier runs with the same file stay in front.
        log = std::fopen(options.log.toLocal8Bit().constData(), "a");
        if (!log) {
            std::perror("kwa-simulator: log");
            return 1;
        }
    }

    // The register and the modem keep callbacks that refer to `line`, and the modem's also lead to
    // `reader` and `reg`. Those objects must therefore be declared first, so that they are
    // destroyed last.
    Line line(fd, options.baud, log);
    sim::Register reg(settings, faults,
        {[&line](const QByteArray &bytes) { line.write(bytes); }, pauseMs,
            [&line](const QString &text) { line.note(text); }});
    sim::LineReader reader;
    // The reader keeps an unfinished frame between calls, so a frame may arrive spread over
    // several reads, and one read may hold several frames. The IN line is written before the
    // register handles the unit, which puts it ahead of the answer's OUT line.
    auto toRegister = [&](const QByteArray &bytes) {
        for (const char byte : bytes) {
            if (auto unit = reader.take(byte)) {
                line.logLine(QStringLiteral("IN ") + sim::hex(unit->raw));
                reg.handle(*unit);
            }
        }
    };
    sim::Modem modem(modemSettings,
        {[&line](const QByteArray &bytes) { line.write(bytes); }, toRegister,
            [&line](const QString &text) { line.note(text); }});
    // The modem's only time source: feed, tick and msToNextTick must all get times from this clock
    // to be comparable.
    QElapsedTimer clock;
    clock.start();
    QByteArray stdinBuffer;

    while (!g_stop) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // An upper limit even when nothing is due: a signal that arrives between the test of
        // g_stop and the poll does not interrupt the poll, and is then noticed after 200 ms at the
        // latest.
        int timeout = 200;
        if (modemSettings.enabled) {
            // A negative result means no time is awaited. The extra millisecond makes up for times
            // cut to whole milliseconds, so the poll does not wake just before the moment: 50
            // gives a timeout of 51, and 900 stays at 200.
            if (const qint64 next = modem.msToNextTick(clock.elapsed()); next >= 0)
                timeout = int(qMin<qint64>(timeout, next + 1));
        }
        // Without --stdin only the line is polled, and standard input is neither read nor able to
        // end the program.
        const int n = ::poll(fds, options.readStdin ? 2 : 1, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::perror("kwa-simulator: poll");
            break;
        }
        // Input is looked at before a hang-up, as both can be reported together and the last bytes
        // would otherwise be lost.
        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                const QByteArray bytes(buffer, got);
                if (modemSettings.enabled)
                    modem.feed(bytes, clock.elapsed());
                else
                    toRegister(bytes);
            }
        } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // A hang-up is final for a real device. A pseudo-terminal can be opened again, so the
            // loop goes on, but with a short sleep because poll reports the hang-up at once each
            // time.
            if (!options.device.isEmpty()) {
                std::fprintf(stderr, "kwa-simulator: the device closed\n");
                break;
            }
            ::usleep(50000); // a pseudo-terminal whose other side is closed
        }
        // Runs in every round, also when nothing was received, because the modem's guard times are
        // made of silence.
        if (modemSettings.enabled)
            modem.tick(clock.elapsed());
        // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and ends the
        // loop.
        if (options.readStdin && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[1024];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                break; // standard input closed
            stdinBuffer.append(buffer, got);
            qsizetype end;
            // One read may bring several commands or part of one. From "status 45" with its
            // newline, followed by "bad-", the first is carried out and "bad-" waits in the buffer
            // for the rest.
            while ((end = stdinBuffer.indexOf('\n')) >= 0) {
                const QString command = QString::fromLocal8Bit(stdinBuffer.left(end)).trimmed();
                stdinBuffer.remove(0, end + 1);
                if (command.isEmpty())
                    continue;
                if (command == QLatin1String("quit")) {
                    // The break leaves only the inner loop; the flag ends the outer one. No OK is
                    // printed for this command.
                    g_stop = 1;
                    break;
                }
                if (command == QLatin1String("modem-drop")) {
                    modem.dropCarrier();
                    line.note(QStringLiteral("command: ") + command);
                    std::printf("OK %s\n", command.toLocal8Bit().constData());
                    std::fflush(stdout);
                    continue;
                }
                const qsizetype space = command.indexOf(u' ');
                try {
                    // Split at the first space: "nak-block 2,2" gives the name "nak-block" and the
                    // value "2,2", and "clear-faults" gets an empty value. The changes go to the
                    // settings and faults the register hands out, not to the variables filled from
                    // the command line.
                    apply(space < 0 ? command : command.left(space),
                        space < 0 ? QString() : command.mid(space + 1).trimmed(), reg.settings(),
                        reg.faults(), modemSettings);
                    // Noted in the log before OK is printed, so whoever waits for the OK finds the
                    // note already there.
                    line.note(QStringLiteral("command: ") + command);
                    std::printf("OK %s\n", command.toLocal8Bit().constData());
                } catch (const std::exception &e) {
                    std::printf("ERROR %s\n", e.what());
                }
                // The sender may wait for this answer before it goes on, so it must not stay in
                // the buffer.
                std::fflush(stdout);
            }
        }
    }

    // A signal, "quit" and the closing of standard input all come through here and end with status
    // 0.
    if (log)
        std::fclose(log);
    if (keepSlave >= 0)
        ::close(keepSlave);
    ::close(fd);
    return 0;
}
