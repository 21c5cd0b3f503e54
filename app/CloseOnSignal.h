// Ending the program from outside: SIGINT, SIGTERM and SIGHUP close the main window as its close
// button does, so that the settings are written.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace pixmend {

// Ends the process at once by Signal's default action (the status a shell reports for it).
[[noreturn]] void EndProgramBySignal(int Signal);

// While it lives, SIGINT, SIGTERM and SIGHUP ask the window to close, on the thread of the event
// loop: the signal handler only writes the signal's number into a socket pair, which a socket
// notifier reads. The close goes through the window's close event, so it is refused while the
// window refuses its close button. A signal that finds the window refusing again, as it refused
// the signal before in the same busy spell, ends the program at once through EndNow. A window
// already closed gets the close event all the same, so that it can stop work it still does
// behind it. One instance at a time.
class TCloseOnSignal final : public QObject {
    Q_OBJECT
public:
    using TEndNow = std::function<void(int Signal)>;
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

    explicit TCloseOnSignal(TEndNow EndNow = EndProgramBySignal);
    // Puts the previous handlers back.
    ~TCloseOnSignal() override;
    TCloseOnSignal(const TCloseOnSignal&) = delete;
    TCloseOnSignal& operator=(const TCloseOnSignal&) = delete;

    // The window a signal closes; without one (or once it is destroyed) signals change nothing.
    void SetWindow(QWidget* Window);
    // The window's busy spell (the work that refuses its close) has ended: a refused signal
    // no longer counts towards ending the program at once.
    void ForgetRefusal();

private:
    void SignalArrived();

    TEndNow fEndNow;
    QPointer<QWidget> fWindow;
    std::array<int, 2> fSockets{-1, -1}; // [0] written by the handler, [1] read by the notifier
    std::unique_ptr<QSocketNotifier> fNotifier;
    std::array<struct sigaction, kSignals.size()> fPrevious{};
    bool fRefused = false; // a signal's close was refused in the busy spell that still lasts
};

} // namespace pixmend
