#include "corvane_app.h"

#include "loading_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVBoxLayout>

namespace corvane {

void initialiseApplication()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    for (const char *font :
         {":/fonts/NotoNaskhArabic-Regular.ttf", ":/fonts/NotoNaskhArabic-Bold.ttf",
          ":/fonts/NotoSansArabic-Regular.ttf", ":/fonts/NotoSansArabic-Bold.ttf", ":/fonts/NotoKufiArabic-Regular.ttf",
          ":/fonts/NotoKufiArabic-Bold.ttf", ":/fonts/MaterialIcons-Regular.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(font));
    auto *translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_ar"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QFont font(QStringLiteral("Noto Sans Arabic"));
    font.setPointSizeF(10.5);
    QApplication::setFont(font);
}

CorvaneApp::CorvaneApp(platform::PluginRegistry &plugins, platform::BinaryMessenger *messenger, QWidget *parent)
    : QWidget(parent)
    , m_plugins(plugins)
    , m_messenger(messenger)
{
    setObjectName(QStringLiteral("CorvaneApp"));
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new LoadingView(QStringLiteral("جارٍ تهيئة Corvane..."), this));
}

CorvaneApp::~CorvaneApp() = default;

} // namespace corvane
