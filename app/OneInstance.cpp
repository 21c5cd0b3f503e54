// The single-instance guard on a per-user local socket.
#include "app/OneInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace pixmend {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kLockTimeoutMs = 3000;
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");

// The user's runtime folder is private to the user, so instances of other users never meet.
QString SocketPath(const QString& name) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder.isEmpty() ? QDir::tempPath() : folder).filePath(name);
}

} // namespace

TOneInstance::TOneInstance(QString name, QObject* parent)
    : QObject(parent), fServerPath(SocketPath(name)) {}

TOneInstance::~TOneInstance() = default;

QString TOneInstance::InstanceName(const QString& executablePath) {
    return QFileInfo(executablePath).fileName().toUpper();
}

bool TOneInstance::Acquire() {
    // Two starts at the same moment take turns, so only one of them ends up listening.
    QLockFile lock(fServerPath + QStringLiteral(".lock"));
    lock.tryLock(kLockTimeoutMs);

    QLocalSocket socket;
    socket.connectToServer(fServerPath);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        socket.write(kRaiseRequest);
        socket.waitForBytesWritten(kConnectTimeoutMs);
        socket.disconnectFromServer();
        return false;
    }

    fServer = std::make_unique<QLocalServer>();
    fServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!fServer->listen(fServerPath)) {
        // Nobody answered, so a socket file still there was left by an instance that died.
        QLocalServer::removeServer(fServerPath);
        fServer->listen(fServerPath);
    }
    connect(fServer.get(), &QLocalServer::newConnection, this, &TOneInstance::ServerNewConnection);
    // A guard that cannot listen does not keep the program from running.
    return true;
}

void TOneInstance::ServerNewConnection() {
    while (QLocalSocket* client = fServer->nextPendingConnection()) {
        // The request may arrive with the connection or only just before its end.
        auto handle = [this, client] {
            if (client->bytesAvailable() > 0 && client->readAll().contains(kRaiseRequest)) {
                emit RaiseRequested();
            }
        };
        connect(client, &QLocalSocket::readyRead, this, handle);
        connect(client, &QLocalSocket::disconnected, this, [client, handle] {
            handle();
            client->deleteLater();
        });
        handle();
    }
}

} // namespace pixmend
