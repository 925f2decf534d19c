#pragma once

#include "core/lifetime_scope.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class LoadingView;

class ProviderContainer;

// The one page through which every accounting document is shown before it
// leaves the application: builds the PDF with the caller's builder, shows its
// pages, prints it, builds it again and saves it where the operator chooses.
class AccountingPdfPreviewScreen : public QWidget
{
    Q_OBJECT
public:
    using Builder = std::function<QCoro::Task<QByteArray>()>;
    AccountingPdfPreviewScreen(ProviderContainer &container, QString title, QString fileName, Builder builder,
                               QWidget *parent = nullptr);
    ~AccountingPdfPreviewScreen() override;

    // Where to save: the chosen path, or none when the operator cancelled.
    using SavePathChooser = std::function<std::optional<QString>(QWidget *parent, const QString &suggestedName)>;
    // Tests choose in place of the operator.
    static void setSavePathChooser(SavePathChooser chooser);

    const QString &fileName() const { return m_fileName; }
    // The bytes of the last build, empty while building or after a failure.
    const QByteArray &document() const { return m_bytes; }
    bool building() const { return m_building; }
    bool saving() const { return m_saving; }
    // The failure shown in place of the preview, empty while none.
    const QString &failure() const { return m_failure; }
    int pageCount() const { return m_pages; }
    QToolButton *rebuildButton() const { return m_rebuild; }
    QToolButton *saveButton() const { return m_save; }

    void rebuild();
    QCoro::Task<void> save();

    // One line of a failure's text, without a leading "Exception:" or
    // "StateError:"; "خطأ غير معروف." when nothing is left.
    static QString cleanError(const QString &text);
    // The document's pages as pictures at `scale` pixels per point, each on
    // white paper (safe off the GUI thread).
    static QList<QImage> renderPages(const QByteArray &bytes, double scale);
    // The pictures shown, one per page.
    const QList<QImage> &pageImages() const { return m_pageImages; }

Q_SIGNALS:
    // A build ended (with a document or a failure).
    void built();
    void saved(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> runBuild(int generation);
    // Waits for the build, asks where to save and writes the file there:
    // its path, or none when the operator cancelled.
    QCoro::Task<std::optional<QString>> writeChosenFile();
    void showState();

    ProviderContainer &m_container;
    QString m_title;
    QString m_fileName;
    Builder m_builder;
    QScrollArea *m_scroll;
    QToolButton *m_rebuild;
    QToolButton *m_save;
    QToolButton *m_print;
    LoadingView *m_saveSpinner = nullptr;
    QByteArray m_bytes;
    QList<QImage> m_pageImages;
    QString m_failure;
    bool m_building = false;
    bool m_saving = false;
    int m_generation = 0;
    int m_pages = 0;
    // Last: ends the build and the save under way first when the page goes.
    LifetimeScope m_scope;
};

} // namespace corvane
