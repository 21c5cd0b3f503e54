// The single-instance guard: a later start asks the running instance to come to the front.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace pixmend {

// One running instance per user and executable name. The first instance listens on a local
// socket in the user's runtime folder; a later start connects, sends a raise request and is
// told to quit. A socket file left by a killed instance is removed and taken over.
class TOneInstance : public QObject {
    Q_OBJECT
public:
    // name: the instance name, normally InstanceName() of the running executable.
    explicit TOneInstance(QString name, QObject* parent = nullptr);
    ~TOneInstance() override;

    // The executable's file name in upper case ("PIXMEND").
    static QString InstanceName(const QString& executablePath);

    // true when this is the first instance (it now listens); false when another instance runs
    // and was asked to raise its window.
    bool Acquire();

    // The socket's full path.
    [[nodiscard]] QString ServerPath() const { return fServerPath; }

signals:
    void RaiseRequested();

private:
    void ServerNewConnection();

    QString fServerPath;
    std::unique_ptr<QLocalServer> fServer;
};

} // namespace pixmend
