#pragma once

#include "platform/platform_export.h"

#include <QString>

namespace corvane::platform {

// Where the application keeps its files. Folders are made on first use.
class CORVANE_PLATFORM_EXPORT AppDirectories
{
public:
    static constexpr const char *pluginName = "app_directories";
    virtual ~AppDirectories() = default;
    // The application-support folder: database, diagnostics, preferences, secure file store.
    virtual QString applicationSupportDir() const = 0;
    // The user's documents folder: exported PDFs and backups.
    virtual QString documentsDir() const = 0;
    virtual QString temporaryDir() const = 0;
};

// Folders under one root; used by tests and by a portable layout.
class CORVANE_PLATFORM_EXPORT RootedAppDirectories : public AppDirectories
{
public:
    explicit RootedAppDirectories(QString root);
    QString applicationSupportDir() const override;
    QString documentsDir() const override;
    QString temporaryDir() const override;

private:
    QString m_root;
};

} // namespace corvane::platform
