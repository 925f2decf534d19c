#pragma once

#include "platform/host_abi.h"

#include <QLibrary>
#include <QString>

namespace corvane::host {

// The app library in the `data` folder beside the program.
class AppLibrary
{
public:
    // `programDir` is the folder of the running program, never the working directory.
    explicit AppLibrary(const QString &programDir);
    ~AppLibrary();
    bool load();
    CorvaneAppEntry entry() const { return m_entry; }
    QString errorString() const { return m_error; }
    QString path() const { return m_library.fileName(); }

private:
    QLibrary m_library;
    CorvaneAppEntry m_entry = nullptr;
    QString m_error;
};

} // namespace corvane::host
