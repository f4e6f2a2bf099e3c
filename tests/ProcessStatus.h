// Figures of this process from /proc/self/status, for the memory tests.
#pragma once

#include <QFile>

// The figure of one field in kilobytes ("VmRSS" resident memory, "VmSize"
// address space), or -1 when it cannot be read.
inline qint64 StatusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray key = QByteArray(field) + ':';
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}
