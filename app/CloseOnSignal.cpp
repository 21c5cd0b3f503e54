// Closing the main window on SIGINT, SIGTERM and SIGHUP through a socket pair.
#include "app/CloseOnSignal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace pixmend {

namespace {

// The socket the handler writes to; -1 while no instance lives.
std::atomic<int> gSignalSocket{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// Async-signal-safe: one byte with the signal's number, errno kept. When the socket is full,
// enough closes are asked for already and the byte is dropped.
void WriteSignalNumber(int Signal) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(Signal);
    [[maybe_unused]] const ssize_t written = ::write(gSignalSocket.load(), &byte, 1);
    errno = savedErrno;
}

// Asks Window to close as its close button does; true when it agreed. Qt gives a window that is
// closed (hidden) no close event, so such a window gets it directly: it may still do work
// behind it that a further close request stops.
bool AskToClose(QWidget& Window) {
    if (!Window.isHidden()) {
        return Window.close();
    }
    QCloseEvent event;
    QCoreApplication::sendEvent(&Window, &event);
    return event.isAccepted();
}

} // namespace

void EndProgramBySignal(int Signal) {
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
    // The default action of the three signals ends the process; this is only reached when the
    // signal is blocked.
    std::_Exit(128 + Signal);
}

TCloseOnSignal::TCloseOnSignal(TEndNow EndNow) : fEndNow(std::move(EndNow)) {
    assert(gSignalSocket.load() == -1 && "one instance at a time");
    // Without the pair the signals keep their default action: the program runs as before.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fSockets.data()) !=
        0) {
        fSockets = {-1, -1};
        return;
    }
    gSignalSocket.store(fSockets[0]);
    fNotifier = std::make_unique<QSocketNotifier>(fSockets[1], QSocketNotifier::Read);
    connect(fNotifier.get(), &QSocketNotifier::activated, this, &TCloseOnSignal::SignalArrived);

    struct sigaction action {};
    action.sa_handler = WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &fPrevious[i]);
        // A signal ignored at start stays ignored (a program started with nohup keeps running
        // when its terminal closes).
        if (fPrevious[i].sa_handler != SIG_IGN) {
            sigaction(kSignals[i], &action, nullptr);
        }
    }
}

TCloseOnSignal::~TCloseOnSignal() {
    if (fNotifier == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &fPrevious[i], nullptr);
    }
    gSignalSocket.store(-1);
    fNotifier.reset();
    ::close(fSockets[0]);
    ::close(fSockets[1]);
}

void TCloseOnSignal::SetWindow(QWidget* Window) {
    fWindow = Window;
}

void TCloseOnSignal::ForgetRefusal() {
    fRefused = false;
}

// Each signal read asks the window to close as its close button does. A close refused twice in
// one busy spell (a scan runs) ends the program at once.
void TCloseOnSignal::SignalArrived() {
    std::array<unsigned char, 16> bytes{};
    for (;;) {
        const ssize_t count = ::read(fSockets[1], bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        for (ssize_t i = 0; i < count; ++i) {
            if (fWindow.isNull()) {
                continue;
            }
            const bool closed = AskToClose(*fWindow);
            if (!closed && fRefused) {
                fEndNow(bytes[static_cast<std::size_t>(i)]);
            }
            fRefused = !closed;
        }
    }
}

} // namespace pixmend
