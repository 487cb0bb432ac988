#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// A print system that takes every connection and never answers: point
// CUPS_SERVER at path() and every spooler call waits on it. The test sees
// when a caller is waiting (a connection not yet taken off the socket).
class SilentSpooler {
public:
    explicit SilentSpooler(const QString& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toUtf8();
        std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
        ::unlink(address.sun_path);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 16) == 0;
    }
    ~SilentSpooler() {
        if (fd_ >= 0) ::close(fd_);
        QFile::remove(path_);
    }
    SilentSpooler(const SilentSpooler&) = delete;
    SilentSpooler& operator=(const SilentSpooler&) = delete;

    bool ok() const { return ok_; }
    QString path() const { return path_; }
    // True once a caller has connected (nobody ever takes the connection).
    bool has_caller() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    }

private:
    QString path_;
    int fd_ = -1;
    bool ok_ = false;
};
